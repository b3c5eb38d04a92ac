// ProjectConfigViewModel: the flow-variables dialog's rows, add row and commands over one editor's variables.
//
// A new one is made for each opening of the dialog, over the editor of the active document. Every add,
// overwrite, row edit and delete goes into the editor at once as one undoable edit of it, so undo and the
// document's dirty state cover variables too; closing the dialog applies or discards nothing. The view model
// refers to its editor without owning it: the editor outlives the dialog. UI thread only; it starts no work of
// its own on other threads.
#pragma once

#include "core/serialization/FlowDocument.h"
#include "mvvm/Command.h"
#include "mvvm/Interaction.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorb {

// What the variables dialog needs of the editor whose flow variables it edits.
class IFlowVariablesEditor {
public:
  virtual ~IFlowVariablesEditor() = default;

  // The flow's variables (ordinal keys). UI thread only.
  virtual const FlowVariables& Variables() const = 0;

  // Sets `name` to `value` (insert or overwrite) and records it as one undoable edit that marks the document
  // changed. UI thread only.
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;

  // Removes `name`; when it existed, records one undoable edit and returns true, else changes nothing and
  // returns false. UI thread only.
  virtual bool RemoveVariable(const std::string& name) = 0;
};

// One listed variable: its name and its editable value. Setting the value announces "Value" and then hands
// the name and the new value to the dialog, which writes it into the editor. UI thread only.
class VariableRowViewModel final : public ObservableObject {
public:
  using ValueChanged = std::function<void(const QString& name, const QString& value)>;

  VariableRowViewModel(ValueChanged onChanged, QString name, QString value)
      : onChanged_(std::move(onChanged)), name_(std::move(name)), value_(std::move(value)) {}

  const QString& Name() const noexcept { return name_; }
  const QString& Value() const noexcept { return value_; }
  // Stores `value`; when it differs, announces it and passes it on. UI thread only.
  void SetValue(const QString& value);

private:
  ValueChanged onChanged_;
  QString name_;
  QString value_;
};

using VariableRow = std::shared_ptr<VariableRowViewModel>;

// Announces "NewName", "NewValue" and "ErrorMessage"; Variables announces itself.
class ProjectConfigViewModel final : public ObservableObject {
public:
  // Lists the editor's variables by name. `editor` must outlive the view model. UI thread only.
  explicit ProjectConfigViewModel(IFlowVariablesEditor& editor);
  ~ProjectConfigViewModel() override;

  // Whether Add accepts `name` as typed: one ASCII letter or underscore, then letters, digits or underscores.
  // Thread-safe.
  static bool IsValidNewName(const QString& name);

  // One row per variable, in ordinal name order. UI thread only.
  const ObservableList<VariableRow>& Variables() const noexcept { return variables_; }

  const QString& NewName() const noexcept { return newName_; }
  // UI thread only.
  void SetNewName(const QString& name);
  const QString& NewValue() const noexcept { return newValue_; }
  // UI thread only.
  void SetNewValue(const QString& value) { SetProperty(newValue_, value, "NewValue"); }
  // The message of the last failed add or delete; none after a successful add. UI thread only.
  const std::optional<QString>& ErrorMessage() const noexcept { return errorMessage_; }

  // Adds or, after ConfirmOverwrite agreed, overwrites NewName = NewValue; then clears both inputs and the
  // error and lists the variables again. Enabled while NewName is a valid new name. The question is a modal
  // dialog, so the command runs to its end on the UI thread and is disabled meanwhile. UI thread only.
  Command<Unit>& AddCommand() noexcept { return addCommand_; }
  // Removes the named variable and lists the variables again. UI thread only.
  Command<QString>& DeleteCommand() noexcept { return deleteCommand_; }
  // Asks whether the named variable may be overwritten; true overwrites. Answered by the dialog.
  Interaction<QString, bool>& ConfirmOverwrite() noexcept { return confirmOverwrite_; }

private:
  void Refresh();
  void Add();
  void Delete(const QString& name);
  void SetErrorMessage(std::optional<QString> message) { SetProperty(errorMessage_, std::move(message), "ErrorMessage"); }
  void ShowFailure(std::exception_ptr error);

  IFlowVariablesEditor& editor_;
  ObservableList<VariableRow> variables_;
  QString newName_;
  QString newValue_;
  std::optional<QString> errorMessage_;
  ObservableValue<bool> canAdd_{false};
  Interaction<QString, bool> confirmOverwrite_;
  Command<Unit> addCommand_;
  Command<QString> deleteCommand_;
};

}  // namespace quorb
