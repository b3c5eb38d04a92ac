// The debugger of one graph editor: breakpoints, pause and resume, run cancellation, single-node run and replay.
#pragma once

#include "core/abstractions/NodeResult.h"
#include "core/concurrency/Cancellation.h"
#include "core/concurrency/Subject.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/debug/DebugEvent.h"
#include "core/execution/ExecutionOptions.h"
#include "core/execution/IDebugController.h"
#include "core/execution/NodeInvocation.h"
#include "core/graph/GraphModel.h"
#include "core/registry/INodeDefinitionProvider.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace quorb {

// One per graph editor. Its lock guards only the breakpoints, the paused node, the run source and the activity
// counter, and nothing is called while it is held: events, resume requests, cancellation callbacks and the
// disposal of a run source all happen after the lock is left. So a subscriber may call back into the
// controller, and Abort from any thread can never deadlock against a scheduler loop asking ShouldPauseBefore.
class DebugController final : public IDebugController {
public:
  static constexpr std::int64_t kSingleRunStreamCap = 10485760;  // 10 MiB per stream, no run budget

  // Thread-safe.
  explicit DebugController(std::shared_ptr<const INodeDefinitionProvider> registry);
  ~DebugController() override;

  DebugController(const DebugController&) = delete;
  DebugController& operator=(const DebugController&) = delete;

  // The debug events, in publication order. Deliveries are serialized: no two events reach subscribers at the
  // same time. An event published while another thread is delivering is delivered by that thread right after;
  // a subscriber may call the controller again from inside its callback. Thread-safe.
  Subject<DebugEvent>& Events() noexcept { return events_; }

  // Thread-safe.
  Subject<StepMode>& ResumeRequests() override { return resume_; }

  // Whether the node has a breakpoint. Thread-safe.
  bool ShouldPauseBefore(std::string_view nodeId) override;

  // Records the paused node, then publishes BreakpointHit. Thread-safe.
  void OnBreakpointHit(const std::string& nodeId, const DebugInputs& inputs) override;

  // Adds (enabled) or removes the node's breakpoint; ids compare ordinally. Thread-safe.
  void SetBreakpoint(std::string_view nodeId, bool enabled);

  // Thread-safe.
  bool IsBreakpointSet(std::string_view nodeId);

  // Starts a debug run: drops the previous run source (its link to its caller's token ends), resets the
  // activity counter and returns the token of a new source linked to `cancellation`; Abort stops it.
  // Thread-safe.
  std::stop_token BeginRun(std::stop_token cancellation);

  // Ends the debug run: clears the paused node and drops the run source. Publishes nothing. Thread-safe.
  void EndRun();

  // Leaves a pause: publishes Resumed(paused node) when there was one, then always sends StepMode::Continue.
  // Thread-safe.
  void Continue();

  // The same with Stepped and StepMode::OneActivation. Thread-safe.
  void StepOver();

  // Cancels the current debug run (if any), clears the paused node and publishes Aborted. Sends no resume
  // request: a paused run ends through its cancelled token. Thread-safe.
  void Abort();

  // Input port → the snapshot's value at the output connected to it, in the node's input order; ports without
  // a connection or without a value are absent. Throws InvalidOperationError for a missing node. Thread-safe
  // while nobody writes the graph.
  DebugInputs GatherSnapshotInputs(std::string_view nodeId, const GraphModel& graph, const PortValueMap& snapshot);

  // Runs the node once outside the scheduler with the given input payloads and parameters resolved against
  // `options.Variables` only. Returns the node's result (a failed one too), wrapped as the scheduler wraps a
  // completed activation; raises what the node raises, and, before any event, InvalidOperationError for a
  // missing or non-replayable node and UnknownNodeTypeException for an unregistered type. With
  // EmitNodeActivity, publishes the activation's DebugActivity events. Blocking; never on the UI thread.
  // Thread-safe while nobody writes the graph.
  NodeResult RunSingleAsync(std::string_view nodeId, const GraphModel& graph, const ExecutionOptions& options,
                            const DebugInputs& inputs, std::stop_token cancellation);

  // Runs the node once with the inputs and template values of a finished run's port values (`snapshot`).
  // Also raises the missing-input error of an input without a value, before any event. Otherwise as
  // RunSingleAsync. Blocking; never on the UI thread. Thread-safe while nobody writes the graph.
  NodeResult ReplayAsync(std::string_view nodeId, const GraphModel& graph, const ExecutionOptions& options,
                         const PortValueMap& snapshot, std::stop_token cancellation);

  // Drops the run source. The controller is not used afterwards. Thread-safe.
  void Dispose();

private:
  NodeResult ExecuteNode(const NodeModel& node, const ExecutionOptions& options,
                         NodeInvocation::InputMessages inputs, ParameterMap parameters, const PortValueStore& store,
                         std::stop_token cancellation);
  std::optional<std::string> TakePausedNode();
  void Publish(const DebugEvent& event);

  const std::shared_ptr<const INodeDefinitionProvider> registry_;
  Subject<DebugEvent> events_;
  Subject<StepMode> resume_;
  // Deliveries go through a queue drained by one publisher at a time, so events never reach subscribers
  // concurrently and no publisher ever blocks on another thread's subscriber.
  std::mutex publishMutex_;
  std::deque<DebugEvent> publishQueue_;  // guarded by publishMutex_
  bool draining_ = false;                // guarded by publishMutex_

  std::mutex mutex_;
  std::set<std::string, std::less<>> breakpoints_;      // guarded by mutex_
  std::optional<std::string> pausedNode_;               // guarded by mutex_
  std::unique_ptr<LinkedStopSource> runSource_;         // guarded by mutex_
  std::int32_t activityCounter_ = 0;                    // guarded by mutex_
};

}  // namespace quorb
