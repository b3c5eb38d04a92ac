// The bounded FIFO queue of messages one connection carries during a run.
#pragma once

#include "core/abstractions/Message.h"

#include <cstdint>
#include <cstddef>
#include <utility>
#include <vector>
#include <optional>
#include <span>

namespace quorb {

// One per connection. Consumers take the first message of the correlation they launch, so messages of other
// correlations keep their places. Touched only by the scheduler loop; no lock.
class EdgeQueue {
public:

  // `capacity` > 0 and `maxBurst` <= capacity are checked by whoever builds the queues. Scheduler loop only.
  EdgeQueue(std::int32_t id, std::int32_t capacity, std::int32_t maxBurst)
      : id_(id), capacity_(capacity), maxBurst_(maxBurst) {}

  // The connection's EdgeId number. Thread-safe.
  std::int32_t Id() const noexcept { return id_; }
  // The most messages the queue holds in normal flow: the connection's capacity. Thread-safe.
  std::int32_t Capacity() const noexcept { return capacity_; }
  // Messages the queue may hold beyond Capacity: the scheduler grows it only to break a stall, and it stays for
  // the rest of the run. Scheduler loop only.
  std::int32_t Allowance() const noexcept { return allowance_; }
  // The most messages the queue holds now: Capacity plus Allowance. Scheduler loop only.
  std::int32_t Limit() const noexcept { return capacity_ + allowance_; }
  // Lets the queue hold one message more for the rest of the run. Scheduler loop only.
  void Grow() noexcept { ++allowance_; }
  // The most messages one activation of the producer may emit on the source port. Thread-safe.
  std::int32_t MaxBurst() const noexcept { return maxBurst_; }
  // Limit minus the messages held. Scheduler loop only.
  std::int32_t FreeSlots() const noexcept { return Limit() - Count(); }
  // Messages held. Scheduler loop only.
  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(messages_.size() - head_); }
  // Appends at the tail; a full queue (one holding Limit messages) throws InvalidOperationError "Edge <id> is full
  // (capacity <Limit>); the owner must check FreeSlots before enqueue." and stays unchanged. Scheduler loop only.
  void Enqueue(Message message);
  // Removes and returns the first message from the head for which `matches` holds; none leaves the queue
  // unchanged. Scheduler loop only.
  template <class Matches>
  std::optional<Message> TryDequeueMatching(const Matches& matches) {
    for (std::size_t i = head_; i < messages_.size(); ++i) {
      if (!matches(std::as_const(messages_[i]))) continue;
      std::optional<Message> taken(std::move(messages_[i]));
      Remove(i);
      return taken;
    }
    return std::nullopt;
  }
  // The first matching message, not removed; null when there is none. Scheduler loop only.
  template <class Matches>
  const Message* PeekMatching(const Matches& matches) const {
    for (std::size_t i = head_; i < messages_.size(); ++i) {
      if (matches(messages_[i])) return &messages_[i];
    }
    return nullptr;
  }
  // The messages, oldest first; valid until the queue changes. Scheduler loop only.
  std::span<const Message> Messages() const noexcept { return {messages_.data() + head_, messages_.size() - head_}; }

  // From now on the queue also counts its messages into `counter` (its current ones added at once), which
  // stays valid while the queue lives: one counter over several queues tells whether any of them holds one.
  void CountInto(std::int64_t* counter) noexcept {
    counted_ = counter;
    *counted_ += Count();
  }

private:
  // Drops the (moved-from) message at `index`, keeping the order of the rest.
  void Remove(std::size_t index);

  std::int32_t id_;
  std::int32_t capacity_;
  std::int32_t allowance_ = 0;
  std::int32_t maxBurst_;
  // The messages from head_ on, oldest first. Taking the oldest only advances head_; the storage is kept and
  // compacted now and then, so a queue in steady use allocates nothing.
  std::vector<Message> messages_;
  std::size_t head_ = 0;
  std::int64_t* counted_ = nullptr;
};

}  // namespace quorb
