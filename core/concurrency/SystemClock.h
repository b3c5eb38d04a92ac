// The system clock: UTC now from the operating system and cancellable waits.
#pragma once

#include "core/concurrency/IClock.h"

#include <cstdint>
#include <memory>

namespace quorb {

// The only IClock implementation; stateless, so one shared instance serves every run without a clock of its own.
class SystemClock final : public IClock {
public:
  // The longest wait Delay accepts, in milliseconds.
  static constexpr std::int64_t kMaxDelayMilliseconds = 4294967294;

  // The shared instance. Thread-safe.
  static const std::shared_ptr<const SystemClock>& Instance();

  // The system's current UTC time. Thread-safe.
  DateTimeOffset UtcNow() const override;

  // A duration of zero or less returns at once without looking at the token. A longer one is first checked
  // against kMaxDelayMilliseconds (std::out_of_range when above), then waited in whole milliseconds (fractions
  // dropped) on the steady clock; a stop of `token` before the end throws OperationCanceledError.
  // Thread-safe.
  void Delay(Duration duration, std::stop_token token) const override;
};

}  // namespace quorb
