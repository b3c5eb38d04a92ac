// The unbounded single-reader channel: order, completion, cancellable reads and many writers.
#include "core/concurrency/Channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

// Checks a queue that hands items from writers to one reader, through both its polling and its
// blocking calls. Completion refuses further writes but leaves stored items readable, so the
// reader sees the end only once the queue is drained. A stop request ends a wait by exception, yet
// a stored item takes precedence over it. The threaded tests cover wake-ups, ordering per writer
// and destruction by the reader.
TEST(Channel, KeepsOrderAndDeliversItemsWrittenBeforeCompletion) {
  Channel<std::string> channel;
  EXPECT_FALSE(channel.TryRead().has_value());
  EXPECT_TRUE(channel.Write("a"));
  EXPECT_TRUE(channel.Write("b"));
  EXPECT_TRUE(channel.Write("c"));
  channel.Complete();
  channel.Complete();  // idempotent
  EXPECT_TRUE(channel.IsCompleted());
  EXPECT_FALSE(channel.Write("late"));  // dropped without notice
  EXPECT_EQ(channel.Count(), 3u);

  EXPECT_EQ(channel.TryRead(), "a");
  // Waiting only reports that an item is there; "b" is still returned by the next call.
  EXPECT_TRUE(channel.WaitToRead({}));
  EXPECT_EQ(channel.ReadAvailable(), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(channel.WaitToRead({}));
  EXPECT_FALSE(channel.Read({}).has_value());
}

TEST(Channel, StopEndsABlockedReadButAnAvailableItemWins) {
  Channel<int> channel;
  std::stop_source stop;
  std::atomic<bool> canceled{false};
  std::thread reader([&] {
    try {
      channel.WaitToRead(stop.get_token());
    } catch (const OperationCanceledError&) {
      canceled = true;
    }
  });
  // The stop may arrive before the reader waits or while it is blocked; both must end in the
  // exception.
  stop.request_stop();
  reader.join();
  EXPECT_TRUE(canceled.load());

  EXPECT_THROW(channel.Read(stop.get_token()), OperationCanceledError);
  channel.Write(5);
  EXPECT_TRUE(channel.WaitToRead(stop.get_token()));
  EXPECT_EQ(channel.Read(stop.get_token()), 5);
}

TEST(Channel, BlockedReaderWakesForAnItemAndForCompletion) {
  Channel<int> channel;
  std::vector<int> got;
  std::thread reader([&] {
    while (auto item = channel.Read({})) got.push_back(*item);
  });
  channel.Write(1);
  channel.Write(2);
  channel.Complete();
  // The join comes before got is read, because the vector has no lock of its own.
  reader.join();
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(Channel, ManyWritersOneReaderKeepEachWritersOrder) {
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 5000;
  Channel<std::pair<int, int>> channel;
  std::vector<int> next(kWriters, 0);
  bool ordered = true;
  int total = 0;
  std::thread reader([&] {
    std::stop_source never;
    while (channel.WaitToRead(never.get_token())) {
      for (auto [writer, seq] : channel.ReadAvailable()) {
        // Requiring the exact next number detects gaps and repeats as well as wrong order.
        ordered = ordered && seq == next[writer];
        next[writer] = seq + 1;
        ++total;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&channel, w] {
      for (int i = 0; i < kPerWriter; ++i) channel.Write({w, i});
    });
  }
  for (auto& w : writers) w.join();
  // Completing before the writers have joined would refuse late items and leave the total below
  // 20000.
  channel.Complete();
  reader.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(total, kWriters * kPerWriter);
}

// The reader may destroy the channel as soon as it has seen the last item: the writer must be done with it.
TEST(Channel, ReaderMayDestroyTheChannelRightAfterTheLastItem) {
  for (int round = 0; round < 300; ++round) {
    auto channel = std::make_unique<Channel<int>>();
    Channel<int>* raw = channel.get();
    // The thread gets a plain pointer because the unique_ptr itself is reset while the writer may
    // still be running.
    std::thread writer([raw] { raw->Write(1); });
    EXPECT_EQ(channel->Read({}), 1);
    // Deliberately before the join: Write may not have returned yet, so it must not touch the
    // channel once the item can be read.
    channel.reset();
    writer.join();
  }
}

}  // namespace
}  // namespace quorb
