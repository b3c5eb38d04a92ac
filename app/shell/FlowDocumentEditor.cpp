// The tab's graph editor behind the documents' interface: forwarding, flow links, stops.
#include "app/shell/FlowDocumentEditor.h"

#include <memory>
#include <utility>

namespace quorb {

FlowDocumentEditor::FlowDocumentEditor(std::shared_ptr<GraphModel> graph, OwnedEditor owned)
    : graph_(std::move(graph)), owned_(std::move(owned)), editor_(owned_.Value) {}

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
  struct Outcome {
    bool reported = false;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  try {
    editor_->StopAsync([done = std::move(done), outcome] {
      outcome->reported = true;
      done(outcome->error);
    });
  } catch (...) {
    // Without a session `done` ran at once, and its failure is the caller's.
    if (outcome->reported) throw;
    // A handler of the editor's notifications failed after the stop request went out: the session is still
    // released, and the waiter hears of the failure then.
    outcome->error = std::current_exception();
  }
}

void FlowDocumentEditor::WaitUntilEngineReleased() {
  // The editor keeps no engine work beyond its session's release yet, so there is nothing to wait for; once
  // its runs can outlive the release, this waits for them.
}

void FlowDocumentEditor::Dispose() { owned_.Dispose(); }

}  // namespace quorb
