// The growing worker pool.
#include "core/concurrency/WorkerPool.h"

#include "core/common/Error.h"

#include <algorithm>

namespace quorb {

namespace {

std::size_t HardwareThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 4 : n;
}

}  // namespace

WorkerPool::WorkerPool() : WorkerPool(Limits{}) {}

WorkerPool::WorkerPool(Limits limits)
    : maxThreads_(limits.maxThreads != 0 ? limits.maxThreads : std::max<std::size_t>(64, 8 * HardwareThreads())),
      keepThreads_(std::min(maxThreads_, limits.keepThreads != 0 ? limits.keepThreads : HardwareThreads())),
      idleTimeout_(limits.idleTimeout) {}

WorkerPool::~WorkerPool() {
  std::unordered_map<std::thread::id, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Workers drain the queue before they leave, so every queued task runs. Joining outside the lock lets them
  // finish; a worker never spawns another once stopping is set.
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard lock(mutex_);
      if (threads_.empty()) break;
      for (auto& [id, thread] : threads_) batch.push_back(std::move(thread));
      threads_.clear();
      exited_.clear();
    }
    for (auto& thread : batch) thread.join();
  }
}

void WorkerPool::Post(std::function<void()> task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw InvalidOperationError("The worker pool is shutting down.");
    queue_.push_back(std::move(task));
    ReapExitedLocked(finished);
    // Idle threads that are already woken for earlier tasks cannot take this one.
    if (queue_.size() > idle_ && threads_.size() < maxThreads_) SpawnLocked();
  }
  wake_.notify_one();
  for (auto& thread : finished) thread.join();
}

std::size_t WorkerPool::ThreadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - exited_.size();
}

void WorkerPool::SpawnLocked() {
  // The new thread blocks on the mutex until its handle is stored.
  std::thread thread([this] { WorkerLoop(); });
  const auto id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

void WorkerPool::ReapExitedLocked(std::vector<std::thread>& out) {
  for (const auto& id : exited_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  exited_.clear();
}

void WorkerPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = wake_.wait_for(lock, idleTimeout_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke && threads_.size() - exited_.size() > keepThreads_) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // An error escaping a posted task terminates, exactly as it would on a plain thread.
    [&task]() noexcept { task(); }();
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
  // Leaving: the handle is joined by a later Post or by the destructor. Only the id is recorded here, and nothing
  // of the pool is touched after the lock is released.
  exited_.push_back(std::this_thread::get_id());
}

}  // namespace quorb
