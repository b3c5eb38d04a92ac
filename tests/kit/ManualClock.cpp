// The manual clock.
#include "tests/kit/ManualClock.h"

#include "core/concurrency/Cancellation.h"

namespace quorb::testkit {

// Keeps a time that moves only through Advance, and blocks delays until it reaches their deadline.
// Call WaitForPendingDelays before Advance: a delay that starts later measures its deadline from
// the time already advanced.
ManualClock::ManualClock(DateTimeOffset start) : now_(start) {}

DateTimeOffset ManualClock::UtcNow() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::Delay(Duration duration, std::stop_token token) const {
  if (duration <= Duration::zero()) return;
  std::unique_lock lock(mutex_);
  const std::int64_t deadline = now_.UtcTicks() + duration.count();
  // Deadline and count are set under one lock, so a delay seen as pending already has its deadline
  // fixed.
  ++pending_;
  changed_.notify_all();
  // False only when stopped before the deadline; a reached deadline wins over a stop.
  const bool reached = changed_.wait(lock, token, [&] { return now_.UtcTicks() >= deadline; });
  --pending_;
  changed_.notify_all();
  if (!reached) throw OperationCanceledError();
}

void ManualClock::Advance(Duration by) {
  {
    std::lock_guard lock(mutex_);
    if (by > Duration::zero()) now_.ticks += by.count();
  }
  changed_.notify_all();
}

std::size_t ManualClock::PendingDelays() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool ManualClock::WaitForPendingDelays(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pending_ >= count; });
}

}  // namespace quorb::testkit
