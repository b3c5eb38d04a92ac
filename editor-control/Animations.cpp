// Linear, cancellable property animations on QVariantAnimation.
#include "editor-control/Animations.h"

#include "editor-control/Errors.h"

#include <QPointF>
#include <QVariantAnimation>

#include <climits>
#include <cmath>

namespace quorb::canvas {
namespace {

// Runs property animations as child objects of the animated element that delete themselves when
// done. A start function checks the duration, connects value changes to the property's setter and
// launches the task. A natural end and a stop through the token both lead to Finish, which takes
// effect once, guarded by done_. A stop requested on another thread is first passed to the task's
// own thread.
int DurationMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) {
    throw ArgumentError("The animation duration must be a finite, non-negative number of seconds.", "duration");
  }
  const double ms = std::round(seconds * 1000.0);
  // Converting a double beyond the range of int is undefined, so long durations are capped at
  // INT_MAX milliseconds, about 24.8 days. Within range, 1.2346 seconds becomes 1235.
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

AnimationTask::AnimationTask(QObject& owner, std::stop_token token)
    : QObject(&owner), animation_(new QVariantAnimation(this)), token_(std::move(token)) {
  animation_->setEasingCurve(QEasingCurve::Linear);
  connect(animation_, &QVariantAnimation::finished, this, &AnimationTask::Finish);
}

AnimationTask::~AnimationTask() {
  // Waits for a stop callback running on another thread, so none can reach a half-destroyed task.
  onStop_.reset();
}

void AnimationTask::Launch() {
  if (token_.stop_requested()) {
    Cancel();
    return;
  }
  onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(token_, std::function<void()>([this] {
    // Runs on the stopping thread; the task itself is only touched on its own thread.
    QMetaObject::invokeMethod(this, [this] { Cancel(); }, Qt::AutoConnection);
  }));
  // If the stop came after the first check, constructing the stop callback ran it at once on this
  // thread, and the task is already finished and due for deletion.
  if (!done_) {
    animation_->start();
  }
}

void AnimationTask::Cancel() {
  if (done_) {
    return;
  }
  // Set before stop(), so that Finish sees the cancellation even if stop() itself emits finished.
  // The explicit call below then does nothing.
  canceled_ = true;
  animation_->stop();  // leaves the property at its last value
  Finish();
}

void AnimationTask::Finish() {
  if (done_) {
    return;
  }
  // Set before the callbacks run, so that a cancellation from inside one of them returns at once.
  done_ = true;
  if (!canceled_ && applyEnd_) {
    applyEnd_();  // a zero-length animation reports no value of its own
  }
  // The token is asked again because a stop from another thread may have been requested while its
  // queued Cancel has not run yet.
  if (!canceled_ && !token_.stop_requested() && completed_) {
    completed_();
  }
  emit Done();
  // Finish can run inside the animation's own finished signal, so deleting the task immediately
  // would destroy the emitter during its call.
  deleteLater();
}

QPointer<AnimationTask> DependencyObjectExtensions::StartAnimation(QObject& element,
                                                                   AnimatedProperty<Point> property, Point target,
                                                                   double seconds, std::stop_token token,
                                                                   std::function<void(QObject* sender)> completed) {
  const int duration = DurationMilliseconds(seconds);
  auto* task = new AnimationTask(element, token);  // owned by `element` until it deletes itself
  QVariantAnimation& animation = *task->animation_;
  const Point from = property.Get();
  animation.setStartValue(QPointF(from.X, from.Y));
  animation.setEndValue(QPointF(target.X, target.Y));
  animation.setDuration(duration);
  QObject::connect(&animation, &QVariantAnimation::valueChanged, task, [set = property.Set](const QVariant& value) {
    const QPointF p = value.toPointF();
    set(Point{p.x(), p.y()});
  });
  task->applyEnd_ = [set = property.Set, target] { set(target); };
  if (completed) {
    // The plain pointer is enough because the task is a child of the element and is destroyed with
    // it.
    QObject* sender = &element;
    task->completed_ = [completed = std::move(completed), sender] { completed(sender); };
  }
  // Becomes null once the task is deleted, so the caller can keep it past the end.
  QPointer<AnimationTask> handle(task);
  task->Launch();
  return handle;
}

QPointer<AnimationTask> DependencyObjectExtensions::StartLoopingAnimation(QObject& element,
                                                                          AnimatedProperty<double> property,
                                                                          double target, double seconds,
                                                                          std::stop_token token) {
  const int duration = DurationMilliseconds(seconds);
  auto* task = new AnimationTask(element, token);
  QVariantAnimation& animation = *task->animation_;
  animation.setStartValue(property.Get());
  animation.setEndValue(target);
  animation.setDuration(duration);
  // A count of -1 repeats without end, so no end value or completion callback is set.
  animation.setLoopCount(-1);
  QObject::connect(&animation, &QVariantAnimation::valueChanged, task,
                   [set = property.Set](const QVariant& value) { set(value.toDouble()); });
  QPointer<AnimationTask> handle(task);
  task->Launch();
  return handle;
}

}  // namespace quorb::canvas
