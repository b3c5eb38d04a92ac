// PoolTimer: the tick loop on a pool thread and its orderly stop.
#include "mvvm/PoolTimer.h"

#include "core/concurrency/WorkerPool.h"
#include "mvvm/Detached.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace quorb {

// One pool job runs Loop, while the timer object and that job share ownership of this state, so it
// stays alive if a tick destroys the timer. Dispose raises `stopping` under the mutex and waits
// for `finished`; the tick itself runs with the mutex released.
struct PoolTimer::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  bool finished = false;
  std::thread::id loopThread;
  std::chrono::milliseconds interval;
  std::function<void()> tick;

  void Loop() {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + interval;
    std::unique_lock lock(mutex);
    loopThread = std::this_thread::get_id();
    for (;;) {
      if (changed.wait_until(lock, next, [&] { return stopping; })) break;
      lock.unlock();
      RunGuarded("Timer tick", tick);
      lock.lock();
      // With an interval of 100 ms, a tick due at 100 that ends at 350 gives max(200, 350) = 350:
      // one late tick, no backlog.
      next = std::max(next + interval, Clock::now());
    }
    finished = true;
    changed.notify_all();
  }
};

PoolTimer::PoolTimer(WorkerPool& pool, std::chrono::milliseconds interval, std::function<void()> tick)
    : state_(std::make_shared<State>()) {
  state_->interval = interval;
  state_->tick = std::move(tick);
  pool.Post([state = state_] { state->Loop(); });
}

PoolTimer::~PoolTimer() { Dispose(); }

void PoolTimer::Dispose() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
  // Waiting here would deadlock, as `finished` is set only after the tick returns.
  if (state_->loopThread == std::this_thread::get_id()) return;  // called by the tick itself
  state_->changed.wait(lock, [&] { return state_->finished; });
}

}  // namespace quorb
