// Linear, cancellable animations on the UI thread.
#include "editor-control/Animations.h"
#include "editor-control/Errors.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <thread>

namespace quorb::canvas {
namespace {

// Drives the animation helpers against a plain value in memory and checks the values written, the
// completion callback and the task's final state. Each test passes a getter and setter pair, an
// owner object and usually a stop token, then lets the Qt event loop run so that ticks can reach
// the setter. The setter updates the location and logs it, so tests can inspect the path as well
// as the end point. The property's lambdas capture this object's address, so it must stay in place
// while an animation runs.
struct Animated {
  QObject owner;
  Point location{0, 0};
  std::vector<Point> steps;
  AnimatedProperty<Point> Property() {
    return {[this] { return location; }, [this](Point p) { location = p, steps.push_back(p); }};
  }
};

// A null or finished task counts as done, because a spy attached after the signal fired would wait
// the full five seconds and fail. Callers that need a live task assert it separately.
bool WaitDone(const QPointer<AnimationTask>& task) {
  if (!task || task->IsDone()) {
    return true;
  }
  QSignalSpy done(task.data(), &AnimationTask::Done);
  return done.wait(5000);
}

TEST(Animations, RunsLinearlyToTheTargetAndCompletesOnce) {
  Animated a;
  a.location = {10, 20};
  std::stop_source stop;
  std::vector<QObject*> completions;
  auto task = DependencyObjectExtensions::StartAnimation(a.owner, a.Property(), {110, 70}, 0.05, stop.get_token(),
                                                         [&](QObject* sender) { completions.push_back(sender); });
  ASSERT_TRUE(task);
  EXPECT_EQ(task->Animation().duration(), 50);
  EXPECT_EQ(task->Animation().easingCurve().type(), QEasingCurve::Linear);
  ASSERT_TRUE(WaitDone(task));
  EXPECT_EQ(a.location, (Point{110, 70}));
  EXPECT_EQ(completions, (std::vector<QObject*>{&a.owner}));
  // Every step lies on the straight line from the start to the target.
  for (const Point& p : a.steps) {
    // Each axis is scaled by its own distance, 100 and 50, so both give the same fraction.
    // Halfway, (60, 45) gives 0.5 and 0.5.
    EXPECT_NEAR((p.X - 10) / 100, (p.Y - 20) / 50, 1e-9);
  }
}

TEST(Animations, CancellingStopsWhereItIsWithoutCompletion) {
  Animated a;
  std::stop_source stop;
  int completions = 0;
  auto task = DependencyObjectExtensions::StartAnimation(a.owner, a.Property(), {1000, 0}, 10, stop.get_token(),
                                                         [&](QObject*) { ++completions; });
  // Cancelling has to happen mid-run. At 1000 units in 10 seconds, the 5 second limit ends well
  // short of the target.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !a.steps.empty() && a.location.X > 0; }, 5000));
  stop.request_stop();
  ASSERT_TRUE(task);
  // No events run between the stop request and this check, so a stop on the UI thread must take
  // effect synchronously.
  EXPECT_TRUE(task->IsDone());
  EXPECT_TRUE(task->IsCanceled());
  const Point stoppedAt = a.location;
  EXPECT_LT(stoppedAt.X, 1000);
  // Running the event loop again gives a leftover tick the chance to move the value.
  QTest::qWait(30);
  EXPECT_EQ(a.location, stoppedAt);
  EXPECT_EQ(completions, 0);
}

TEST(Animations, StopFromAnotherThreadCancels) {
  Animated a;
  std::stop_source stop;
  int completions = 0;
  auto task = DependencyObjectExtensions::StartAnimation(a.owner, a.Property(), {1000, 0}, 10, stop.get_token(),
                                                         [&](QObject*) { ++completions; });
  // The join ends the thread before the event loop runs again, so the wait below also covers a
  // cancellation that is delivered through the loop.
  std::thread([&stop] { stop.request_stop(); }).join();
  ASSERT_TRUE(WaitDone(task));
  EXPECT_LT(a.location.X, 1000);
  EXPECT_EQ(completions, 0);
}

TEST(Animations, AlreadyStoppedTokenRunsNothing) {
  Animated a;
  a.location = {3, 4};
  std::stop_source stop;
  stop.request_stop();
  int completions = 0;
  auto task = DependencyObjectExtensions::StartAnimation(a.owner, a.Property(), {100, 100}, 0.01, stop.get_token(),
                                                         [&](QObject*) { ++completions; });
  ASSERT_TRUE(WaitDone(task));
  EXPECT_EQ(a.location, (Point{3, 4}));
  EXPECT_EQ(completions, 0);
}

TEST(Animations, ZeroDurationCompletesAtTheTarget) {
  Animated a;
  int completions = 0;
  auto task = DependencyObjectExtensions::StartAnimation(a.owner, a.Property(), {5, 6}, 0, {},
                                                         [&](QObject*) { ++completions; });
  ASSERT_TRUE(WaitDone(task));
  EXPECT_EQ(a.location, (Point{5, 6}));
  EXPECT_EQ(completions, 1);
}

TEST(Animations, BadDurationsFailBeforeAnythingRuns) {
  Animated a;
  for (double seconds : {std::nan(""), -1.0, std::numeric_limits<double>::infinity()}) {
    try {
      DependencyObjectExtensions::StartAnimation(a.owner, a.Property(), {1, 1}, seconds, {});
      // Reached only when no exception was thrown; the streamed value tells which duration was
      // accepted.
      FAIL() << seconds;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.ParamName(), "duration");
    }
  }
  EXPECT_TRUE(a.owner.children().isEmpty());
  EXPECT_TRUE(a.steps.empty());
}

TEST(Animations, LoopingAnimationRepeatsUntilStopped) {
  QObject owner;
  double offset = 0;
  std::vector<double> values;
  std::stop_source stop;
  auto task = DependencyObjectExtensions::StartLoopingAnimation(
      owner, {[&] { return offset; }, [&](double v) { offset = v, values.push_back(v); }}, 10, 0.03,
      stop.get_token());
  ASSERT_TRUE(task);
  // In Qt a loop count of -1 means repeat until stopped.
  EXPECT_EQ(task->Animation().loopCount(), -1);
  // The value jumps back to the start at least once.
  const auto jumpedBack = [&] {
    // Within one pass values only rise, so a drop between neighbours, such as 9.5 then 0.5, marks
    // a new pass. Fewer than two values give false.
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i] < values[i - 1]) return true;
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return jumpedBack(); }, 5000));
  for (double v : values) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 10);
  }
  stop.request_stop();
  EXPECT_TRUE(task->IsDone());
  const std::size_t count = values.size();
  QTest::qWait(50);
  EXPECT_EQ(values.size(), count);
}

TEST(Animations, TaskDiesWithItsOwner) {
  auto owner = std::make_unique<QObject>();
  Point location;
  auto task = DependencyObjectExtensions::StartAnimation(
      *owner, {[&] { return location; }, [&](Point p) { location = p; }}, {100, 0}, 10, {});
  ASSERT_TRUE(task);
  owner.reset();
  // The QPointer clears itself when its object is destroyed, so null here proves the task went
  // with its owner, long before its 10 seconds were up.
  EXPECT_FALSE(task);
}

}  // namespace
}  // namespace quorb::canvas
