// The UI-thread poster: queues work to run on the UI thread after the current event.
#pragma once

#include <QObject>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorb {

// Hands work to the UI thread. Engine events arrive on pool threads; whatever they cause in view models is
// posted here. Posted work runs in posting order, each item after the event being handled, through
// RunGuarded: an error it raises is logged and goes no further.
class IUiDispatcher {
public:
  virtual ~IUiDispatcher() = default;

  // Queues `work` for the UI thread, also when called on the UI thread itself (it never runs inline).
  // Thread-safe.
  virtual void Post(std::function<void()> work) = 0;

  // True on the UI thread. Thread-safe.
  virtual bool IsUiThread() const = 0;
};

namespace detail {

// The receiver of the dispatcher's wake-ups on the UI thread. The work itself waits in a queue of our own
// under our own mutex rather than inside the toolkit's events, so the hand-over from the posting thread is
// one a thread checker can see.
class UiWorkQueue final : public QObject {
  Q_OBJECT

public:
  void Push(std::function<void()> work);
  Q_INVOKABLE void Drain();

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool wakeQueued_ = false;
};

}  // namespace detail

// The dispatcher over the toolkit's event loop of the thread that constructs it (the UI thread: construct it
// there, in the composition root). Work left queued when it is destroyed is dropped without running; destroy
// it only once no other thread posts any more.
class QtUiDispatcher final : public IUiDispatcher {
public:
  QtUiDispatcher();
  ~QtUiDispatcher() override;

  void Post(std::function<void()> work) override;
  bool IsUiThread() const override { return QThread::currentThread() == thread_; }

private:
  std::unique_ptr<detail::UiWorkQueue> queue_;  // lives on the UI thread
  QThread* thread_;
};

}  // namespace quorb
