// The lock-free inbox queue: order, completion, a reader that sleeps and wakes, a stop, and many writers.
#include "core/concurrency/InboxQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

TEST(InboxQueue, KeepsOrderAndRefusesWritesAfterCompletion) {
  InboxQueue<std::string> queue;
  EXPECT_FALSE(queue.HasItems());
  EXPECT_TRUE(queue.Write("a"));
  EXPECT_TRUE(queue.Write("b"));
  EXPECT_TRUE(queue.HasItems());
  queue.Complete();
  queue.Complete();  // idempotent
  EXPECT_FALSE(queue.Write("late"));

  EXPECT_TRUE(queue.WaitToRead({}));
  std::vector<std::string> read{"kept"};
  queue.ReadAvailable(read);  // appends
  EXPECT_EQ(read, (std::vector<std::string>{"kept", "a", "b"}));
  EXPECT_FALSE(queue.HasItems());
  EXPECT_FALSE(queue.WaitToRead({}));
  EXPECT_TRUE(queue.ReadAvailable().empty());
}

TEST(InboxQueue, DestroyingTheQueueDestroysUnreadItems) {
  const auto tracked = std::make_shared<int>(1);
  {
    InboxQueue<std::shared_ptr<int>> queue;
    queue.Write(tracked);
    queue.Write(tracked);
    EXPECT_EQ(tracked.use_count(), 3);
  }
  EXPECT_EQ(tracked.use_count(), 1);
}

TEST(InboxQueue, ASleepingReaderWakesForAWriteAndForAStop) {
  InboxQueue<int> queue;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Write(7);
  });
  EXPECT_TRUE(queue.WaitToRead({}));
  EXPECT_EQ(queue.ReadAvailable(), std::vector<int>{7});
  writer.join();

  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  EXPECT_THROW(queue.WaitToRead(stop.get_token()), OperationCanceledError);
  stopper.join();

  // A waiting item wins over a stop that is already requested.
  queue.Write(8);
  EXPECT_TRUE(queue.WaitToRead(stop.get_token()));

  // Completion wakes a sleeping reader, which then sees the end once the queue is empty.
  queue.ReadAvailable();
  std::thread completer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Complete();
  });
  EXPECT_FALSE(queue.WaitToRead({}));
  completer.join();
}

TEST(InboxQueue, ManyWritersLoseNothingAndKeepEachWritersOrder) {
  constexpr int kWriters = 6;
  constexpr int kPerWriter = 20000;
  InboxQueue<std::pair<int, int>> queue;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&queue, w] {
      for (int i = 0; i < kPerWriter; ++i) queue.Write({w, i});
    });
  }
  std::vector<int> next(kWriters, 0);
  int received = 0;
  std::vector<std::pair<int, int>> batch;
  while (received < kWriters * kPerWriter) {
    ASSERT_TRUE(queue.WaitToRead({}));
    batch.clear();
    queue.ReadAvailable(batch);
    for (const auto& [w, i] : batch) {
      ASSERT_EQ(i, next[static_cast<std::size_t>(w)]);
      ++next[static_cast<std::size_t>(w)];
    }
    received += static_cast<int>(batch.size());
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_FALSE(queue.HasItems());
}

TEST(InboxQueue, AParkedThreadWakesWhenAskedOrAtItsDeadlineOrStop) {
  InboxQueue<int> queue;
  const auto unread = [&] { return queue.HasUnreadItems(); };
  EXPECT_FALSE(queue.HasUnreadItems());

  // A quiet write is seen by any thread that asks, and ends a park at once.
  queue.WriteQuietly(1);
  EXPECT_TRUE(queue.HasUnreadItems());
  queue.Park({}, std::chrono::steady_clock::time_point::max(), unread);
  EXPECT_EQ(queue.ReadAvailable(), std::vector<int>{1});
  EXPECT_FALSE(queue.HasUnreadItems());

  // Nothing to wait for: the park ends at its deadline.
  queue.Park({}, std::chrono::steady_clock::now() + std::chrono::milliseconds(5), unread);
  EXPECT_FALSE(queue.HasUnreadItems());

  // WakeReader after the condition turned true ends a park without a deadline.
  std::atomic<bool> asked{false};
  std::thread asker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asked.store(true);
    queue.WakeReader();
  });
  queue.Park({}, std::chrono::steady_clock::time_point::max(), [&] { return asked.load(); });
  EXPECT_TRUE(asked.load());
  asker.join();

  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  queue.Park(stop.get_token(), std::chrono::steady_clock::time_point::max(), unread);
  EXPECT_TRUE(stop.stop_requested());
  stopper.join();
}

// The reader's side passes from writer to writer: each writes quietly, then reads everything itself if no one
// holds the reader's side, and looks again after letting go of it. No item is left unread.
TEST(InboxQueue, AReaderSideHandedAmongWritersLeavesNothingUnread) {
  constexpr int kWriters = 6;
  constexpr int kPerWriter = 5000;
  InboxQueue<std::pair<int, int>> queue;
  std::atomic<bool> held{false};
  std::vector<int> next(kWriters, 0);
  int received = 0;
  const auto readWhileFree = [&] {
    for (;;) {
      bool expected = false;
      if (held.load(std::memory_order_relaxed) || !held.compare_exchange_strong(expected, true)) return;
      for (const auto& [w, i] : queue.ReadAvailable()) {
        EXPECT_EQ(i, next[static_cast<std::size_t>(w)]);
        ++next[static_cast<std::size_t>(w)];
        ++received;
      }
      held.store(false);
      if (!queue.HasUnreadItems()) return;
    }
  };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        queue.WriteQuietly({w, i});
        readWhileFree();
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(received, kWriters * kPerWriter);
  EXPECT_FALSE(queue.HasUnreadItems());
}

}  // namespace
}  // namespace quorb
