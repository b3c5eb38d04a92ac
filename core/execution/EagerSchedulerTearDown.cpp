// EagerScheduler teardown: the hard stop, the bounded settling of running bodies, scope drains and teardown events.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/ReservedKeys.h"
#include "core/abstractions/ScopeOp.h"

#include <array>
#include <exception>
#include <span>
#include <type_traits>
#include <utility>

namespace quorb {

void EagerScheduler::HardStopCore() {
  stopped_ = true;
  runSource_->RequestStop();
  ledger_.StopRetire(ledger_.Queued());
  heldCommits_.clear();

  std::vector<SchedulerEvent> deferred = std::move(deferredEvents_);
  deferredEvents_.clear();
  for (SchedulerEvent& record : deferred) {
    std::visit(
        [this](auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, ActivationCompleted>) {
            DisposeUntransferredScopeOp(r.Result);
            EndActivity(r.Id.Value, ActivationOutcome::Completed, std::nullopt);
          } else if constexpr (std::is_same_v<T, ActivationFaulted>) {
            EndActivity(r.Id.Value, ActivationOutcome::Failed, r.Error);
          } else if constexpr (std::is_same_v<T, ActivationCanceled>) {
            EndActivity(r.Id.Value, ActivationOutcome::Canceled, std::nullopt);
          }
        },
        record);
  }

  ClearLoopState();
  ArmSettleDeadline();
}

void EagerScheduler::ArmSettleDeadline() {
  if (settleDeadline_) return;
  settleDeadline_.emplace();
  const std::array<std::stop_token, 2> parents{callerToken_, settleDeadline_->get_token()};
  settleWait_.emplace(std::span<const std::stop_token>(parents));
  // The timer holds only stop sources, so it may outlive the scheduler; the end of the run releases it early.
  try {
    pool_.Post([deadline = *settleDeadline_, ended = runEnded_.get_token(), timeout = options_.SettleTimeout]() mutable {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      wake.wait_for(lock, ended, timeout, [] { return false; });
      if (!ended.stop_requested()) deadline.request_stop();
    });
  } catch (...) {
    // Without a pool the run simply waits for its bodies, as it would without the bound.
  }
}

void EagerScheduler::SettleInFlightOnCancel() {
  FlushEvents();
  // A body still waiting for a runner is among those the settle waits for.
  AttendPending(true);
  {
    // No body starts once the run is stopped, so waiting until every started body has finished waits for
    // exactly the bodies running now.
    shared_->SettleWaiting.store(true, std::memory_order_seq_cst);
    std::unique_lock lock(shared_->RunningMutex);
    shared_->RunningChanged.wait_for(lock, options_.SettleTimeout, [&] {
      return shared_->Finished.load(std::memory_order_seq_cst) == dispatched_;
    });
  }
  std::vector<SchedulerEvent> records;
  TakeRecords(records);
  for (SchedulerEvent& record : records) Apply(std::move(record));
}

void EagerScheduler::DrainScopesOnce(const std::string& reason) {
  const std::vector<std::string> open = scopeLedger_.OpenScopeIds();
  for (const std::string& scopeId : open) Emit(ScopeTeardownStarted{scopeId, reason});
  // The teardowns may take a while: their start is seen before they end.
  if (!open.empty()) FlushEvents();
  drainResults_ = scopeLedger_.DrainOnceAsync(reason, std::stop_token());
  EmitTerminalDrainEvents();
}

void EagerScheduler::AwaitPendingTeardownsAsync() {
  if (pendingTeardowns_.empty()) return;
  FlushEvents();
  std::vector<std::future<ScopeTeardownResult>> pending = std::move(pendingTeardowns_);
  pendingTeardowns_.clear();
  std::vector<ScopeTeardownResult> results;
  results.reserve(pending.size());
  std::exception_ptr error;
  for (std::future<ScopeTeardownResult>& teardown : pending) {
    try {
      results.push_back(teardown.get());
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  // Every teardown that ran reports its end, even when a broken close ends the run.
  for (const ScopeTeardownResult& result : results) EmitTeardownResult(result);
  if (error) std::rethrow_exception(error);
}

void EagerScheduler::EmitTerminalDrainEvents() {
  for (const ScopeTeardownResult& result : drainResults_) EmitTeardownResult(result);
  drainResults_.clear();
}

void EagerScheduler::EmitTeardownResult(const ScopeTeardownResult& result) {
  if (result.Failure) {
    Emit(ScopeTeardownFailed{result.ScopeId, result.FailureMessage()});
  } else {
    Emit(ScopeTeardownCompleted{result.ScopeId});
  }
}

void EagerScheduler::DisposeLateScopeOpens() {
  // A body that outlived the run finds the inbox completed: its record is dropped at the write, and dropping a
  // scope opening nobody adopted releases its handle. Records that came in before that are released here.
  shared_->Inbox.Complete();
  for (SchedulerEvent& record : shared_->Inbox.ReadAvailable()) {
    if (const auto* completed = std::get_if<ActivationCompleted>(&record)) DisposeUntransferredScopeOp(completed->Result);
  }
}

MessageMetadata EagerScheduler::StripCorrelationFrames(const MessageMetadata& metadata) {
  MessageMetadata stripped = metadata;
  for (const auto& [key, value] : metadata.Entries()) {
    if (key.starts_with(ReservedKeys::kLoopPrefix) || key.starts_with(ReservedKeys::kScopePrefix)) {
      stripped = stripped.Without(key);
    }
  }
  return stripped.Without(ReservedKeys::kParts);
}

void EagerScheduler::DisposeUntransferredScopeOp(const NodeResult& result) {
  if (const auto open = std::dynamic_pointer_cast<ScopeOp::Open>(result.ScopeOp)) {
    try {
      open->Dispose();
    } catch (...) {
      // A handle that fails to release must not end the run; the handle has been given up either way.
    }
  }
}

}  // namespace quorb
