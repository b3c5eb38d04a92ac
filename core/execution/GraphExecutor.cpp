// GraphExecutor: the running flag, the run's event queue and pump, and the scheduler of each run.
#include "core/execution/GraphExecutor.h"

#include "core/abstractions/MessageIdSource.h"
#include "core/abstractions/MetadataReducers.h"
#include "core/common/Error.h"
#include "core/concurrency/Channel.h"
#include "core/concurrency/Spin.h"
#include "core/execution/EagerScheduler.h"
#include "core/execution/IDebugController.h"
#include "core/execution/OutputBudget.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace quorb {

namespace {

constexpr auto kPumpPollInterval = std::chrono::milliseconds(1);
// How long the run's thread watches for the pump to deliver the last events before it sleeps: a run's last
// batch is usually delivered within a pool thread's wake-up, and a sleep would add another.
constexpr auto kPumpFinishSpin = std::chrono::microseconds(300);

void LogSubscriberFailure(const char* what) { spdlog::error("A run event subscriber failed: {}", what); }

// The run's event queue: batches in posting order, and the end of the run.
struct RunEventQueue {
  Channel<std::vector<ExecutionEvent>> Events;
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Ended = false;  // guarded by Mutex
  // Held by whoever delivers: the pump, or at the end of the run the run's thread (see FinishDelivery). Batches
  // are read and published under it, so they reach subscribers in order and one publication at a time.
  std::mutex Delivering;
  // Every event is delivered: set by the pump once it has delivered the last event (it frees the events
  // afterwards), or, under Delivering, by the run's thread that delivered the last ones itself. Nobody publishes
  // after it.
  std::atomic<bool> Drained{false};
  // The batches the run's thread delivered, left for the pump to free (guarded by Delivering).
  std::vector<std::vector<ExecutionEvent>> DeliveredAtEnd;

  // Queues a batch of the loop's. Nobody is woken: the pump polls, and the run's thread delivers what is left at
  // the end (FinishDelivery).
  void Post(std::vector<ExecutionEvent> events) { Events.Write(std::move(events)); }

  // No more events: the pump ends once it has delivered what is queued, or finds it delivered.
  void End() {
    Events.Complete();
    {
      std::lock_guard lock(Mutex);
      Ended = true;
    }
  }
};

// Publishes the batches in order; a subscriber's error never stops the delivery, and a delivered output line
// gives its share of the budget back. The caller holds the queue's Delivering lock.
void Deliver(const std::vector<std::vector<ExecutionEvent>>& batches, OutputBudget* budget,
             Subject<ExecutionEvent>& subject) {
  for (const std::vector<ExecutionEvent>& batch : batches) {
    // Subscribers come through the stream, which catches what they raise; this is the last line.
    try {
      subject.PublishAll(batch);
    } catch (const std::exception& error) {
      LogSubscriberFailure(error.what());
    } catch (...) {
      LogSubscriberFailure("unknown error");
    }
    if (budget == nullptr) continue;
    for (const ExecutionEvent& event : batch) {
      if (const auto* output = std::get_if<NodeOutputReceived>(&event)) {
        budget->Release(static_cast<std::int32_t>(output->Text.size()));
      }
    }
  }
}

// Publishes every event of the run's queue in order until the queue is completed and empty, or until the run's
// thread has delivered the rest itself.
//
// The pump polls rather than sleeping on the queue: a writer then never has a sleeping reader to wake, which
// spares the scheduler loop a system call per turn. Events reach subscribers at most one poll interval late
// while the run goes on; the run's end wakes the pump once the run's thread has delivered the rest. Returns the
// batches it delivered last, for the caller to free once it has said the queue is drained.
std::vector<std::vector<ExecutionEvent>> PumpEvents(RunEventQueue& queue, OutputBudget* budget,
                                                    Subject<ExecutionEvent>& subject) {
  for (;;) {
    std::vector<std::vector<ExecutionEvent>> batches;
    {
      std::lock_guard delivering(queue.Delivering);
      if (queue.Drained.load(std::memory_order_relaxed)) return std::move(queue.DeliveredAtEnd);
      batches = queue.Events.ReadAvailable();
      Deliver(batches, budget, subject);
    }
    // The lock goes before the batches are freed.
    std::unique_lock lock(queue.Mutex);
    if (queue.Ended && queue.Events.Count() == 0) return batches;
    if (!batches.empty()) continue;
    queue.Wake.wait_for(lock, kPumpPollInterval, [&] { return queue.Ended || queue.Events.Count() != 0; });
  }
}

// At the end of the run (the queue ended): when the pump is not delivering right now, the run's thread delivers
// what is left itself rather than wait for a sleeping pump to wake up, which on a short run is the longest part
// of its end; the pump frees those events later. Otherwise the pump is at work, and the run waits for it.
void FinishDelivery(RunEventQueue& queue, OutputBudget* budget, Subject<ExecutionEvent>& subject) {
  {
    std::unique_lock delivering(queue.Delivering, std::try_to_lock);
    if (delivering.owns_lock()) {
      if (queue.Drained.load(std::memory_order_relaxed)) return;
      std::vector<std::vector<ExecutionEvent>> batches = queue.Events.ReadAvailable();
      Deliver(batches, budget, subject);
      queue.DeliveredAtEnd = std::move(batches);
      queue.Drained.store(true, std::memory_order_release);
      return;
    }
  }
  SpinUntil(kPumpFinishSpin, [&queue] { return queue.Drained.load(std::memory_order_acquire); });
  queue.Drained.wait(false, std::memory_order_acquire);
}

// While the run goes on, delivers what the run has posted so far on the calling thread: the batches the pump is
// delivering now (the lock waits for them) and then the rest, in posting order.
void DeliverPosted(RunEventQueue& queue, OutputBudget* budget, Subject<ExecutionEvent>& subject) {
  std::vector<std::vector<ExecutionEvent>> batches;
  std::lock_guard delivering(queue.Delivering);
  if (queue.Drained.load(std::memory_order_relaxed)) return;
  batches = queue.Events.ReadAvailable();
  Deliver(batches, budget, subject);
}

// The run's view of its debugger. A pause is published by the debugger on the scheduler loop, while the run's
// events reach subscribers through the pump; so before the pause is reported, everything the run posted until
// then is delivered, and a subscriber of both streams sees what led to a pause before the pause itself.
class DeliveringDebugger final : public IDebugController {
public:
  DeliveringDebugger(std::shared_ptr<IDebugController> debugger, std::function<void()> deliverPosted)
      : debugger_(std::move(debugger)), deliverPosted_(std::move(deliverPosted)) {}

