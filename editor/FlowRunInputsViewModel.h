// FlowRunInputsViewModel: the values a whole-flow run starts with, one editable row per declared flow input.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/abstractions/PortDescriptor.h"
#include "core/abstractions/PortKind.h"
#include "core/abstractions/Value.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorb::editor {

// One declared input of the flow: its name, kind and whether the run may go without it, plus what the user
// typed and whether an optional input is to be passed. Announces "Include" and "Value". UI thread only.
class FlowRunInputRow final : public ObservableObject {
  Q_OBJECT

public:
  // Built from one output port of the flow-input node: optional when the port is not required, and then left
  // out until the user includes it. UI thread only.
  explicit FlowRunInputRow(const PortDescriptor& port);

  const QString& Name() const noexcept { return name_; }
  PortKind Kind() const noexcept { return kind_; }
  bool IsOptional() const noexcept { return optional_; }

  bool Include() const noexcept { return include_; }
  void SetInclude(bool include) { SetProperty(include_, include, "Include"); }

  const QString& Value() const noexcept { return value_; }
  void SetValue(QString value) { SetProperty(value_, std::move(value), "Value"); }

private:
  QString name_;
  PortKind kind_;
  bool optional_;
  bool include_;
  QString value_;
};

// Made by the editor's whole-flow run for one prompt and dropped after it; the dialog binds Rows and each
// row's Include, IsOptional, Name, Kind and Value. UI thread only.
class FlowRunInputsViewModel final : public ObservableObject {
  Q_OBJECT

public:
  using Values = std::map<std::string, quorb::Value, std::less<>>;

  // One row per port of `ports` (the flow-input node's outputs), in that order. UI thread only.
  explicit FlowRunInputsViewModel(const std::vector<PortDescriptor>& ports);
  ~FlowRunInputsViewModel() override;

  const ObservableList<std::shared_ptr<FlowRunInputRow>>& Rows() const noexcept { return rows_; }

  // The run's inputs: every required row and every included optional row, by name (UTF-8, ordinal), each
  // value as Parse gives it. A repeated name keeps its last row. UI thread only.
  Values GetValues() const;

  // The value of one row: for a Json row the root of the JSON document its text parses to strictly (absent
  // for the literal null), or the text unchanged when it does not parse (empty text included); for every
  // other kind the text exactly as typed. Never throws for the row's text. UI thread only.
  static quorb::Value Parse(const FlowRunInputRow& row);

private:
  ObservableList<std::shared_ptr<FlowRunInputRow>> rows_;
};

}  // namespace quorb::editor
