// An unbounded multi-writer, single-reader queue whose writes take no lock.
#pragma once

#include "core/concurrency/Cancellation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace quorb {

// The queue a loop thread waits on while many threads report to it. A write links one node with a single
// exchange and wakes the reader only when it sleeps, so a reader that polls (HasItems) between bursts costs its
// writers no lock and no system call.
//
// Unlike Channel, a writer touches the queue after its item is visible: the queue must outlive every writer's
// call (keep it in state the writers share ownership of). Complete refuses later writes; an item whose write
// raced with Complete may stay in the queue until it is destroyed, which destroys it.
//
// The reader's side may pass from thread to thread when the threads hand it over with an acquire and a release
// (a lock, say); "reader only" calls are then those of the thread holding it. HasUnreadItems, WakeReader and
// Park may be called by any thread at any time.
template <class T>
class InboxQueue {
public:
  InboxQueue() : back_(new Node), front_(back_.load(std::memory_order_relaxed)) {}
  InboxQueue(const InboxQueue&) = delete;
  InboxQueue& operator=(const InboxQueue&) = delete;
  ~InboxQueue() {
    Node* node = front_;
    while (node != nullptr) {
      Node* next = node->next.load(std::memory_order_acquire);
      delete node;
      node = next;
    }
  }

  // Appends `item`; returns false and drops it when the queue is completed. Thread-safe.
  bool Write(T item) {
    if (!WriteQuietly(std::move(item))) return false;
    WakeReader();
    return true;
  }
  // Appends `item` like Write without waking a sleeping reader: for a writer that then sees to the item being
  // read itself. Thread-safe.
  bool WriteQuietly(T item) {
    if (completed_.load(std::memory_order_acquire)) return false;
    Node* node = new Node;
    node->value.emplace(std::move(item));
    Node* previous = back_.exchange(node, std::memory_order_seq_cst);
    previous->next.store(node, std::memory_order_release);
    return true;
  }
  // Wakes the reader if it sleeps (in WaitToRead or Park). Thread-safe.
  void WakeReader() {
    if (sleeping_.load(std::memory_order_seq_cst)) Wake();
  }
  // Whether an item was written after the reader last read (it may still be linking in). Thread-safe; exact
  // when no reader reads meanwhile, and otherwise that reader sees the items this call misses.
  bool HasUnreadItems() const noexcept {
    return back_.load(std::memory_order_seq_cst) != readUpTo_.load(std::memory_order_seq_cst);
  }

  // Marks the queue completed: later writes are refused, and WaitToRead reports the end once the queue is
  // empty. Idempotent. Thread-safe.
  void Complete() {
    completed_.store(true, std::memory_order_seq_cst);
    Wake();
  }

  // Whether an item was written and not yet read (it may still be linking in). Reader only.
  bool HasItems() const noexcept {
    return front_->next.load(std::memory_order_acquire) != nullptr ||
           back_.load(std::memory_order_seq_cst) != front_;
  }

  // Whether an item is linked in and ready to read: a cheaper poll than HasItems (one cache line, which only a
  // writer that links in changes), blind to a write that is still linking in. Reader only.
  bool HasLinkedItems() const noexcept { return front_->next.load(std::memory_order_acquire) != nullptr; }

  // Moves every item linked in now to the end of `out`, oldest first. Never blocks. Reader only.
  void ReadAvailable(std::vector<T>& out) {
    for (;;) {
      Node* next = front_->next.load(std::memory_order_acquire);
      if (next == nullptr) return;
      out.push_back(std::move(*next->value));
      next->value.reset();
      delete front_;
      front_ = next;
      readUpTo_.store(front_, std::memory_order_seq_cst);
    }
  }

  // Every item linked in now, oldest first. Reader only.
  std::vector<T> ReadAvailable() {
    std::vector<T> out;
    ReadAvailable(out);
    return out;
  }

  // Blocks until an item is waiting (true) or the queue is completed and empty (false). A waiting item wins over
  // a stop; otherwise a stop of `token` throws OperationCanceledError. Reader only.
  bool WaitToRead(const std::stop_token& token) {
    if (HasItems()) return true;
    Park(token, std::chrono::steady_clock::time_point::max(),
         [this] { return HasItems() || completed_.load(std::memory_order_seq_cst); });
    if (HasItems()) return true;
    if (completed_.load(std::memory_order_seq_cst)) return false;
    throw OperationCanceledError();
  }
  // Sleeps until `ready()` holds, `token` is stopped or `deadline` passes, as the reader's thread would sleep
  // while another thread holds the reader's side: a write or WakeReader after `ready()` turned false wakes it to
  // ask again. `ready` is called on the sleeping thread; while another thread holds the reader's side it may
  // use only what any thread may (HasUnreadItems). Any thread, one at a time.
  template <class Ready>
  void Park(const std::stop_token& token, std::chrono::steady_clock::time_point deadline, Ready&& ready) {
    std::stop_callback wake(token, [this] { Wake(); });
    std::unique_lock lock(sleepMutex_);
    for (;;) {
      const std::uint64_t seen = epoch_;
      sleeping_.store(true, std::memory_order_seq_cst);
      if (ready() || token.stop_requested()) break;
      const auto moved = [&] { return epoch_ != seen; };
      if (deadline == std::chrono::steady_clock::time_point::max()) {
        wakeUp_.wait(lock, moved);
      } else if (!wakeUp_.wait_until(lock, deadline, moved)) {
        break;
      }
    }
    sleeping_.store(false, std::memory_order_relaxed);
  }

private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    std::optional<T> value;
  };

  void Wake() {
    {
      std::lock_guard lock(sleepMutex_);
      ++epoch_;
    }
    wakeUp_.notify_all();
  }

  // Writers exchange the newest node; the reader owns the oldest, an emptied node whose successor is the next
  // item. Kept on separate cache lines so writers and the reader do not share one.
  alignas(64) std::atomic<Node*> back_;
  alignas(64) Node* front_;
  // front_ as the reader last left it, for threads that do not hold the reader's side.
  alignas(64) std::atomic<Node*> readUpTo_{front_};
  alignas(64) std::atomic<bool> sleeping_{false};
  std::atomic<bool> completed_{false};
  // A sleeper waits on wakeUp_ for epoch_ to move; both under sleepMutex_, which only sleepers and wakers take.
  std::mutex sleepMutex_;
  std::condition_variable wakeUp_;
  std::uint64_t epoch_ = 0;
};

}  // namespace quorb
