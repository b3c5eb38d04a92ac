// PoolTimer: a periodic timer whose ticks run on a worker-pool thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quorb {

class WorkerPool;

// Calls `tick` every `interval` on one pool thread, first one interval after construction, never two ticks at
// once. A tick that takes longer than the interval delays the next instead of queueing ticks up. An error a
// tick raises is logged (RunGuarded) and the timer goes on. The editor uses it for its refresh: the tick
// posts the refresh to the UI thread.
//
// The timer holds one pool thread while it lives. It must be disposed (or destroyed) before its pool.
class PoolTimer {
public:
  PoolTimer(WorkerPool& pool, std::chrono::milliseconds interval, std::function<void()> tick);
  ~PoolTimer();
  PoolTimer(const PoolTimer&) = delete;
  PoolTimer& operator=(const PoolTimer&) = delete;

  // Stops the timer: no tick starts afterwards, and when called from another thread it returns only after a
  // running tick has finished (from inside a tick it returns at once). Idempotent. Thread-safe.
  void Dispose();

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorb
