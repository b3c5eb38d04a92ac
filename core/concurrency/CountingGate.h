// A counting gate: slots taken without waiting and given back by whoever finished the work.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorb {

// A counting semaphore that is only ever taken without waiting. The scheduler takes one slot per launch and the
// node body gives it back from its pool thread. Lock-free.
class CountingGate {
public:
  static constexpr std::int32_t kMaxCount = 2147483647;

  // A gate with `initialCount` free slots that never holds more than `maxCount`; throws InvalidArgumentError
  // when initialCount < 0, maxCount <= 0 or initialCount > maxCount. Thread-safe.
  explicit CountingGate(std::int32_t initialCount, std::int32_t maxCount = kMaxCount);

  CountingGate(const CountingGate&) = delete;
  CountingGate& operator=(const CountingGate&) = delete;

  // Takes one slot when one is free (true); otherwise changes nothing (false). Never blocks. Thread-safe.
  bool TryAcquire() noexcept;

  // Gives one slot back; throws InvalidOperationError, changing nothing, when the gate already holds its
  // maximum count (a slot given back twice). Thread-safe.
  void Release();

  // Free slots now. Thread-safe.
  std::int32_t CurrentCount() const noexcept { return count_.load(std::memory_order_acquire); }

private:
  std::atomic<std::int32_t> count_;
  const std::int32_t maxCount_;
};

}  // namespace quorb
