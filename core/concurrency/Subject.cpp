// The shared core of multicast subjects: subscriber slots and lock-free-while-calling delivery.
#include "core/concurrency/Subject.h"

#include <algorithm>

namespace quorb::detail {

namespace {

// The slots this thread is delivering to right now (nested when a callback publishes), so that unsubscribing
// from inside a callback does not wait for itself.
thread_local std::vector<const SubjectCore::Slot*> tDelivering;

int DeliveriesOnThisThread(const SubjectCore::Slot& slot) {
  return static_cast<int>(std::count(tDelivering.begin(), tDelivering.end(), &slot));
}

}  // namespace

std::shared_ptr<SubjectCore::Slot> SubjectCore::Add(std::function<void(const void*)> callback) {
  auto slot = std::make_shared<Slot>();
  slot->callback = std::move(callback);
  std::lock_guard lock(mutex_);
  if (disposed_) {
    slot->active = false;
    return slot;
  }
  slots_.push_back(slot);
  return slot;
}

void SubjectCore::Remove(const std::shared_ptr<Slot>& slot) {
  std::unique_lock lock(mutex_);
  slot->active = false;
  std::erase(slots_, slot);
  WaitIdleLocked(lock, *slot);
}

void SubjectCore::Publish(const void* value) {
  std::vector<std::shared_ptr<Slot>> snapshot;
  {
    std::lock_guard lock(mutex_);
    if (disposed_ || slots_.empty()) return;
    snapshot = slots_;
  }
  for (const auto& slot : snapshot) {
    {
      std::lock_guard lock(mutex_);
      if (!slot->active) continue;
      ++slot->running;
    }
    tDelivering.push_back(slot.get());
    struct Done {
      SubjectCore& core;
      Slot& slot;
      ~Done() {
        tDelivering.pop_back();
        std::lock_guard lock(core.mutex_);
        if (--slot.running == 0) core.idle_.notify_all();
      }
    } done{*this, *slot};
    slot->callback(value);
  }
}

void SubjectCore::PublishAll(const void* first, std::size_t count, std::size_t stride) {
  if (count == 0) return;
  // Every current subscriber is held running for the whole publication, so an Unsubscribe meanwhile waits for
  // its end; each value checks the slot is still active first.
  std::vector<std::shared_ptr<Slot>> snapshot;
  {
    std::lock_guard lock(mutex_);
    if (disposed_ || slots_.empty()) return;
    snapshot.reserve(slots_.size());
    for (const auto& slot : slots_) {
      if (!slot->active) continue;
      ++slot->running;
      snapshot.push_back(slot);
    }
  }
  struct Done {
    SubjectCore& core;
    const std::vector<std::shared_ptr<Slot>>& slots;
    std::size_t delivering = 0;
    ~Done() {
      tDelivering.resize(tDelivering.size() - delivering);
      std::lock_guard lock(core.mutex_);
      bool idle = false;
      for (const auto& slot : slots) idle = --slot->running == 0 || idle;
      if (idle) core.idle_.notify_all();
    }
  } done{*this, snapshot};
  for (const auto& slot : snapshot) {
    tDelivering.push_back(slot.get());
    ++done.delivering;
  }
  const auto* value = static_cast<const unsigned char*>(first);
  for (std::size_t i = 0; i < count; ++i, value += stride) {
    for (const auto& slot : snapshot) {
      if (slot->active.load(std::memory_order_acquire)) slot->callback(value);
    }
  }
}

void SubjectCore::Dispose() {
  std::unique_lock lock(mutex_);
  disposed_ = true;
  auto slots = std::move(slots_);
  slots_.clear();
  for (const auto& slot : slots) slot->active = false;
  for (const auto& slot : slots) WaitIdleLocked(lock, *slot);
}

std::size_t SubjectCore::Count() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

void SubjectCore::WaitIdleLocked(std::unique_lock<std::mutex>& lock, const Slot& slot) {
  const int own = DeliveriesOnThisThread(slot);
  idle_.wait(lock, [&] { return slot.running <= own; });
}

}  // namespace quorb::detail
