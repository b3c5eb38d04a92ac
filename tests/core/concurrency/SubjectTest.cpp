// The multicast subject: order, no replay, tokens, re-entrant callbacks, errors, dispose and concurrent use.
#include "core/concurrency/Subject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

using namespace std::chrono_literals;

TEST(ConcurrentSubject, CallsSubscribersInOrderWithoutReplay) {
  Subject<int> subject;
  std::vector<std::string> seen;
  subject.Publish(0);  // nobody listens yet
  auto a = subject.Subscribe([&](int v) { seen.push_back("a" + std::to_string(v)); });
  subject.Publish(1);
  auto b = subject.Subscribe([&](int v) { seen.push_back("b" + std::to_string(v)); });
  subject.Publish(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a2", "b2"}));
  EXPECT_EQ(subject.SubscriberCount(), 2u);
}

TEST(ConcurrentSubject, TokenEndsTheSubscriptionAndMayOutliveTheSubject) {
  int calls = 0;
  Subscription kept;
  {
    Subject<int> subject;
    {
      auto dropped = subject.Subscribe([&](int) { ++calls; });
      subject.Publish(1);
    }
    subject.Publish(2);
    EXPECT_EQ(calls, 1);

    kept = subject.Subscribe([&](int) { ++calls; });
    Subscription moved = std::move(kept);
    subject.Publish(3);
    EXPECT_EQ(calls, 2);
    kept = std::move(moved);
  }
  kept.Unsubscribe();  // the subject is gone: nothing to do, nothing to crash
  kept.Unsubscribe();
  EXPECT_EQ(calls, 2);
}

TEST(ConcurrentSubject, CallbacksMayUnsubscribeSubscribeAndPublishReentrantly) {
  Subject<int> subject;
  std::vector<std::string> seen;
  Subscription self;
  std::optional<Subscription> late;
  self = subject.Subscribe([&](int v) {
    seen.push_back("self" + std::to_string(v));
    self.Unsubscribe();  // from inside its own delivery: must not wait for itself
    late = subject.Subscribe([&](int w) { seen.push_back("late" + std::to_string(w)); });
    subject.Publish(v + 10);
  });
  subject.Publish(1);
  // The nested publish reached the late subscriber; the outer one took its snapshot before it existed.
  EXPECT_EQ(seen, (std::vector<std::string>{"self1", "late11"}));
  subject.Publish(2);
  EXPECT_EQ(seen.back(), "late2");
}

TEST(ConcurrentSubject, SubscriberErrorReachesThePublisherAndLaterSubscribersMissTheValue) {
  Subject<int> subject;
  int later = 0;
  auto a = subject.Subscribe([](int v) {
    if (v == 1) throw std::runtime_error("subscriber failed");
  });
  auto b = subject.Subscribe([&](int) { ++later; });
  EXPECT_THROW(subject.Publish(1), std::runtime_error);
  EXPECT_EQ(later, 0);
  subject.Publish(2);  // the subject is still usable, and the failed delivery was accounted for
  EXPECT_EQ(later, 1);
  a.Unsubscribe();
}

TEST(ConcurrentSubject, DisposeReleasesEveryoneForGood) {
  Subject<int> subject;
  int calls = 0;
  auto a = subject.Subscribe([&](int) { ++calls; });
  subject.Dispose();
  subject.Publish(1);
  auto b = subject.Subscribe([&](int) { ++calls; });
  subject.Publish(2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(subject.SubscriberCount(), 0u);
}

TEST(ConcurrentSubject, PublishAllDeliversEachValueToEveryoneBeforeTheNext) {
  Subject<int> subject;
  std::vector<std::string> seen;
  Subscription self;
  std::optional<Subscription> late;
  auto a = subject.Subscribe([&](int v) { seen.push_back("a" + std::to_string(v)); });
  self = subject.Subscribe([&](int v) {
    seen.push_back("self" + std::to_string(v));
    self.Unsubscribe();  // no further value of this publication reaches it
    if (!late) late = subject.Subscribe([&](int w) { seen.push_back("late" + std::to_string(w)); });
  });
  const std::vector<int> values{1, 2, 3};
  subject.PublishAll(values);
  // The late subscriber joined after the publication began: it gets the next one.
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "self1", "a2", "a3"}));
  subject.PublishAll(std::vector<int>{4});
  EXPECT_EQ(seen.back(), "late4");
}

TEST(ConcurrentSubject, PublishAllEndsAtASubscribersErrorAndStaysUsable) {
  Subject<int> subject;
  std::vector<std::string> seen;
  auto a = subject.Subscribe([&](int v) {
    if (v == 2) throw std::runtime_error("subscriber failed");
    seen.push_back("a" + std::to_string(v));
  });
  auto b = subject.Subscribe([&](int v) { seen.push_back("b" + std::to_string(v)); });
  EXPECT_THROW(subject.PublishAll(std::vector<int>{1, 2, 3}), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1"}));
  a.Unsubscribe();  // the ended publication let go of every slot: nothing waits
  subject.PublishAll(std::vector<int>{4});
  EXPECT_EQ(seen.back(), "b4");
}

// Unsubscribe on another thread returns only after a delivery that is running has finished; within a batch
// publication, only after the whole publication has ended (its last value has reached the last subscriber).
TEST(ConcurrentSubject, UnsubscribeWaitsForARunningDelivery) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch);
    Subject<int> subject;
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> finished{false};
    auto token = subject.Subscribe([&](int v) {
      if (v != 1) return;
      entered.count_down();
      release.wait();
      std::this_thread::sleep_for(5ms);
      if (!batch) finished = true;
    });
    auto last = subject.Subscribe([&](int v) {
      if (batch && v == 3) finished = true;
    });
    std::thread publisher([&] {
      if (batch) {
        subject.PublishAll(std::vector<int>{1, 2, 3});
      } else {
        subject.Publish(1);
      }
    });
    entered.wait();
    std::atomic<bool> finishedWhenReturned{false};
    std::thread unsubscriber([&] {
      token.Unsubscribe();
      finishedWhenReturned = finished.load();
    });
    release.count_down();
    unsubscriber.join();
    publisher.join();
    EXPECT_TRUE(finishedWhenReturned.load());
  }
}

TEST(ConcurrentSubject, PublishersAndSubscribersOnManyThreads) {
  Subject<int> subject;
  std::atomic<long> sum{0};
  auto stable = subject.Subscribe([&](int v) { sum += v; });
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      auto t = subject.Subscribe([&](int) {});
      t.Unsubscribe();
    }
  });
  std::vector<std::thread> publishers;
  for (int p = 0; p < 4; ++p) {
    publishers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) subject.Publish(1);
    });
  }
  for (auto& p : publishers) p.join();
  stop = true;
  churn.join();
  EXPECT_EQ(sum.load(), 8000);
}

}  // namespace
}  // namespace quorb
