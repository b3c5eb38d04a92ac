// GraphExecutor: the running flag, the run's event queue and pump, and the scheduler of each run.
#include "core/execution/GraphExecutor.h"

#include "core/abstractions/MessageIdSource.h"
#include "core/abstractions/MetadataReducers.h"
#include "core/common/Error.h"
#include "core/concurrency/Channel.h"
#include "core/execution/EagerScheduler.h"
#include "core/execution/OutputBudget.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <future>
#include <utility>

namespace quorb {

namespace {

void LogSubscriberFailure(const char* what) { spdlog::error("A run event subscriber failed: {}", what); }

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
  const auto queue = std::make_shared<Channel<ExecutionEvent>>();

  std::future<void> pump;
  try {
    pump = pool_.Submit([queue, budget, &subject = subject_] {
      while (queue->WaitToRead(std::stop_token())) {
        for (ExecutionEvent& event : queue->ReadAvailable()) {
          try {
            subject.Publish(event);
          } catch (const std::exception& error) {
            LogSubscriberFailure(error.what());
          } catch (...) {
            LogSubscriberFailure("unknown error");
          }
          if (budget) {
            if (const auto* output = std::get_if<NodeOutputReceived>(&event)) {
              budget->Release(static_cast<std::int32_t>(output->Text.size()));
            }
          }
        }
      }
    });
  } catch (...) {
    queue->Complete();
    throw;
  }

  const auto reducers = std::make_shared<const MetadataReducers>(std::make_shared<MonotonicMessageIdSource>());
  EagerScheduler::EmitCallback emit = [queue](ExecutionEvent event) { queue->Write(std::move(event)); };

  std::optional<ExecutionResult> result;
  std::exception_ptr failure;
  try {
    EagerScheduler scheduler(graph, registry_, options, std::move(emit), reducers, std::move(invocation), budget,
                             pool_);
    result = scheduler.RunAsync(std::move(cancellation));
  } catch (...) {
    failure = std::current_exception();
  }

  queue->Complete();
  pump.wait();

  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace quorb
