// ExecutorHarness: a kit registry with a few extra node types, a graph, an executor and the events of its runs.
#pragma once

#include "core/concurrency/WorkerPool.h"
#include "core/execution/ExecutionEvent.h"
#include "core/execution/ExecutionOptions.h"
#include "core/execution/FlowInvocation.h"
#include "core/execution/GraphExecutor.h"
#include "core/execution/IDebugController.h"
#include "core/graph/GraphModel.h"
#include "tests/kit/KitProbe.h"
#include "tests/kit/KitRegistry.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorb::testkit {

// Node types only these tests use (besides the kit's own):
//   test.echo      `in` → `out`: writes each line of `lines` ("|"-separated) to standard output, then passes `in`.
//   test.split     no inputs; `parts` (scatter, MaxBurst 1): `count` (default "2") messages with the int32
//                  payloads 0, 1, …
//   test.latch     `in` → `out`: an int32 payload equal to `hold` (default "0") waits until the harness opens
//                  the latch (or the activation is cancelled); everything else passes at once.
//   test.stubborn  no inputs; `out`: waits until the harness opens the latch, ignoring cancellation.
//   test.twice     `in` (optional, unused); `out` (exactly one): emits two messages.
//   test.errorless `in` → `out`: always fails with "no error output"; its OnError is Error, yet it declares no
//                  `error` output.
//   test.meet      `in` → `out`: arrives, then waits (at most ten seconds, or until cancelled) until the
//                  arrivals of meet activations reach the next multiple of `count` (default "2"); passes `in`
//                  when they do and fails with "met too few" otherwise. So `count` of them pass only when all
//                  run at once.
//   test.wide      `in1` … `in12` → `out`: the text "port=payload " for each input, in the order the body's
//                  inputs map holds them.
//   test.jitter    `in` → `out` (exactly one): passes `in` (or the text `value`, when given) after a pause of a
//                  random length up to `maxMicros` (default "400") microseconds, drawn anew by each activation, so
//                  activations that start together finish in any order.
//   test.pair      no inputs; `out` (MinBurst 0, MaxBurst 1): emits "one" and "two", more than the port declares,
//                  both at the correlation it ran at.
inline constexpr std::int32_t kWideInputs = 12;
inline constexpr std::string_view kEcho = "test.echo";
inline constexpr std::string_view kErrorless = "test.errorless";
inline constexpr std::string_view kSplit = "test.split";
inline constexpr std::string_view kLatch = "test.latch";
inline constexpr std::string_view kStubborn = "test.stubborn";
inline constexpr std::string_view kTwice = "test.twice";
inline constexpr std::string_view kMeet = "test.meet";
inline constexpr std::string_view kWide = "test.wide";
inline constexpr std::string_view kPair = "test.pair";
inline constexpr std::string_view kJitter = "test.jitter";

// A gate the latch and stubborn nodes wait on.
class Latch {
public:
  void Open();
  // Waits until opened; with a token, also until it stops (true when opened).
  bool Wait(std::stop_token token);
  bool Wait();

private:
  std::mutex mutex_;
  std::condition_variable_any opened_;
  bool open_ = false;
};

// Where the meet nodes count their arrivals.
struct Meeting {
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::int64_t Arrivals = 0;
};

// What one run gave back.
struct RunRecord {
  std::vector<ExecutionEvent> Events;
  std::optional<ExecutionResult> Result;
  std::exception_ptr Error;
  // The run had not ended by itself within the bound of RunBounded and was cancelled.
  bool Hung = false;

  // The error's message, or "" when the run returned.
  std::string ErrorText() const;
  // Rethrows the error as the given type's test: true when the run ended with an error of type E.
  template <class E>
  bool FailedWith() const {
    if (!Error) return false;
    try {
      std::rethrow_exception(Error);
    } catch (const E&) {
      return true;
    } catch (...) {
      return false;
    }
  }
};