  Subject<StepMode>& ResumeRequests() override { return debugger_->ResumeRequests(); }
  bool ShouldPauseBefore(std::string_view nodeId) override { return debugger_->ShouldPauseBefore(nodeId); }
  void OnBreakpointHit(const std::string& nodeId, const DebugInputs& inputs) override {
    deliverPosted_();
    debugger_->OnBreakpointHit(nodeId, inputs);
  }

private:
  std::shared_ptr<IDebugController> debugger_;
  std::function<void()> deliverPosted_;
};

}  // namespace

Subscription ExecutionEventStream::Subscribe(std::function<void(const ExecutionEvent&)> callback) {
  return subject_.Subscribe([callback = std::move(callback)](const ExecutionEvent& event) {
    try {
      callback(event);
    } catch (const std::exception& error) {
      LogSubscriberFailure(error.what());
    } catch (...) {
      LogSubscriberFailure("unknown error");
    }
  });
}

GraphExecutor::GraphExecutor(std::shared_ptr<const INodeDefinitionProvider> registry, WorkerPool& pool)
    : registry_(std::move(registry)), pool_(pool), events_(subject_) {}

GraphExecutor::~GraphExecutor() { Dispose(); }

void GraphExecutor::Dispose() { subject_.Dispose(); }

ExecutionResult GraphExecutor::ExecuteAsync(const GraphModel& graph, std::optional<FlowInvocation> invocation,
                                            const ExecutionOptions& options, std::stop_token cancellation) {
  std::int32_t idle = 0;
  if (!running_.compare_exchange_strong(idle, 1)) throw InvalidOperationError(kAlreadyRunning);
  struct ClearFlag {
    std::atomic<std::int32_t>& flag;
    ~ClearFlag() { flag.exchange(0); }
  } clearFlag{running_};

  const std::shared_ptr<OutputBudget> budget = options.EmitNodeActivity ? OutputBudget::CreateDefault() : nullptr;
  // The loop posts its events in batches; the pump polls for them (see PumpEvents).
  const auto queue = std::make_shared<RunEventQueue>();

  // The pump holds only what it shares with this call and is done with the subject once the queue is drained,
  // so the run ends when its last event is delivered, not when the pump has freed it.
  try {
    pool_.Post([queue, budget, &subject = subject_] {
      std::vector<std::vector<ExecutionEvent>> delivered;
      try {
        delivered = PumpEvents(*queue, budget.get(), subject);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the pump's own failure (out of memory) must not keep the run
      }
      queue->Drained.store(true, std::memory_order_release);
      queue->Drained.notify_all();
    });
  } catch (...) {
    queue->End();
    throw;
  }

  const auto reducers = std::make_shared<const MetadataReducers>(std::make_shared<MonotonicMessageIdSource>());
  EagerScheduler::EmitCallback emit = [queue](std::vector<ExecutionEvent> events) { queue->Post(std::move(events)); };

  ExecutionOptions runOptions = options;
  if (options.Debug) {
    runOptions.Debug = std::make_shared<DeliveringDebugger>(
        options.Debug, [queue, budget, &subject = subject_] { DeliverPosted(*queue, budget.get(), subject); });
  }

  std::optional<ExecutionResult> result;
  std::exception_ptr failure;
  try {
    EagerScheduler scheduler(graph, registry_, runOptions, std::move(emit), reducers, std::move(invocation), budget,
                             pool_);
    result = scheduler.RunAsync(std::move(cancellation));
  } catch (...) {
    failure = std::current_exception();
  }

  queue->End();
  FinishDelivery(*queue, budget.get(), subject_);
  // A pump asleep until its next poll ends now rather than then.
  queue->Wake.notify_all();

  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace quorb
