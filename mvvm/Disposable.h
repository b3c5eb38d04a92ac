// Disposable: an RAII handle that undoes a registration (a subscription, a handler, a timer) when dropped.
#pragma once

#include "core/concurrency/Subject.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorb {

// Runs its action once: on Dispose or when destroyed, whichever comes first. Move-only. An empty handle does
// nothing. The action must not throw.
class Disposable {
public:
  Disposable() = default;
  explicit Disposable(std::function<void()> dispose) : dispose_(std::move(dispose)) {}
  // Takes over a subject subscription; disposing ends it.
  Disposable(Subscription subscription)  // NOLINT(google-explicit-constructor): a subscription is a disposable
      : dispose_([s = std::make_shared<Subscription>(std::move(subscription))] { s->Unsubscribe(); }) {}
  ~Disposable() { Dispose(); }

  Disposable(const Disposable&) = delete;
  Disposable& operator=(const Disposable&) = delete;
  Disposable(Disposable&& other) noexcept : dispose_(std::exchange(other.dispose_, nullptr)) {}
  Disposable& operator=(Disposable&& other) noexcept {
    if (this != &other) {
      Dispose();
      dispose_ = std::exchange(other.dispose_, nullptr);
    }
    return *this;
  }

  // Runs the action unless it ran already. Idempotent. Thread-safe only as far as the action is.
  void Dispose() {
    if (auto dispose = std::exchange(dispose_, nullptr)) dispose();
  }

  // True until the action has run (false for an empty handle). Not thread-safe.
  explicit operator bool() const noexcept { return static_cast<bool>(dispose_); }

private:
  std::function<void()> dispose_;
};

// Several disposables dropped together, newest first: the registrations a view model or a view keeps for
// its lifetime. Not thread-safe.
class DisposableBag {
public:
  DisposableBag() = default;
  ~DisposableBag() { Dispose(); }
  DisposableBag(const DisposableBag&) = delete;
  DisposableBag& operator=(const DisposableBag&) = delete;

  // Keeps `item` until the bag is disposed. Not thread-safe.
  void Add(Disposable item) { items_.push_back(std::move(item)); }

  // Disposes every item, newest first, and empties the bag; the bag can be filled again. Not thread-safe.
  void Dispose() {
    while (!items_.empty()) {
      auto item = std::move(items_.back());
      items_.pop_back();
      item.Dispose();
    }
  }

  // True when the bag holds nothing. Not thread-safe.
  bool Empty() const noexcept { return items_.empty(); }

private:
  std::vector<Disposable> items_;
};

}  // namespace quorb
