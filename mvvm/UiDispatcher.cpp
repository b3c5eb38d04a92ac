// The UI-thread poster over the toolkit's event loop.
#include "mvvm/UiDispatcher.h"

#include "mvvm/Detached.h"

#include <QMetaObject>

#include <utility>

namespace quorb {

namespace detail {

void UiWorkQueue::Push(std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    wake = !std::exchange(wakeQueued_, true);
  }
  // By name, so the queued call carries nothing of ours; a queued call is dropped with its receiver.
  if (wake) QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void UiWorkQueue::Drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    wakeQueued_ = false;  // work posted by the batch itself runs after the next event
  }
  for (auto& work : batch) RunGuarded("UI work", work);
}

}  // namespace detail

QtUiDispatcher::QtUiDispatcher()
    : queue_(std::make_unique<detail::UiWorkQueue>()), thread_(QThread::currentThread()) {}

QtUiDispatcher::~QtUiDispatcher() = default;

void QtUiDispatcher::Post(std::function<void()> work) { queue_->Push(std::move(work)); }

}  // namespace quorb
