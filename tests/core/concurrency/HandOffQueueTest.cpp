// The bounded hand-off queue: order and the full and empty ends, and many writers with many readers.
#include "core/concurrency/HandOffQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace quorb {
namespace {

TEST(HandOffQueue, KeepsOrderRefusesWhenFullAndWrapsAround) {
  HandOffQueue<int> queue(3);
  EXPECT_EQ(queue.Capacity(), 4U);
  EXPECT_FALSE(queue.MayHaveItems());
  EXPECT_FALSE(queue.TryPop().has_value());
  // Several rounds, so the positions pass the end of the ring.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.TryPush(round * 10 + i));
    EXPECT_FALSE(queue.TryPush(99));
    EXPECT_TRUE(queue.MayHaveItems());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.TryPop(), round * 10 + i);
    EXPECT_FALSE(queue.TryPop().has_value());
    EXPECT_FALSE(queue.MayHaveItems());
  }
}

// Every item pushed by the writers is popped exactly once by some reader, and each writer's items come out in
// the order it pushed them.
TEST(HandOffQueue, ConcurrentWritersAndReadersLoseNothingAndTakeNothingTwice) {
  constexpr int kWriters = 3;
  constexpr int kReaders = 3;
  constexpr std::uint32_t kPerWriter = 30000;
  HandOffQueue<std::uint64_t> queue(64);
  std::vector<std::atomic<std::uint32_t>> taken(kWriters * kPerWriter);
  std::atomic<std::uint64_t> popped{0};
  std::atomic<bool> outOfOrder{false};

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&queue, w] {
      for (std::uint32_t i = 0; i < kPerWriter; ++i) {
        const std::uint64_t item = (static_cast<std::uint64_t>(w) << 32) | i;
        while (!queue.TryPush(item)) std::this_thread::yield();
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      std::vector<std::int64_t> last(kWriters, -1);
      while (popped.load() < kWriters * kPerWriter) {
        const auto item = queue.TryPop();
        if (!item) {
          std::this_thread::yield();
          continue;
        }
        const auto writer = static_cast<std::size_t>(*item >> 32);
        const auto index = static_cast<std::uint32_t>(*item);
        // One reader sees each writer's items in increasing order.
        if (static_cast<std::int64_t>(index) <= last[writer]) outOfOrder = true;
        last[writer] = index;
        taken[writer * kPerWriter + index].fetch_add(1);
        popped.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_FALSE(outOfOrder.load());
  for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i].load(), 1U) << "item " << i;
  EXPECT_FALSE(queue.TryPop().has_value());
}

}  // namespace
}  // namespace quorb
