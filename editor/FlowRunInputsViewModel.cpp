// FlowRunInputsViewModel: rows from the flow-input ports and the values they give.
#include "editor/FlowRunInputsViewModel.h"

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonValueKind.h"

namespace quorb::editor {

FlowRunInputRow::FlowRunInputRow(const PortDescriptor& port)
    : name_(QString::fromStdString(port.Name)),
      kind_(port.Kind),
      optional_(!port.Required),
      include_(port.Required) {}

FlowRunInputsViewModel::FlowRunInputsViewModel(const std::vector<PortDescriptor>& ports) {
  std::vector<std::shared_ptr<FlowRunInputRow>> rows;
  rows.reserve(ports.size());
  for (const PortDescriptor& port : ports) rows.push_back(std::make_shared<FlowRunInputRow>(port));
  rows_.AppendRange(std::move(rows));
}

FlowRunInputsViewModel::~FlowRunInputsViewModel() = default;

FlowRunInputsViewModel::Values FlowRunInputsViewModel::GetValues() const {
  Values values;
  for (const auto& row : rows_) {
    if (row->IsOptional() && !row->Include()) continue;
    values.insert_or_assign(row->Name().toStdString(), Parse(*row));
  }
  return values;
}

quorb::Value FlowRunInputsViewModel::Parse(const FlowRunInputRow& row) {
  const std::string text = row.Value().toStdString();
  if (row.Kind() != PortKind::Json) return quorb::Value(text);
  try {
    // The parsed document itself, as the runner hands over a flow input read from standard input: a text port
    // then gets a JSON string's value, not its quoted JSON text, so a run gives what the runner gives.
    const json::JsonElement root = json::JsonDocument::Parse(text)->Root();
    if (root.Kind() == json::JsonValueKind::Null) return quorb::Value();
    return quorb::Value(std::make_shared<const json::JsonElement>(root));
  } catch (const json::JsonException&) {
    // Not JSON: the run gets the text itself, without a message.
    return quorb::Value(text);
  }
}

}  // namespace quorb::editor
