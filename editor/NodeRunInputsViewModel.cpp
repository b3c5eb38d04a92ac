// NodeRunInputsViewModel: prefilled rows and the inputs they give.
#include "editor/NodeRunInputsViewModel.h"

#include "core/dataflow/PayloadText.h"

namespace quorb::editor {

// Builds one editable row per input port and later folds the rows back into a map from port name
// to text. The list is filled once, in the constructor; edits go into the shared row objects, so
// GetInputs returns whatever the rows hold at the moment it is called.
NodeRunInputsViewModel::NodeRunInputsViewModel(QString title, const std::vector<QString>& inputPorts,
                                               const DebugInputs& prefill)
    : title_(std::move(title)) {
  std::vector<std::shared_ptr<NodeRunInputRow>> rows;
  rows.reserve(inputPorts.size());
  for (const QString& port : inputPorts) {
    QString text;
    const auto found = prefill.find(port.toStdString());
    if (found != prefill.end() && !found->second.IsAbsent()) {
      text = QString::fromStdString(PayloadText::Of(found->second));
    }
    rows.push_back(std::make_shared<NodeRunInputRow>(port, std::move(text)));
  }
  rows_.AppendRange(std::move(rows));
}

NodeRunInputsViewModel::~NodeRunInputsViewModel() = default;

std::map<std::string, std::string, std::less<>> NodeRunInputsViewModel::GetInputs() const {
  std::map<std::string, std::string, std::less<>> inputs;
  // Rows that share a port name collapse into one entry, and the later row's text wins.
  for (const auto& row : rows_) inputs.insert_or_assign(row->Name().toStdString(), row->Value().toStdString());
  return inputs;
}

}  // namespace quorb::editor
