// Linear property animations on the UI thread: a one-shot point animation with a completion callback and a
// looping number animation, both cancelled through a stop token.
#pragma once

#include "editor-control/Geometry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <stop_token>

class QVariantAnimation;

namespace quorb::canvas {

// How an animation reads and writes the property it runs.
template <class T>
struct AnimatedProperty {
  std::function<T()> Get;
  std::function<void(T)> Set;
};

// One running animation. It belongs to the animated object and deletes itself (later) once done.
class AnimationTask : public QObject {
  Q_OBJECT

public:
  ~AnimationTask() override;

  bool IsDone() const { return done_; }
  // True when the token stopped the animation before it reached its end.
  bool IsCanceled() const { return canceled_; }
  QVariantAnimation& Animation() const { return *animation_; }

signals:
  void Done();

private:
  friend struct DependencyObjectExtensions;
  AnimationTask(QObject& owner, std::stop_token token);
  // Starts the animation unless the token is already stopped, and cancels it when the token stops.
  void Launch();
  void Cancel();
  void Finish();

  QVariantAnimation* animation_;  // child of this task
  std::stop_token token_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
  std::function<void()> applyEnd_;  // sets the final value when the animation ends by itself
  std::function<void()> completed_;
  bool done_ = false;
  bool canceled_ = false;
};

struct DependencyObjectExtensions {
  // Moves a point property linearly from its current value to `target` over `seconds`. When it ends without
  // the token having been stopped, calls `completed` with `element`; a stop leaves the property where the
  // animation stopped and skips `completed`. Throws ArgumentError naming "duration" for a duration that is
  // not a finite, non-negative number, before anything runs. UI thread only (the token may be stopped from
  // any thread).
  static QPointer<AnimationTask> StartAnimation(QObject& element, AnimatedProperty<Point> property, Point target,
                                                double seconds, std::stop_token token,
                                                std::function<void(QObject* sender)> completed = {});

  // Runs a number property linearly from its current value to `target` over `seconds`, jumping back and
  // repeating until the token is stopped. Throws like StartAnimation. UI thread only.
  static QPointer<AnimationTask> StartLoopingAnimation(QObject& element, AnimatedProperty<double> property,
                                                       double target, double seconds, std::stop_token token);
};

}  // namespace quorb::canvas
