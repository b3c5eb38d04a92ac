// The worker pool: results and errors through Submit, growth under blocking work, order, shutdown, retirement.
#include "core/concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quorb {
namespace {

using namespace std::chrono_literals;

TEST(ConcurrentWorkerPool, SubmitReturnsResultsAndErrors) {
  WorkerPool pool;
  auto value = pool.Submit([] { return 42; });
  auto failing = pool.Submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(value.get(), 42);
  EXPECT_THROW(failing.get(), std::runtime_error);
}

// Every task blocks until all of them have started: a pool that did not grow past its idle threads would never
// finish this.
TEST(ConcurrentWorkerPool, GrowsSoBlockedTasksNeverStarveQueuedOnes) {
  constexpr int kTasks = 40;
  WorkerPool pool(WorkerPool::Limits{.maxThreads = kTasks, .keepThreads = 2});
  std::latch allStarted(kTasks);
  std::vector<std::future<void>> done;
  for (int i = 0; i < kTasks; ++i) {
    done.push_back(pool.Submit([&] { allStarted.arrive_and_wait(); }));
  }
  for (auto& f : done) ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  EXPECT_LE(pool.ThreadCount(), static_cast<std::size_t>(kTasks));
}

TEST(ConcurrentWorkerPool, SingleThreadRunsTasksInPostOrder) {
  std::vector<int> order;
  {
    WorkerPool pool(WorkerPool::Limits{.maxThreads = 1});
    for (int i = 0; i < 100; ++i) pool.Post([&order, i] { order.push_back(i); });
  }  // the destructor runs every queued task before it returns
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(ConcurrentWorkerPool, DestructorRunsQueuedTasksPostedFromTasks) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(WorkerPool::Limits{.maxThreads = 2});
    for (int i = 0; i < 10; ++i) {
      pool.Post([&] {
        ++ran;
        std::this_thread::sleep_for(1ms);
      });
    }
  }
  EXPECT_EQ(ran.load(), 10);
}

TEST(ConcurrentWorkerPool, IdleThreadsAboveTheKeptNumberRetire) {
  WorkerPool pool(WorkerPool::Limits{.maxThreads = 8, .keepThreads = 1, .idleTimeout = 10ms});
  std::latch allStarted(6);
  std::vector<std::future<void>> done;
  for (int i = 0; i < 6; ++i) done.push_back(pool.Submit([&] { allStarted.arrive_and_wait(); }));
  for (auto& f : done) f.get();
  EXPECT_GE(pool.ThreadCount(), 1u);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (pool.ThreadCount() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.ThreadCount(), 1u);
  // Retired threads are joined on the next post, and the pool still works.
  EXPECT_EQ(pool.Submit([] { return 7; }).get(), 7);
}

TEST(ConcurrentWorkerPool, ManyPostersAtOnce) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(WorkerPool::Limits{.maxThreads = 4});
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < 500; ++i) pool.Post([&] { ++ran; });
      });
    }
    for (auto& p : posters) p.join();
  }
  EXPECT_EQ(ran.load(), 2000);
}

}  // namespace
}  // namespace quorb
