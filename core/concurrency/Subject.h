// A multicast subject: publishers call every current subscriber synchronously, never under a lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace quorb {

namespace detail {

// The type-erased state shared by a subject and its subscriptions.
class SubjectCore {
public:
  struct Slot {
    std::function<void(const void*)> callback;
    // Written under the core's mutex; read under it too, except by a batch delivery that holds the slot running.
    std::atomic<bool> active{true};
    int running = 0;  // deliveries in progress, guarded by the core's mutex
  };

  std::shared_ptr<Slot> Add(std::function<void(const void*)> callback);
  void Remove(const std::shared_ptr<Slot>& slot);
  void Publish(const void* value);
  // The `count` values at `first`, `stride` bytes apart, as one publication.
  void PublishAll(const void* first, std::size_t count, std::size_t stride);
  void Dispose();
  std::size_t Count() const;

private:
  void WaitIdleLocked(std::unique_lock<std::mutex>& lock, const Slot& slot);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<Slot>> slots_;
  bool disposed_ = false;
};

}  // namespace detail

// The token of one subscription. Unsubscribes when destroyed; may outlive its subject safely.
class Subscription {
public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::SubjectCore> core, std::shared_ptr<detail::SubjectCore::Slot> slot)
      : core_(std::move(core)), slot_(std::move(slot)) {}
  ~Subscription() { Unsubscribe(); }

  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Unsubscribe();
      core_ = std::move(other.core_);
      slot_ = std::move(other.slot_);
    }
    return *this;
  }

  // Ends the subscription. When it returns, the callback is not running on another thread and is never called
  // again; called from inside the callback itself, it returns at once and that delivery simply finishes.
  // Idempotent. Thread-safe.
  void Unsubscribe() {
    auto slot = std::move(slot_);
    if (!slot) return;
    if (auto core = core_.lock()) core->Remove(slot);
    core_.reset();
  }

private:
  std::weak_ptr<detail::SubjectCore> core_;
  std::shared_ptr<detail::SubjectCore::Slot> slot_;
};

// A multicast subject of T without replay: a subscriber sees only values published after it subscribed.
// Publish calls every current subscriber in subscription order on the publishing thread, taking no lock while a
// subscriber runs, so subscribers may subscribe, unsubscribe or publish from inside their callback. An error a
// subscriber raises ends that Publish call (later subscribers miss the value) and propagates to the publisher.
// Concurrent publishers are not serialized against each other.
template <class T>
class Subject {
public:
  Subject() : core_(std::make_shared<detail::SubjectCore>()) {}
  ~Subject() { core_->Dispose(); }

  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  // Registers `callback` for every later value until the returned token is dropped or unsubscribed. After
  // Dispose the callback is never called. Thread-safe.
  [[nodiscard]] Subscription Subscribe(std::function<void(const T&)> callback) {
    auto slot = core_->Add([callback = std::move(callback)](const void* value) {
      callback(*static_cast<const T*>(value));
    });
    return Subscription(core_, std::move(slot));
  }

  // Calls every current subscriber with `value`. Does nothing after Dispose. Thread-safe.
  void Publish(const T& value) { core_->Publish(&value); }

  // Publishes `values` in order as one publication, for the cost of about one: the subscribers current when it
  // starts get every value (each value reaches them all, in subscription order, before the next value); one
  // that unsubscribes meanwhile gets no further value, and its Unsubscribe on another thread returns once the
  // publication is over. An error a subscriber raises ends the call: later subscribers miss that value, nobody
  // gets the values after it, and the error propagates. Thread-safe.
  void PublishAll(std::span<const T> values) { core_->PublishAll(values.data(), values.size(), sizeof(T)); }

  // Releases every subscriber: waits for deliveries running on other threads, and no later value reaches
  // anyone. Idempotent. Thread-safe.
  void Dispose() { core_->Dispose(); }

  // Current subscribers. Thread-safe.
  std::size_t SubscriberCount() const { return core_->Count(); }

private:
  std::shared_ptr<detail::SubjectCore> core_;
};

}  // namespace quorb
