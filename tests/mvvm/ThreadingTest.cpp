// The UI-thread poster, the pool timer and detached work.
#include "mvvm/Detached.h"
#include "mvvm/PoolTimer.h"
#include "mvvm/LogCapture.h"
#include "mvvm/QtTestSupport.h"
#include "mvvm/UiDispatcher.h"

#include "core/concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

using namespace std::chrono_literals;

// Covers work that crosses threads: posted to the UI thread, ticking on a pool, and running
// detached on a pool. Posted UI work runs only when the test pumps events, while latches and
// atomics tell the test thread how far pool work has come. Errors in such work have no caller to
// reach, so the tests that provoke them read them from a captured logger, installed before the
// work starts.
TEST(ConcurrentUiDispatcher, RunsPostedWorkOnTheUiThreadInOrderAndLogsItsErrors) {
  testing::EnsureQtApp();
  testing::LogCapture log;
  WorkerPool pool;
  QtUiDispatcher ui;
  EXPECT_TRUE(ui.IsUiThread());
  std::vector<int> ran;
  std::atomic<bool> offUiThread{true};
  std::latch posted(1);
  pool.Post([&] {
    offUiThread = !ui.IsUiThread();
    for (int i = 0; i < 3; ++i) ui.Post([&ran, i] { ran.push_back(i); });
    // Queued between 2 and 3, so 3 still running shows that a failing item does not stop the
    // queue.
    ui.Post([] { throw std::runtime_error("posted failure"); });
    ui.Post([&ran] { ran.push_back(3); });
    posted.count_down();
  });
  // Waiting here puts the pool's items ahead of 4. Nothing has been pumped yet, and ran is touched
  // only on this thread, so it needs no lock.
  posted.wait();
  ui.Post([&ran] { ran.push_back(4); });
  EXPECT_TRUE(ran.empty());  // never inline, even from the UI thread
  ASSERT_TRUE(testing::PumpUntil([&] { return ran.size() == 5; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(offUiThread);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"UI work failed: posted failure"}));
}

TEST(ConcurrentUiDispatcher, WorkLeftQueuedWhenTheDispatcherGoesNeverRuns) {
  testing::EnsureQtApp();
  bool ran = false;
  {
    QtUiDispatcher ui;
    ui.Post([&] { ran = true; });
  }
  testing::PumpPending();
  EXPECT_FALSE(ran);
}

TEST(ConcurrentPoolTimer, TicksOffTheUiThreadUntilDisposedAndSurvivesAFailingTick) {
  testing::EnsureQtApp();
  testing::LogCapture log;
  WorkerPool pool;
  QtUiDispatcher ui;
  // Ticks run on pool threads, and the vector is not made for concurrent use.
  std::mutex mutex;
  std::vector<bool> onUiThread;
  std::atomic<int> ticks{0};
  PoolTimer timer(pool, 1ms, [&] {
    {
      std::lock_guard lock(mutex);
      onUiThread.push_back(ui.IsUiThread());
    }
    // Only the second tick throws; waiting for four shows that the timer carried on.
    if (++ticks == 2) throw std::runtime_error("tick failure");
  });
  ASSERT_TRUE(testing::PumpUntil([&] { return ticks.load() >= 4; }));
  timer.Dispose();
  const int afterDispose = ticks.load();
  // Five periods of the timer, long enough for a tick that outlived Dispose to show.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ticks.load(), afterDispose);
  std::lock_guard lock(mutex);
  for (bool ui : onUiThread) EXPECT_FALSE(ui);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Timer tick failed: tick failure"}));
}

TEST(ConcurrentPoolTimer, ATickMayDisposeItsOwnTimer) {
  WorkerPool pool;
  std::atomic<int> ticks{0};
  std::latch stopped(1);
  PoolTimer* self = nullptr;
  std::atomic<bool> ready{false};
  PoolTimer timer(pool, 1ms, [&] {
    // Ticks can start before self is assigned. The atomic flag turns those away, and setting it
    // after self makes the pointer visible to the tick.
    if (!ready.load()) return;
    ++ticks;
    self->Dispose();
    stopped.count_down();
  });
  self = &timer;
  ready = true;
  stopped.wait();
  // A second Dispose, now from outside the tick, must be harmless.
  timer.Dispose();
  EXPECT_EQ(ticks.load(), 1);
}

TEST(ConcurrentDetached, AThrowingTaskIsLoggedAndTheProcessGoesOn) {
  testing::LogCapture log;
  WorkerPool pool;
  std::latch done(2);
  RunDetached(pool, "Saving the flow", [&] {
    done.count_down();
    throw std::runtime_error("disk full");
  });
  RunDetached(pool, "Odd work", [&] {
    done.count_down();
    // Not a std::exception, so there is no message to log and the line says "unknown error".
    throw 42;
  });
  done.wait();
  // The latch opens before the tasks throw, so the log lines may still be on their way.
  ASSERT_TRUE(testing::PumpUntil([&] { return log.Lines().size() == 2; }));
  auto lines = log.Lines();
  // The two tasks may log in either order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Odd work failed: unknown error", "Saving the flow failed: disk full"}));
}

}  // namespace
}  // namespace quorb
