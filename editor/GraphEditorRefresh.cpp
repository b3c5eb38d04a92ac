// GraphEditorViewModel: the live refresh of a run — the queued flush, deltas, the glow, elapsed texts, the pause.
#include "editor/GraphEditorViewModel.h"

#include "core/dataflow/PayloadText.h"
#include "mvvm/UiDispatcher.h"

#include <unordered_map>

namespace quorb::editor {

namespace {

constexpr std::int64_t kGlowStepTicks = 5'000'000;                         // 500 ms
constexpr std::int64_t kElapsedRefreshTicks = DateTimeOffset::kTicksPerSecond;  // 1 s

// The list every "no pause" shares, so clearing an already clear pause announces nothing.
const std::vector<PortValueRow>& NoRows() {
  static const std::vector<PortValueRow> empty;
  return empty;
}

}  // namespace

void GraphEditorViewModel::PostFlush() {
  // However slow the UI thread is, at most one flush waits for it; the one waiting picks everything up.
  if (flushPending_.exchange(1) == 1) return;
  std::weak_ptr<bool> alive = alive_;
  ui_.Post([this, alive] {
    if (alive.lock()) Flush();
  });
}

void GraphEditorViewModel::Flush() {
  // Cleared before any lock: a tick during this flush queues the next one.
  flushPending_.store(0);
  std::lock_guard lock(lock_);
  const ActivityDelta delta = store_->TakeDelta();
  // A delta taken across a session boundary belongs to the old session; its content is gone with it.
  if (delta.Session == sessionNumber_) ApplyDelta(delta);
}

void GraphEditorViewModel::ApplyDelta(const ActivityDelta& delta) {
  const DateTimeOffset now = scheduler_->UtcNow();
  if (!delta.Nodes.empty()) {
    std::unordered_map<QString, NodeViewModel*, std::hash<QString>> byId;
    byId.reserve(static_cast<std::size_t>(nodes_.Count()));
    for (const NodePtr& node : nodes_) byId.emplace(node->Id(), node.get());
    for (const NodeActivity& activity : delta.Nodes) {
      const auto found = byId.find(activity.NodeId);
      if (found == byId.end()) continue;  // the node is gone from the canvas
      NodeViewModel& node = *found->second;
      node.SetStatus(activity.State);
      node.SetGlowBright(glowPhase_ && node.Status() == NodeExecutionState::Running);
      node.SetError(activity.Error);
      node.SetLiveStatus(activity.LiveStatus);
      node.SetOpenActivations(activity.OpenActivations);
      node.SetRetryPending(activity.RetryPending);
      node.SetRunningSince(activity.RunningSince);
      node.SetLastElapsedMs(activity.LastElapsedMs);
      node.SetLastOutcome(activity.LastOutcome);
      node.UpdateElapsed(now);
    }
  }
  StepGlow();
  if (!delta.Log.empty() || delta.LogDropped > 0) runPanel_->Append(delta.Log, delta.LogDropped);
  for (const OutputChunk& chunk : delta.Output) {
    const auto window = outputs_.find(chunk.NodeId);
    // Without a window the lines stay in the store; a window opened later starts from its snapshot.
    if (window != outputs_.end()) window->second->Append(chunk.Lines, chunk.Dropped, chunk.FirstSeq);
  }
  if (delta.Run) {
    const RunStateDelta& run = *delta.Run;
    if (run.Status) SetRunStatus(*run.Status);
    if (run.CompletedResult) SetLastResult(std::make_shared<const ExecutionResult>(*run.CompletedResult));
    if (run.PauseChanged) ApplyPause(run.Pause);
  }
  if (now.UtcTicks() - lastElapsedRefresh_.UtcTicks() >= kElapsedRefreshTicks) UpdateElapsed(now);
}

void GraphEditorViewModel::StepGlow() {
  const DateTimeOffset now = scheduler_->UtcNow();
  if (now.UtcTicks() - lastGlowStep_.UtcTicks() < kGlowStepTicks) return;
  lastGlowStep_ = now;
  glowPhase_ = !glowPhase_;
  for (const NodePtr& node : nodes_) {
    if (node->Status() == NodeExecutionState::Running) node->SetGlowBright(glowPhase_);
  }
}

void GraphEditorViewModel::UpdateElapsed(const DateTimeOffset& now) {
  for (const NodePtr& node : nodes_) node->UpdateElapsed(now);
  lastElapsedRefresh_ = now;
}

void GraphEditorViewModel::ApplyPause(const std::optional<PauseState>& pause) {
  NodePtr node = pause ? Find(pause->NodeId) : nullptr;
  if (node != pausedNode_) {
    pausedNode_ = std::move(node);
    Announce("PausedNode");
  }
  std::vector<PortValueRow> rows = pause ? ToRows(pause->Inputs) : NoRows();
  if (rows != pausedInputs_) {
    pausedInputs_ = std::move(rows);
    Announce("PausedInputs");
  }
  SetState(isPaused_, pause.has_value(), "IsPaused");
}

void GraphEditorViewModel::ClearPaused() {
  SetState(isPaused_, false, "IsPaused");
  if (pausedNode_) {
    pausedNode_.reset();
    Announce("PausedNode");
  }
  if (!pausedInputs_.empty()) {
    pausedInputs_.clear();
    Announce("PausedInputs");
  }
}

std::vector<PortValueRow> GraphEditorViewModel::ToRows(const DebugInputs& inputs) {
  std::vector<PortValueRow> rows;
  rows.reserve(inputs.size());
  for (const auto& [port, value] : inputs) {
    std::optional<QString> text;
    if (!value.IsAbsent()) text = QString::fromStdString(PayloadText::Of(value));
    rows.push_back({QStringLiteral("in: ") + QString::fromStdString(port), std::move(text)});
  }
  return rows;
}

void GraphEditorViewModel::ResetStatuses() {
  for (const NodePtr& node : nodes_) node->ResetActivity();
  ClearPaused();
  SetLastResult(nullptr);
  SetRunStatus(QStringLiteral(u"Running\u2026"));
}

}  // namespace quorb::editor
