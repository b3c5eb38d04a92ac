// The counting gate.
#include "core/concurrency/CountingGate.h"

#include "core/common/Error.h"

namespace quorb {

CountingGate::CountingGate(std::int32_t initialCount, std::int32_t maxCount) : count_(initialCount), maxCount_(maxCount) {
  // TryAcquire and Release rely on this range and each guards only the end it moves towards.
  if (initialCount < 0 || maxCount <= 0 || initialCount > maxCount) {
    throw InvalidArgumentError("A counting gate needs 0 <= initial count <= maximum count and a positive maximum.");
  }
}

bool CountingGate::TryAcquire() noexcept {
  std::int32_t current = count_.load(std::memory_order_relaxed);
  while (current > 0) {
    // A failed exchange reloads current, so when two callers race for one last slot, the loser
    // sees 0 and returns false. Acquire pairs with the release order in Release.
    if (count_.compare_exchange_weak(current, current - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void CountingGate::Release() {
  std::int32_t current = count_.load(std::memory_order_relaxed);
  do {
    // Checked again on every retry, before adding, so current + 1 cannot overflow even at
    // kMaxCount.
    if (current >= maxCount_) throw InvalidOperationError("The counting gate is already at its maximum count.");
  } while (!count_.compare_exchange_weak(current, current + 1, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace quorb
