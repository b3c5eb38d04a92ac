// The counters of outstanding work that tell the scheduler when a run has nothing left to do.
#pragma once

#include <cstdint>

namespace quorb {

// Seven counters, all 0 at the start of a run; the run ends the first time all are 0 (and it is not paused).
// Every change goes through Add, which refuses to make a counter negative. Scheduler loop only; no lock.
class QuiescenceLedger {
public:
  // The counters. Scheduler loop only.
  // Activations launched whose body has not been applied yet (retry relaunches included).
  std::int64_t InFlight() const noexcept { return inFlight_; }
  // Output messages held back because their edge queue was full.
  std::int64_t Held() const noexcept { return held_; }
  // Messages waiting in edge queues.
  std::int64_t Queued() const noexcept { return queued_; }
  // Armed timers.
  std::int64_t Timers() const noexcept { return timers_; }
  // Open loop instances.
  std::int64_t LoopInstances() const noexcept { return loopInstances_; }
  // Retries scheduled but not yet relaunched.
  std::int64_t Retries() const noexcept { return retries_; }
  // Open gather entries.
  std::int64_t Gathers() const noexcept { return gathers_; }

  // True when every counter is 0. Scheduler loop only.
  bool IsZero() const noexcept;

  // value + delta; throws InvalidOperationError "QuiescenceLedger underflow (<value> + <delta> < 0) — scheduler
  // accounting bug." when the sum is below 0. Thread-safe.
  static std::int64_t Add(std::int64_t value, std::int64_t delta);

  // One operation per scheduler event; each fails as Add does, leaving the failing counter unchanged.
  // Scheduler loop only.
  void Launch(std::int64_t consumed);
  void Completed(std::int64_t committed, std::int64_t held);
  void Faulted();
  void Canceled();
  void CommitDrained();
  void RetireQueued(std::int64_t n);
  void RetireParked(std::int64_t n);
  void RouteErrorCommitted(std::int64_t committed, std::int64_t held);
  void RouteSeedCommitted(std::int64_t committed, std::int64_t held);
  void LooperConsumed();
  void LooperCommitted(std::int64_t committed, std::int64_t held);
  void MergeConsumed();
  void MergeForwarded(std::int64_t committed, std::int64_t held);
  void OpenLoopInstance();
  void CloseLoopInstance();
  void OpenGather();
  void CloseGather();
  void ArmTimer(std::int64_t consumed);
  void FireTimer(std::int64_t committed, std::int64_t held);
  void ScheduleRetry();
  void FireRetry();
  // The hard stop: Queued −= retired, then every counter but InFlight set to 0 (running bodies still report).
  // Scheduler loop only.
  void StopRetire(std::int64_t retired);

private:
  static void Change(std::int64_t& counter, std::int64_t delta) { counter = Add(counter, delta); }

  std::int64_t inFlight_ = 0;
  std::int64_t held_ = 0;
  std::int64_t queued_ = 0;
  std::int64_t timers_ = 0;
  std::int64_t loopInstances_ = 0;
  std::int64_t retries_ = 0;
  std::int64_t gathers_ = 0;
};

}  // namespace quorb
