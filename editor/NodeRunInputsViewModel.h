// NodeRunInputsViewModel: the inputs dialog of "Run this node", one editable text row per input port.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/execution/IDebugController.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorb::editor {

// One input port's row: the port's name and the text the user types. Announces "Value". UI thread only.
class NodeRunInputRow final : public ObservableObject {
  Q_OBJECT

public:
  NodeRunInputRow(QString name, QString value) : name_(std::move(name)), value_(std::move(value)) {}

  const QString& Name() const noexcept { return name_; }
  const QString& Value() const noexcept { return value_; }
  void SetValue(QString value) { SetProperty(value_, std::move(value), "Value"); }

private:
  QString name_;
  QString value_;
};

// Made for one prompt by the editor's run-this-node command and dropped after it; the dialog binds Title,
// Rows and each row's Name and Value. UI thread only.
class NodeRunInputsViewModel final : public ObservableObject {
  Q_OBJECT

public:
  // One row per name of `inputPorts`, in that order, prefilled with the text form of the port's value in
  // `prefill` (what the node received in the last run); a port without a value, or with an absent one, starts
  // empty.
  NodeRunInputsViewModel(QString title, const std::vector<QString>& inputPorts, const DebugInputs& prefill);
  ~NodeRunInputsViewModel() override;

  const QString& Title() const noexcept { return title_; }
  const ObservableList<std::shared_ptr<NodeRunInputRow>>& Rows() const noexcept { return rows_; }

  // Every row's name and value, the empty ones included (UTF-8, ordinal keys). UI thread only.
  std::map<std::string, std::string, std::less<>> GetInputs() const;

private:
  QString title_;
  ObservableList<std::shared_ptr<NodeRunInputRow>> rows_;
};

}  // namespace quorb::editor
