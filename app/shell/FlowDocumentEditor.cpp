// The tab's graph editor behind the documents' interface: forwarding, flow links, stops.
#include "app/shell/FlowDocumentEditor.h"

#include <utility>

namespace quorb {

FlowDocumentEditor::FlowDocumentEditor(std::shared_ptr<GraphModel> graph, OwnedEditor owned)
    : graph_(std::move(graph)), owned_(std::move(owned)), editor_(owned_.Value) {
  busyWatch_ = editor_->WhenChanged("IsBusy", [this] {
    if (editor_->IsBusy()) return;
    auto stops = std::move(pendingStops_);
    pendingStops_.clear();
    for (auto& done : stops) done(nullptr);
  });
}

FlowDocumentEditor::~FlowDocumentEditor() { Dispose(); }

void FlowDocumentEditor::HydrateVariables(const FlowVariables& variables) {
  editor_->HydrateVariables(editor::FlowVariables(variables.begin(), variables.end()));
}

const FlowVariables& FlowDocumentEditor::Variables() const {
  const editor::FlowVariables& current = editor_->Variables();
  variables_ = FlowVariables(current.begin(), current.end());
  return variables_;
}

void FlowDocumentEditor::SetVariable(const std::string& name, const std::string& value) {
  editor_->Variables()[name] = value;
  editor_->MarkChanged();
}

std::optional<std::string> FlowDocumentEditor::TryGetFlowParameter(const QString& nodeId) const {
  const NodeModel* node = graph_->FindNode(ToStdString(nodeId));
  if (node == nullptr) return std::nullopt;
  const std::optional<std::string>* value = node->FindParameter("flow");
  if (value == nullptr) return std::nullopt;
  return value->value_or("");
}

bool FlowDocumentEditor::SetNodeParameter(const QString& nodeId, const std::string& name, const std::string& value) {
  if (editor_->IsBusy()) return false;
  NodeModel* node = graph_->FindNode(ToStdString(nodeId));
  const editor::GraphEditorViewModel::NodePtr vm = editor_->Find(nodeId);
  if (node == nullptr || vm == nullptr) return false;
  editor_->SetParameterOnModelAndRow(*node, *vm, name, value);
  editor_->InvalidateRun();
  editor_->MarkChanged();
  return true;
}

void FlowDocumentEditor::StopAsync(std::function<void(std::exception_ptr)> done) {
  if (!editor_->IsBusy()) return done(nullptr);
  pendingStops_.push_back(std::move(done));
  editor_->CancelCommand().Execute();
}

void FlowDocumentEditor::WaitUntilEngineReleased() {
  // The editor keeps no engine work beyond its session's release yet, so there is nothing to wait for; once
  // its runs can outlive the release, this waits for them.
}

void FlowDocumentEditor::Dispose() {
  busyWatch_.Dispose();
  owned_.Dispose();
}

}  // namespace quorb
