// The clock the engine reads and waits on, and the duration type of the engine's waits and timeouts.
#pragma once

#include "core/common/DateTimeOffset.h"

#include <chrono>
#include <cstdint>
#include <ratio>
#include <stop_token>

namespace quorb {

// A span of time in 100-nanosecond ticks, the resolution of DateTimeOffset.
using Duration = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// The clock of timer nodes and timer activities. Making it replaceable lets a caller run timers on a clock of
// its own.
class IClock {
public:
  virtual ~IClock() = default;

  // The current time in UTC (offset +00:00). Thread-safe.
  virtual DateTimeOffset UtcNow() const = 0;

  // Waits for `duration`, blocking the calling thread (callers that must not block hand it to the worker pool).
  // Returns when the wait ran to its end; throws OperationCanceledError when `token` stops first. Thread-safe.
  virtual void Delay(Duration duration, std::stop_token token) const = 0;
};

}  // namespace quorb
