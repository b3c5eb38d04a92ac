// GraphEditorViewModel: snapshot undo and redo. A restore builds the whole snapshot into a graph of its own and
// swaps it in only when every node and connection went in, so a failed restore never costs the user the flow.
// The canvas keeps the view models of the nodes and connections the restore did not change, so an undo on a
// large flow costs about what it changed, not what the flow holds.
#include "editor/GraphEditorViewModel.h"

#include "core/graph/FlowFormatException.h"

namespace quorb::editor {

namespace {

// The graph's reason without the file reader's prefix: a restore reads no file.
std::string ReasonOf(const std::exception& error) {
  std::string reason = error.what();
  const std::string_view prefix = FlowFormatException::kPrefix;
  if (dynamic_cast<const FlowFormatException*>(&error) && reason.starts_with(prefix)) reason.erase(0, prefix.size());
  return reason;
}

QString RestoreFailure(const std::string& reason) {
  return QStringLiteral("Could not restore editor history: ") + QString::fromStdString(reason);
}

}  // namespace

std::optional<std::string> GraphEditorViewModel::Restore(const EditorSnapshot& snapshot) {
  // Nodes go in the way the file reader puts them: a flow that loaded with what an add would refuse (two
  // flow inputs, say) comes back as it was. Their ports follow the restored parameters.
  GraphModel restored(graph_->SharedRegistry());
  try {
    for (const SnapshotNode& node : snapshot.Nodes) {
      restored.LoadNode(node.Id, node.TypeId, node.Parameters, node.X, node.Y);
    }
  } catch (const std::exception& error) {
    return ReasonOf(error);
  }
  for (const SnapshotConnection& connection : snapshot.Connections) {
    std::optional<ConnectionModel> made;
    std::optional<std::string> error;
    if (!restored.TryConnect(connection.FromNode, connection.FromPort, connection.ToNode, connection.ToPort, made,
                             error, connection.CapacityOverride, connection.Id)) {
      return error.value_or(std::string("the connection was refused."));
    }
  }

  // The canvas of the restored graph is worked out before anything changes: a view model that cannot be built
  // (a type the definitions lack) leaves the flow and the canvas as they were.
  MirrorPlan plan;
  try {
    plan = PlanMirror(restored);
  } catch (const std::exception& error) {
    return ReasonOf(error);
  }

  selectedNodes_.Clear();
  GraphModel previous = std::exchange(*graph_, std::move(restored));
  FlowVariables previousVariables = std::exchange(variables_, snapshot.Variables);
  try {
    ApplyMirror(std::move(plan));
  } catch (const std::exception& error) {
    // Showing it failed halfway: the flow stays as it was and the canvas is built from it again.
    *graph_ = std::move(previous);
    variables_ = std::move(previousVariables);
    try {
      connections_.Clear();
      nodes_.Clear();
      Hydrate();
    } catch (...) {
      // It hydrated before; should it not now, the canvas stays as it is but the flow is kept.
    }
    return ReasonOf(error);
  }
  return std::nullopt;
}

void GraphEditorViewModel::FinishRestore() {
  SetState(canUndo_, !undoStack_.empty(), "CanUndo");
  SetState(canRedo_, !redoStack_.empty(), "CanRedo");
  InvalidateRun();
  changed_.Publish(Unit{});
}

void GraphEditorViewModel::Undo() {
  if (undoStack_.empty()) return;
  // The stacks move only once the restore succeeded; a failure leaves them, and the flow, as they were.
  if (const auto failure = Restore(undoStack_.back())) {
    SetRunStatus(RestoreFailure(*failure));
    return;
  }
  redoStack_.push_back(std::exchange(current_, std::move(undoStack_.back())));
  undoStack_.pop_back();
  FinishRestore();
}

void GraphEditorViewModel::Redo() {
  if (redoStack_.empty()) return;
  if (const auto failure = Restore(redoStack_.back())) {
    SetRunStatus(RestoreFailure(*failure));
    return;
  }
  undoStack_.push_back(std::exchange(current_, std::move(redoStack_.back())));
  while (undoStack_.size() > kMaxHistory) undoStack_.pop_front();
  redoStack_.pop_back();
  FinishRestore();
}

}  // namespace quorb::editor
