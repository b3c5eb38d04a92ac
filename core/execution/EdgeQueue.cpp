// The connection queue.
#include "core/execution/EdgeQueue.h"

#include "core/common/Error.h"

#include <string>

namespace quorb {

void EdgeQueue::Enqueue(Message message) {
  if (Count() >= Limit()) {
    throw InvalidOperationError("Edge " + std::to_string(id_) + " is full (capacity " + std::to_string(Limit()) +
                                "); the owner must check FreeSlots before enqueue.");
  }
  messages_.push_back(std::move(message));
  if (counted_ != nullptr) ++*counted_;
}

// The index counts from the start of the storage, not from head_, and must name a message still
// held.
void EdgeQueue::Remove(std::size_t index) {
  if (counted_ != nullptr) --*counted_;
  if (index == head_) {
    ++head_;
  } else {
    messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (head_ == messages_.size()) {
    messages_.clear();
    head_ = 0;
  } else if (head_ >= 32 && head_ * 2 >= messages_.size()) {
    // Compacting only once at least half the storage is spent keeps the moves rare: head_ at 32 of
    // 64 compacts, while 32 of 100 waits until 50.
    messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

}  // namespace quorb
