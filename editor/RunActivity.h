// The records the run activity store hands out: output lines, log entries, node activity and deltas.
#pragma once

#include "core/common/DateTimeOffset.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/execution/ExecutionEvent.h"
#include "core/execution/IDebugController.h"
#include "editor/NodeExecutionState.h"
#include "editor/Sequenced.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorb::editor {

// Kind of a captured output line; Separator is the line the store writes between two activations of a node.
enum class OutputLineKind : std::int32_t {
  StdOut = 0,
  StdErr = 1,
  Separator = 2,
};

// One cleaned line of a node's live output.
struct OutputLine {
  OutputLineKind Kind = OutputLineKind::StdOut;
  QString Text;
  friend bool operator==(const OutputLine&, const OutputLine&) = default;
};

// One entry of the run log. At is the store's clock (UTC); Level is "info", "warn" or "error".
struct RunLogEntry {
  DateTimeOffset At;
  QString Level;
  std::optional<QString> NodeId;
  QString Message;
  friend bool operator==(const RunLogEntry&, const RunLogEntry&) = default;
};

// A snapshot of one node's activity. State shows Running while activations are open or a retry is pending;
// RetryPending is true only between an activation that ended Retrying and the start of its retry.
struct NodeActivity {
  QString NodeId;
  NodeExecutionState State = NodeExecutionState::Idle;
  std::optional<QString> Error;
  std::optional<QString> LiveStatus;
  std::int32_t OpenActivations = 0;
  bool RetryPending = false;
  std::optional<DateTimeOffset> RunningSince;
  std::optional<std::int64_t> LastElapsedMs;
  std::optional<ActivationOutcome> LastOutcome;
  friend bool operator==(const NodeActivity&, const NodeActivity&) = default;
};

// The output lines of one node added since the previous delta, with the node's dropped count and the sequence
// number of the oldest line the store still holds for it.
struct OutputChunk {
  QString NodeId;
  std::vector<Sequenced<OutputLine>> Lines;
  std::int64_t Dropped = 0;
  std::int64_t FirstSeq = 0;
  friend bool operator==(const OutputChunk&, const OutputChunk&) = default;
};

// Every output line the store holds for one node. A default-built snapshot is the empty one (FirstSeq 0).
struct OutputSnapshot {
  std::vector<Sequenced<OutputLine>> Lines;
  std::int64_t Dropped = 0;
  std::int64_t FirstSeq = 0;

  // The shared empty snapshot: no lines, Dropped 0, FirstSeq 0. Thread-safe.
  static const OutputSnapshot& Empty() {
    static const OutputSnapshot empty{};
    return empty;
  }
  friend bool operator==(const OutputSnapshot&, const OutputSnapshot&) = default;
};

// Where a debug run is paused, with the inputs the debugger gathered for that node.
struct PauseState {
  QString NodeId;
  DebugInputs Inputs;
  friend bool operator==(const PauseState&, const PauseState&) = default;
};

// A run-level change: a new status line, the completed result, and the pause (meaningful only when
// PauseChanged; no pause then means the run is no longer paused).
struct RunStateDelta {
  std::optional<QString> Status;
  std::optional<ExecutionResult> CompletedResult;
  bool PauseChanged = false;
  std::optional<PauseState> Pause;
  friend bool operator==(const RunStateDelta&, const RunStateDelta&) = default;
};

// Everything that changed since the previous take, stamped with the store's session number. Nodes holds one
// entry per changed node in no particular order; Output at most one chunk per node; Log the new entries oldest
// first; LogDropped the log entries dropped since the log was last cleared; Run the run-level change, if any.
struct ActivityDelta {
  std::int64_t Session = 0;
  std::vector<NodeActivity> Nodes;
  std::vector<Sequenced<RunLogEntry>> Log;
  std::int64_t LogDropped = 0;
  std::vector<OutputChunk> Output;
  std::optional<RunStateDelta> Run;
  friend bool operator==(const ActivityDelta&, const ActivityDelta&) = default;
};

}  // namespace quorb::editor
