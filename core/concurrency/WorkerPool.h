// The shared worker pool that runs node bodies, blocking operations and the event pumps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorb {

// A pool of worker threads that grows on demand.
//
// Work handed to the pool blocks (node bodies wait on child processes, timers wait on the clock, a pump waits on
// its channel), so a fixed number of threads could starve: one blocked task must never keep another queued task
// from starting. The pool therefore starts a new thread whenever a task arrives and no idle thread can take it,
// up to `maxThreads`; beyond that, tasks wait in FIFO order. Threads above `keepThreads` that stay idle for
// `idleTimeout` end.
//
// Built once in the composition root and passed by reference. Destroying the pool stops new work, runs every
// task already queued, and joins all threads; it must not be destroyed from one of its own threads.
class WorkerPool {
public:
  struct Limits {
    std::size_t maxThreads = 0;    // 0: a default from the hardware (at least 64)
    std::size_t keepThreads = 0;   // 0: the hardware concurrency
    std::chrono::milliseconds idleTimeout{30000};
  };

  WorkerPool();
  explicit WorkerPool(Limits limits);
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task` to run on a pool thread. The task must not throw (an escaping error terminates the process,
  // as for a thread); use Submit to get errors back. Throws InvalidOperationError once the pool is being
  // destroyed. Thread-safe.
  void Post(std::function<void()> task);

  // Queues `fn` and returns a future of its result or error. Thread-safe.
  template <class F>
  auto Submit(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto future = task->get_future();
    Post([task] { (*task)(); });
    return future;
  }

  // Threads currently alive (busy or idle). Thread-safe.
  std::size_t ThreadCount() const;

  // The most threads this pool starts. Thread-safe.
  std::size_t MaxThreads() const noexcept { return maxThreads_; }

private:
  void WorkerLoop();
  void SpawnLocked();
  void ReapExitedLocked(std::vector<std::thread>& out);

  std::size_t maxThreads_;
  std::size_t keepThreads_;
  std::chrono::milliseconds idleTimeout_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> exited_;  // threads that left their loop and wait to be joined
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quorb
