// An unbounded multi-writer, single-reader queue whose writes take no lock.
#pragma once

#include "core/concurrency/Cancellation.h"

#include <atomic>
#include <cstdint>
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
    if (completed_.load(std::memory_order_acquire)) return false;
    Node* node = new Node;
    node->value.emplace(std::move(item));
    Node* previous = back_.exchange(node, std::memory_order_seq_cst);
    previous->next.store(node, std::memory_order_release);
    if (sleeping_.load(std::memory_order_seq_cst)) Wake();
    return true;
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
    std::stop_callback wake(token, [this] { Wake(); });
    for (;;) {
      const std::uint32_t seen = epoch_.load(std::memory_order_acquire);
      sleeping_.store(true, std::memory_order_seq_cst);
      if (HasItems()) break;
      if (completed_.load(std::memory_order_seq_cst)) {
        sleeping_.store(false, std::memory_order_relaxed);
        return false;
      }
      if (token.stop_requested()) {
        sleeping_.store(false, std::memory_order_relaxed);
        throw OperationCanceledError();
      }
      epoch_.wait(seen, std::memory_order_acquire);
    }
    sleeping_.store(false, std::memory_order_relaxed);
    return true;
  }

private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    std::optional<T> value;
  };

  void Wake() {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    epoch_.notify_all();
  }

  // Writers exchange the newest node; the reader owns the oldest, an emptied node whose successor is the next
  // item. Kept on separate cache lines so writers and the reader do not share one.
  alignas(64) std::atomic<Node*> back_;
  alignas(64) Node* front_;
  alignas(64) std::atomic<bool> sleeping_{false};
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<bool> completed_{false};
};

}  // namespace quorb
