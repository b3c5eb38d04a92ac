// An unbounded multi-writer, single-reader channel with completion.
#pragma once

#include "core/concurrency/Cancellation.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace quorb {

// An unbounded FIFO channel: any number of writers, one reader, and a completion that says no item will come any
// more. Writing never blocks; bounds are kept by whoever writes (the run's output budget, the scheduler's own
// accounting). Items written before Complete are all still read after it.
//
// The read side is meant for a single reader: WaitToRead followed by TryRead is only race-free when no other
// thread reads at the same time.
template <class T>
class Channel {
public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Appends `item`; returns false and drops it when the channel is already completed. Thread-safe.
  bool Write(T item) {
    // Notifying under the lock: once the reader has seen the item it may destroy the channel, so a writer
    // must not touch it after the lock is released.
    std::lock_guard lock(mutex_);
    if (completed_) return false;
    items_.push_back(std::move(item));
    size_.store(items_.size(), std::memory_order_release);
    ready_.notify_one();
    return true;
  }

  // Marks the channel completed: later writes are dropped, and readers see the end once it is empty.
  // Idempotent. Thread-safe.
  void Complete() {
    std::lock_guard lock(mutex_);
    completed_ = true;
    ready_.notify_all();
  }

  // Removes and returns the oldest item, or none when the channel is empty. Never blocks. Thread-safe.
  std::optional<T> TryRead() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    size_.store(items_.size(), std::memory_order_release);
    return item;
  }

  // Removes and returns every item now in the channel, oldest first. Never blocks. Thread-safe.
  std::vector<T> ReadAvailable() {
    std::vector<T> out;
    std::lock_guard lock(mutex_);
    out.reserve(items_.size());
    for (auto& item : items_) out.push_back(std::move(item));
    items_.clear();
    size_.store(0, std::memory_order_release);
    return out;
  }

  // Blocks until an item is available (true) or the channel is completed and empty (false). An available item
  // wins over a stop; otherwise a stop of `token` throws OperationCanceledError. Thread-safe.
  bool WaitToRead(const std::stop_token& token) {
    // The wake-up is registered before the lock is taken: a token that is already stopped runs it at once, and
    // its destruction (after the lock is gone) may wait for a concurrent run that needs the lock.
    std::stop_callback wake(token, [this] {
      std::lock_guard lock(mutex_);
      ready_.notify_all();
    });
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!items_.empty()) return true;
      if (completed_) return false;
      if (token.stop_requested()) throw OperationCanceledError();
      ready_.wait(lock);
    }
  }

  // Blocks until an item can be taken and returns it; none when the channel is completed and empty. A stop of
  // `token` before an item is available throws OperationCanceledError. Thread-safe.
  std::optional<T> Read(const std::stop_token& token) {
    std::stop_callback wake(token, [this] {
      std::lock_guard lock(mutex_);
      ready_.notify_all();
    });
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!items_.empty()) {
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        size_.store(items_.size(), std::memory_order_release);
        return item;
      }
      if (completed_) return std::nullopt;
      if (token.stop_requested()) throw OperationCanceledError();
      ready_.wait(lock);
    }
  }

  // Whether Complete was called. Thread-safe.
  bool IsCompleted() const {
    std::lock_guard lock(mutex_);
    return completed_;
  }

  // Whether an item is waiting, without taking the lock: a reader may poll it in a short spin before it
  // sleeps. An item written before the call is seen. Thread-safe.
  bool HasItems() const noexcept { return size_.load(std::memory_order_acquire) != 0; }

  // Items waiting now. Thread-safe.
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  std::atomic<std::size_t> size_{0};  // items_.size(), written under mutex_
  bool completed_ = false;
};

}  // namespace quorb
