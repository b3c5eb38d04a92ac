// The flow-variables dialog's view model: listing, adding, overwriting, editing and deleting variables.
#include "app/shell/ProjectConfigViewModel.h"

#include "core/dataflow/VariableName.h"

#include <utility>
#include <vector>

namespace quorb {

void VariableRowViewModel::SetValue(const QString& value) {
  if (!SetProperty(value_, value, "Value")) return;
  if (onChanged_) onChanged_(name_, value_);
}

ProjectConfigViewModel::ProjectConfigViewModel(IFlowVariablesEditor& editor)
    : editor_(editor),
      addCommand_([this](const Unit&) { Add(); }, &canAdd_),
      deleteCommand_([this](const QString& name) { Delete(name); }) {
  addCommand_.SetFailureHandler([this](std::exception_ptr error) { ShowFailure(error); });
  deleteCommand_.SetFailureHandler([this](std::exception_ptr error) { ShowFailure(error); });
  Refresh();
}

ProjectConfigViewModel::~ProjectConfigViewModel() = default;

bool ProjectConfigViewModel::IsValidNewName(const QString& name) {
  // The flow reader also takes names that begin with a digit; new names keep to the identifier form that
  // {{var.NAME}} references are written in.
  const std::string text = name.toStdString();
  return VariableName::IsValid(text) && !(text.front() >= '0' && text.front() <= '9');
}

void ProjectConfigViewModel::SetNewName(const QString& name) {
  if (SetProperty(newName_, name, "NewName")) canAdd_.Set(IsValidNewName(newName_));
}

void ProjectConfigViewModel::Refresh() {
  std::vector<VariableRow> rows;
  rows.reserve(editor_.Variables().size());
  // Only the editor, which outlives the dialog: a row may be edited by a view that goes after this view model.
  auto onChanged = [editor = &editor_](const QString& name, const QString& value) {
    editor->SetVariable(name.toStdString(), value.toStdString());
  };
  for (const auto& [name, value] : editor_.Variables()) {  // the map's order is ordinal
    rows.push_back(std::make_shared<VariableRowViewModel>(onChanged, QString::fromStdString(name),
                                                          QString::fromStdString(value)));
  }
  variables_.Clear();
  variables_.AppendRange(std::move(rows));
}

void ProjectConfigViewModel::Add() {
  const QString name = newName_;
  const QString value = newValue_;
  const std::string key = name.toStdString();
  if (editor_.Variables().contains(key) && !confirmOverwrite_.Handle(name)) return;
  editor_.SetVariable(key, value.toStdString());
  SetErrorMessage(std::nullopt);
  SetNewName(QString());
  SetNewValue(QString());
  Refresh();
}

void ProjectConfigViewModel::Delete(const QString& name) {
  editor_.RemoveVariable(name.toStdString());
  Refresh();
}

void ProjectConfigViewModel::ShowFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    SetErrorMessage(QString::fromStdString(e.what()));
  } catch (...) {
    SetErrorMessage(QStringLiteral("Unknown error."));
  }
}

}  // namespace quorb
