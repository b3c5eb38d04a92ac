// RunActivityStore: folds a run's engine and debugger events into what the editor shows, and hands it out.
#pragma once

#include "core/common/DateTimeOffset.h"
#include "core/debug/DebugEvent.h"
#include "core/execution/ExecutionEvent.h"
#include "editor/BoundedBuffer.h"
#include "editor/NodeExecutionState.h"
#include "editor/RunActivity.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace quorb::editor {

// The meeting point between a running flow and the editor of its graph; each editor owns one.
//
// Threads and locks: engine and debugger events arrive on worker threads (IntakeExecution, IntakeDebug); the
// editor takes a delta on the UI thread every 50 ms. One mutex guards all state and every public operation
// holds it for its whole body; the store calls out of itself under that lock only to its clock. In the lock
// order the store's lock comes last: the editor takes its own lock first and then calls TakeDelta or
// SnapshotOutput, and no path inside the store takes any other lock. Line cleaning and log formatting happen
// before the lock is taken, so producers hold it only for constant work.
//
// Bounds: 10,000 log entries; per node 5,000 output lines and 2,097,152 size units (twice the UTF-16 length
// of the held texts), the newest line always kept; each line at most 16,384 UTF-16 units plus the truncation
// marker. Whatever is evicted is counted and reported.
//
// Sessions: BeginSession raises a session number that every delta carries, so the editor can discard a delta
// taken across a session boundary.
class RunActivityStore {
public:
  using Clock = std::function<DateTimeOffset()>;

  static constexpr std::int32_t kLogMaxEntries = 10'000;
  static constexpr std::int32_t kOutputMaxLines = 5'000;
  static constexpr std::int64_t kOutputMaxSize = 0x200000;
  static constexpr qsizetype kRawLineMaxUnits = 32'768;
  static constexpr qsizetype kLineMaxUnits = 16'384;
  // The text appended to a cut line: "…[quorb: line truncated]". Thread-safe.
  static const QString& TruncationMarker();

  // A store whose log entries, activation starts and separators are stamped by `clock`; the editor passes
  // one that reads the current UTC time. Thread-safe.
  explicit RunActivityStore(Clock clock);
  // A store reading the system clock in UTC. Thread-safe.
  RunActivityStore();

  RunActivityStore(const RunActivityStore&) = delete;
  RunActivityStore& operator=(const RunActivityStore&) = delete;

  // Applies one engine event: its run-log rows, then its effect on the node's activity (the entry is created
  // when missing), its output line or, for GraphCompleted, the run-level change. Thread-safe.
  void IntakeExecution(const ExecutionEvent& event);

  // Applies one debugger event: a pause, resume, step or abort, or the wrapped activity of a single-node run
  // exactly as IntakeExecution would. Thread-safe.
  void IntakeDebug(const DebugEvent& event);

  // Opens a session for the whole flow (no node id: every node, the log, the pending run change and the pause
  // are forgotten; log numbers keep rising) or for one node (only that node is forgotten). Returns the new
  // session number: 1 for the first, one more for each further call. Thread-safe.
  std::int64_t BeginSession(const std::optional<QString>& nodeId);

  // Closes what the engine left open: open activations and pending retries are cleared, Running and Paused
  // nodes return to Idle, and a recorded pause is cleared (the next delta says so). Thread-safe.
  void EndSession();

  // Sets one node's state and error directly (creating the entry) and marks it changed. Thread-safe.
  void SetNodeOutcome(const QString& nodeId, NodeExecutionState state, const std::optional<QString>& error);

  // Adds a log entry stamped with the clock. Thread-safe.
  void AppendLog(const QString& level, const std::optional<QString>& nodeId, const QString& message);

  // Returns every node to Idle without error, status, activations, retries, timings or outcome, and without
  // marking it changed (the editor resets its own view of the nodes); output lines stay. Thread-safe.
  void ResetNodeStates();

  // Every output line still held for the node, with its dropped count and first sequence number; the empty
  // snapshot for a node the store does not know. Does not move the node's delta cursor. Thread-safe.
  OutputSnapshot SnapshotOutput(const QString& nodeId) const;

  // Hands out and forgets what changed since the previous take: changed nodes, new output lines per node, new
  // log entries, the pending run-level change; stamped with the current session number. Thread-safe.
  ActivityDelta TakeDelta();

  // A raw output line as it is stored: a line over 32,768 UTF-16 units is first cut to its head, terminal
  // control sequences are removed, and a result over 16,384 units is cut to its head; a cut never splits a
  // surrogate pair, and a line cut at either step ends in the truncation marker. Thread-safe.
  static QString CleanLine(QStringView line);

  // The same for UTF-8 text; only as much of an enormous line is decoded as can survive the first cut.
  // Thread-safe.
  static QString CleanLine(std::string_view utf8);

private:
  // One node's activity and output.
  struct NodeEntry {
    std::optional<QString> Error;
    std::optional<QString> LiveStatus;
    // Open activations and the clock time each started.
    std::map<std::int32_t, DateTimeOffset> Open;
    BoundedBuffer<OutputLine> Output;
    // Last output sequence number handed out in a delta.
    std::int64_t OutputCursor = 0;
    NodeExecutionState State = NodeExecutionState::Idle;
    // Activations that ended Retrying and whose retry has not started yet.
    std::int32_t RetryPending = 0;
    // Activation of the last output line appended; 0 before any.
    std::int32_t LastActivation = 0;
    bool ActivityReported = false;
    bool Dirty = false;
    std::optional<std::int64_t> LastElapsedMs;
    std::optional<ActivationOutcome> LastOutcome;

    NodeEntry();
    NodeActivity Snapshot(const QString& nodeId) const;
    void ResetState();
  };

  struct QStringHash {
    std::size_t operator()(const QString& text) const noexcept { return qHash(text); }
  };

  // What an event needs that can be worked out before the lock is taken.
  struct Prepared;

  static Prepared Prepare(const ExecutionEvent& event);
  void Apply(const ExecutionEvent& event, Prepared& prepared);
  NodeEntry& EntryFor(const QString& nodeId);
  void AppendLogLocked(DateTimeOffset at, QString level, std::optional<QString> nodeId, QString message);
  void AppendOutput(NodeEntry& entry, std::int32_t activation, OutputLineKind kind, QString text,
                    DateTimeOffset now);
  void CompleteGraph(const ExecutionResult& result);
  void MergePause(std::optional<PauseState> pause, std::optional<QString> status);

  const Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<QString, NodeEntry, QStringHash> nodes_;
  BoundedBuffer<RunLogEntry> log_;
  std::optional<QString> pausedNodeId_;
  std::optional<RunStateDelta> pendingRun_;
  std::int64_t logCursor_ = 0;
  std::int64_t session_ = 0;
};

}  // namespace quorb::editor
