// The connection queue.
#include "core/execution/EdgeQueue.h"

#include "core/common/Error.h"

#include <string>

namespace quorb {

void EdgeQueue::Enqueue(Message message) {
  if (static_cast<std::int64_t>(messages_.size()) >= capacity_) {
    throw InvalidOperationError("Edge " + std::to_string(id_) + " is full (capacity " + std::to_string(capacity_) +
                                "); the owner must check FreeSlots before enqueue.");
  }
  messages_.push_back(std::move(message));
}

std::optional<Message> EdgeQueue::TryDequeueMatching(const Predicate& matches) {
  for (auto it = messages_.begin(); it != messages_.end(); ++it) {
    if (matches(*it)) {
      std::optional<Message> taken(std::move(*it));
      messages_.erase(it);
      return taken;
    }
  }
  return std::nullopt;
}

const Message* EdgeQueue::PeekMatching(const Predicate& matches) const {
  for (const auto& message : messages_) {
    if (matches(message)) return &message;
  }
  return nullptr;
}

}  // namespace quorb
