// The counting gate: try-acquire, release limits and concurrent holders.
#include "core/concurrency/CountingGate.h"

#include "core/common/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorb {
namespace {

// Checks a counter of free slots whose TryAcquire fails at once instead of waiting. Releases are
// not tied to earlier acquires, so the count may rise above its starting value, up to the maximum,
// where a further release throws and changes nothing. The last test runs eight threads against
// three slots.
TEST(ConcurrentGate, TryAcquireTakesFreeSlotsOnlyAndReleaseRespectsTheMaximum) {
  CountingGate gate(2, 3);
  EXPECT_TRUE(gate.TryAcquire());
  EXPECT_TRUE(gate.TryAcquire());
  EXPECT_FALSE(gate.TryAcquire());
  EXPECT_EQ(gate.CurrentCount(), 0);
  gate.Release();
  gate.Release();
  gate.Release();
  EXPECT_EQ(gate.CurrentCount(), 3);
  EXPECT_THROW(gate.Release(), InvalidOperationError);
  EXPECT_EQ(gate.CurrentCount(), 3);

  CountingGate wide(8);  // the scheduler's form: maximum 2147483647
  EXPECT_NO_THROW(wide.Release());
  EXPECT_EQ(wide.CurrentCount(), 9);
}

TEST(ConcurrentGate, RefusesInconsistentCounts) {
  EXPECT_THROW(CountingGate(-1), InvalidArgumentError);
  // A maximum of 0 is refused even with a matching start, whereas a start of 0 with the default
  // maximum is accepted.
  EXPECT_THROW(CountingGate(0, 0), InvalidArgumentError);
  EXPECT_THROW(CountingGate(4, 3), InvalidArgumentError);
  EXPECT_NO_THROW(CountingGate(0));
}

TEST(ConcurrentGate, NeverMoreHoldersThanSlots) {
  constexpr int kSlots = 3;
  CountingGate gate(kSlots);
  std::atomic<int> holders{0};
  std::atomic<int> maxHolders{0};
  std::atomic<int> acquired{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        if (!gate.TryAcquire()) continue;
        const int now = ++holders;
        int seen = maxHolders.load();
        // Raises the recorded peak without a lock. A failed exchange reloads seen, so the loop
        // ends once another thread has stored a value at least as high.
        while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {
        }
        ++acquired;
        // Must precede Release, or another thread could take the slot first and push holders to 4.
        --holders;
        gate.Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(maxHolders.load(), kSlots);
  // Rules out a pass in which no thread ever got a slot.
  EXPECT_GT(acquired.load(), 0);
  EXPECT_EQ(gate.CurrentCount(), kSlots);
}

}  // namespace
}  // namespace quorb