// One line per event, for comparing sequences: "started a", "activation a 1 1", "output a 1 text",
// "ended a 1 Completed", "ended a 1 Failed: error", "completed a", "failed a: error", "status a 1/3",
// "graph Success", "graph Failed".
std::string Describe(const ExecutionEvent& event);
std::vector<std::string> Describe(const std::vector<ExecutionEvent>& events);

// The described lines that name `node`, in order.
std::vector<std::string> LinesOf(const std::vector<ExecutionEvent>& events, std::string_view node);

// The messages `node` completed with on `port`, in event order.
std::vector<Message> CompletedMessages(const std::vector<ExecutionEvent>& events, std::string_view node,
                                       std::string_view port);

// A debugger for tests: breakpoints by node id, the pauses it was told of, and a resume subject.
class FakeDebugger final : public IDebugController {
public:
  Subject<StepMode>& ResumeRequests() override { return resume_; }
  bool ShouldPauseBefore(std::string_view nodeId) override;
  void OnBreakpointHit(const std::string& nodeId, const DebugInputs& inputs) override;

  void SetBreakpoint(std::string nodeId);
  // Waits for the n-th pause (1-based); true when it came within the timeout.
  bool WaitForPause(std::size_t n, std::chrono::milliseconds timeout);
  // The pauses so far: (node id, inputs).
  std::vector<std::pair<std::string, DebugInputs>> Pauses();
  void Continue() { resume_.Publish(StepMode::Continue); }
  void StepOver() { resume_.Publish(StepMode::OneActivation); }
  std::size_t Subscribers() const { return resume_.SubscriberCount(); }

private:
  Subject<StepMode> resume_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> breakpoints_;
  std::vector<std::pair<std::string, DebugInputs>> pauses_;
};

class ExecutorHarness {
public:
  ExecutorHarness();
  ~ExecutorHarness();

  // Adds a node through the loader (ports follow the given parameters). Returns its id.
  std::string Add(std::string id, std::string_view type, ParameterValues parameters = {});
  // Adds a connection with id "c<n>" (n counting from 1) unless one is given.
  void Connect(std::string_view from, std::string_view fromPort, std::string_view to, std::string_view toPort,
               std::optional<std::int32_t> capacity = std::nullopt, std::optional<std::string> id = std::nullopt);

  // Runs the graph on the harness's executor and collects the events delivered to a subscriber.
  RunRecord Run(ExecutionOptions options = ExecutionOptions::Default(),
                std::optional<FlowInvocation> invocation = std::nullopt, std::stop_token token = {});

  // Runs as Run does, but cancels a run that has not ended by itself within `bound` and marks it Hung (its Error
  // is then the cancellation). For runs that must end however the engine treats them.
  RunRecord RunBounded(std::chrono::milliseconds bound, ExecutionOptions options = ExecutionOptions::Default(),
                       std::optional<FlowInvocation> invocation = std::nullopt);

  // The events delivered so far in the current run, and a bounded wait for the n-th event described as `line`.
  std::vector<ExecutionEvent> EventsSoFar();
  bool WaitForEvent(std::string_view line, std::size_t count, std::chrono::milliseconds timeout);

  GraphModel& Graph() { return *graph_; }
  GraphExecutor& Executor() { return *executor_; }
  WorkerPool& Pool() { return *pool_; }
  KitProbe& Probe() { return *probe_; }
  Latch& Gate() { return *latch_; }
  const std::shared_ptr<NodeRegistry>& Registry() const { return registry_; }

private:
  std::shared_ptr<KitProbe> probe_;
  std::shared_ptr<Latch> latch_;
  std::shared_ptr<Meeting> meeting_;
  std::shared_ptr<NodeRegistry> registry_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<GraphModel> graph_;
  std::unique_ptr<GraphExecutor> executor_;
  std::mutex eventsMutex_;
  std::condition_variable eventsChanged_;
  std::vector<ExecutionEvent> events_;
  Subscription subscription_;
  int connections_ = 0;
};

}  // namespace quorb::testkit
