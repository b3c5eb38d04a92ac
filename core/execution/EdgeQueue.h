// The bounded FIFO queue of messages one connection carries during a run.
#pragma once

#include "core/abstractions/Message.h"

#include <cstdint>
#include <functional>
#include <list>
#include <optional>

namespace quorb {

// One per connection. Consumers take the first message of the correlation they launch, so messages of other
// correlations keep their places. Touched only by the scheduler loop; no lock.
class EdgeQueue {
public:
  using Predicate = std::function<bool(const Message&)>;

  // `capacity` > 0 and `maxBurst` <= capacity are checked by whoever builds the queues. Scheduler loop only.
  EdgeQueue(std::int32_t id, std::int32_t capacity, std::int32_t maxBurst)
      : id_(id), capacity_(capacity), maxBurst_(maxBurst) {}

  // The connection's EdgeId number. Thread-safe.
  std::int32_t Id() const noexcept { return id_; }
  // The most messages the queue holds. Thread-safe.
  std::int32_t Capacity() const noexcept { return capacity_; }
  // The most messages one activation of the producer may emit on the source port. Thread-safe.
  std::int32_t MaxBurst() const noexcept { return maxBurst_; }
  // Capacity minus the messages held. Scheduler loop only.
  std::int32_t FreeSlots() const noexcept { return capacity_ - static_cast<std::int32_t>(messages_.size()); }
  // Messages held. Scheduler loop only.
  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(messages_.size()); }

  // Appends at the tail; a full queue throws InvalidOperationError "Edge <id> is full (capacity <capacity>); the
  // owner must check FreeSlots before enqueue." and stays unchanged. Scheduler loop only.
  void Enqueue(Message message);

  // Removes and returns the first message from the head for which `matches` holds; none leaves the queue
  // unchanged. Scheduler loop only.
  std::optional<Message> TryDequeueMatching(const Predicate& matches);

  // The first matching message, not removed; null when there is none. Scheduler loop only.
  const Message* PeekMatching(const Predicate& matches) const;

  // The messages, oldest first. Scheduler loop only.
  const std::list<Message>& Messages() const noexcept { return messages_; }

private:
  std::int32_t id_;
  std::int32_t capacity_;
  std::int32_t maxBurst_;
  std::list<Message> messages_;
};

}  // namespace quorb
