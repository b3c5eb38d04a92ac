// The streams of the view-model layer: IObservable, EventSubject (completes when disposed) and ObservableValue
// (notifies on change only, current value first).
#pragma once

#include "core/concurrency/Subject.h"
#include "mvvm/Disposable.h"
#include "mvvm/Unit.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace quorb {

// Something that can be watched. What a subscriber sees first is the type's contract: a value stream
// (ObservableValue, Computed, a command's CanExecute) calls back at once with its current value, an event
// stream (EventSubject) only with later events.
template <class T>
class IObservable {
public:
  virtual ~IObservable() = default;

  // Calls `onNext` as the stream's contract says until the returned handle is dropped. The handle may outlive
  // the stream.
  [[nodiscard]] virtual Disposable Subscribe(std::function<void(const T&)> onNext) const = 0;
};

// A multicast event stream that completes: Dispose tells every subscriber once through its completion
// callback, and no event reaches anyone afterwards; a subscriber that comes after Dispose is told at once.
// Publish calls the subscribers on the publishing thread, in subscription order, with no lock held.
// Events of the view models are published on the UI thread; Subscribe, Publish and Dispose are thread-safe.
template <class T>
class EventSubject final : public IObservable<T> {
public:
  EventSubject() = default;
  ~EventSubject() override { Dispose(); }
  EventSubject(const EventSubject&) = delete;
  EventSubject& operator=(const EventSubject&) = delete;

  // Calls `onNext` for every later event. Thread-safe.
  [[nodiscard]] Disposable Subscribe(std::function<void(const T&)> onNext) const override {
    return Subscribe(std::move(onNext), nullptr);
  }

  // Calls `onNext` for every later event and `onCompleted` (may be empty) once, when the subject is disposed;
  // at once when it is disposed already. Thread-safe.
  [[nodiscard]] Disposable Subscribe(std::function<void(const T&)> onNext, std::function<void()> onCompleted) const {
    Subscription next;
    Subscription done;
    bool subscribed = false;
    {
      // Held so that a Dispose on another thread either sees this subscriber or happened before it.
      std::lock_guard lock(mutex_);
      if (!completed_.load()) {
        next = events_.Subscribe(std::move(onNext));
        if (onCompleted) done = completions_.Subscribe([onCompleted](const Unit&) { onCompleted(); });
        subscribed = true;
      }
    }
    if (!subscribed) {
      if (onCompleted) onCompleted();
      return {};
    }
    auto tokens = std::make_shared<std::pair<Subscription, Subscription>>(std::move(next), std::move(done));
    return Disposable([tokens] {
      tokens->first.Unsubscribe();
      tokens->second.Unsubscribe();
    });
  }

  // Sends `value` to every current subscriber; does nothing once disposed. An error a subscriber raises
  // propagates to the caller. Thread-safe.
  void Publish(const T& value) {
    if (!completed_.load()) events_.Publish(value);
  }

  // Completes the stream: every subscriber's completion callback runs once, then all are released.
  // Idempotent. Thread-safe.
  void Dispose() {
    {
      std::lock_guard lock(mutex_);
      if (completed_.exchange(true)) return;
    }
    events_.Dispose();
    completions_.Publish(Unit{});
    completions_.Dispose();
  }

  // True once disposed. Thread-safe.
  bool IsCompleted() const noexcept { return completed_.load(); }

private:
  mutable Subject<T> events_;
  mutable Subject<Unit> completions_;
  mutable std::mutex mutex_;  // orders Subscribe against Dispose; never held while calling out
  std::atomic<bool> completed_{false};
};

// A value that announces its changes: Set with an equal value raises nothing. Subscribe calls back at once with
// the current value, then with every new value, so it serves directly as a command's enabling condition.
// UI thread only (disposing a handle is thread-safe).
template <class T>
class ObservableValue final : public IObservable<T> {
public:
  ObservableValue() : value_() {}
  explicit ObservableValue(T initial) : value_(std::move(initial)) {}
  ObservableValue(const ObservableValue&) = delete;
  ObservableValue& operator=(const ObservableValue&) = delete;

  // The current value. UI thread only.
  const T& Get() const noexcept { return value_; }

  // Stores `value` and calls every subscriber with it when it differs from the current value. Returns whether
  // it changed. UI thread only.
  bool Set(T value) {
    if (value == value_) return false;
    value_ = std::move(value);
    // Subscribers may set the value again while this one is delivered; each gets this value, not a later one.
    const T delivered = value_;
    changes_.Publish(delivered);
    return true;
  }

  // Calls `onNext` with the current value now and with every later change. UI thread only.
  [[nodiscard]] Disposable Subscribe(std::function<void(const T&)> onNext) const override {
    onNext(value_);
    return Disposable(changes_.Subscribe(std::move(onNext)));
  }

  // Calls `onChange` with every later change only. UI thread only.
  [[nodiscard]] Disposable SubscribeChanges(std::function<void(const T&)> onChange) const {
    return Disposable(changes_.Subscribe(std::move(onChange)));
  }

private:
  T value_;
  mutable Subject<T> changes_;
};

// A value computed from others: recomputed whenever one of the sources it depends on announces something,
// announced (to Subscribe, current value first) only when the result changes. UI thread only.
template <class T>
class Computed final : public IObservable<T> {
public:
  explicit Computed(std::function<T()> compute) : compute_(std::move(compute)), value_(compute_()) {}
  Computed(const Computed&) = delete;
  Computed& operator=(const Computed&) = delete;

  // Recomputes whenever `source` announces a value. Returns *this for chaining. UI thread only.
  template <class U>
  Computed& DependsOn(const IObservable<U>& source) {
    sources_.Add(source.Subscribe([this](const U&) { Refresh(); }));
    return *this;
  }

  // Recomputes whenever `source` is announced through `subscribe`, a function that registers a callback
  // (for sources that are not streams, such as a view model's property notifications). UI thread only.
  Computed& DependsOn(const std::function<Disposable(std::function<void()>)>& subscribe) {
    sources_.Add(subscribe([this] { Refresh(); }));
    return *this;
  }

  // Recomputes now. UI thread only.
  void Refresh() { value_.Set(compute_()); }

  // The current value. UI thread only.
  const T& Get() const noexcept { return value_.Get(); }

  // Calls `onNext` with the current value now and with every later change. UI thread only.
  [[nodiscard]] Disposable Subscribe(std::function<void(const T&)> onNext) const override {
    return value_.Subscribe(std::move(onNext));
  }

private:
  std::function<T()> compute_;
  ObservableValue<T> value_;
  DisposableBag sources_;  // declared last: released first, before the value they refresh
};

}  // namespace quorb
