// GraphExecutor: the engine's entry point — one run at a time, its event queue and pump, its scheduler.
#pragma once

#include "core/concurrency/Subject.h"
#include "core/concurrency/WorkerPool.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/execution/ExecutionEvent.h"
#include "core/execution/ExecutionOptions.h"
#include "core/execution/FlowInvocation.h"
#include "core/graph/GraphModel.h"
#include "core/registry/INodeDefinitionProvider.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quorb {

// The subscribing side of an executor's event subject. A subscriber that raises is logged and skipped: the
// other subscribers still get the event, later events still come, and the run's own outcome stands.
class ExecutionEventStream {
public:
  explicit ExecutionEventStream(Subject<ExecutionEvent>& subject) : subject_(subject) {}

  // Registers `callback` for every event published after this call (no replay), called in queue order,
  // never concurrently with itself for one executor: on the pump's thread, or on the run's own thread when it
  // delivers the rest itself (at its end, and before it reports a pause to its debugger, so that everything
  // that led to a pause reaches subscribers first). Thread-safe.
  [[nodiscard]] Subscription Subscribe(std::function<void(const ExecutionEvent&)> callback);

private:
  Subject<ExecutionEvent>& subject_;
};

class IGraphExecutor {
public:
  virtual ~IGraphExecutor() = default;

  // The run events of every later run. Thread-safe.
  virtual ExecutionEventStream& Events() = 0;

  // Runs `graph` once and returns its result after the last event of the run was delivered. `invocation`
  // none means no artifacts. Blocking; never call it on the UI thread. Thread-safe (a second concurrent call
  // is refused).
  virtual ExecutionResult ExecuteAsync(const GraphModel& graph, std::optional<FlowInvocation> invocation,
                                       const ExecutionOptions& options, std::stop_token cancellation) = 0;
};

// One per graph editor; runs one flow at a time. Node bodies and the event pump run on `pool`, which the
// composition root builds once and which outlives every executor.
class GraphExecutor final : public IGraphExecutor {
public:
  static constexpr const char* kAlreadyRunning =
      "This executor is already running a graph. Use a separate instance for concurrent runs.";

  // Thread-safe.
  GraphExecutor(std::shared_ptr<const INodeDefinitionProvider> registry, WorkerPool& pool);
  // Disposes the subject. Not while a run is active.
  ~GraphExecutor() override;

  GraphExecutor(const GraphExecutor&) = delete;
  GraphExecutor& operator=(const GraphExecutor&) = delete;

  // Thread-safe.
  ExecutionEventStream& Events() override { return events_; }

  // Refuses a second concurrent run with InvalidOperationError kAlreadyRunning (the running one is not
  // disturbed). Otherwise opens the run's event queue and pump, builds and runs the scheduler, completes the
  // queue and waits until the pump has delivered every event, then returns the result or raises the run's
  // error unchanged: OperationCanceledError, GraphCycleException, InvalidGraphException,
  // FlowInvocationException, StepCapExceededException or any other error of the run. Blocking; the scheduler
  // loop runs on the calling thread. Thread-safe.
  ExecutionResult ExecuteAsync(const GraphModel& graph, std::optional<FlowInvocation> invocation,
                               const ExecutionOptions& options, std::stop_token cancellation) override;

  // Releases every subscriber; no later event reaches them. Thread-safe.
  void Dispose();

private:
  std::shared_ptr<const INodeDefinitionProvider> registry_;
  WorkerPool& pool_;
  Subject<ExecutionEvent> subject_;
  ExecutionEventStream events_;
  std::atomic<std::int32_t> running_{0};
};

}  // namespace quorb
