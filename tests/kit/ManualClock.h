// ManualClock: a clock that moves only when the test advances it, for timer and delay tests.
#pragma once

#include "core/concurrency/IClock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quorb::testkit {

// UtcNow stays where the test put it; Delay blocks until Advance has moved the time to the delay's deadline
// or the token stops. Thread-safe throughout.
class ManualClock final : public IClock {
public:
  // A clock reading `start` (UTC); by default 2023-11-14T22:13:20Z. Thread-safe.
  explicit ManualClock(DateTimeOffset start = DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000));

  // The current manual time. Thread-safe.
  DateTimeOffset UtcNow() const override;

  // Returns at once for a duration of zero or less; otherwise waits until the time reaches now + duration,
  // throwing OperationCanceledError when `token` stops first. Thread-safe.
  void Delay(Duration duration, std::stop_token token) const override;

  // Moves the time forward by `by` (not below zero) and releases every delay whose deadline was reached.
  // Thread-safe.
  void Advance(Duration by);

  // How many Delay calls are waiting now. Thread-safe.
  std::size_t PendingDelays() const;

  // Waits until at least `count` Delay calls are waiting, or `timeout` passes; true when they are.
  // Thread-safe.
  bool WaitForPendingDelays(std::size_t count, std::chrono::milliseconds timeout) const;

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  DateTimeOffset now_;
  mutable std::size_t pending_ = 0;
};

}  // namespace quorb::testkit
