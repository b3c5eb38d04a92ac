// Mouse-style event arguments over toolkit pointer events: buttons, clicks, wheel deltas, positions, capture.
#include "editor-control/MouseEventArgs.h"
#include "editor-control/TestElements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorb::canvas {
namespace {

using testing::Press;
using testing::Release;
using testing::TestEditor;
using testing::TestElement;
using testing::TestPointer;
using U = PointerUpdateKind;

// The changed button comes from the event's update kind. A kind that is no press or release of the
// left, middle or right button gives None, and an event with no click count of its own reads as
// one click.
TEST(MouseButtonEventArgs, ButtonClicksAndStateFromPressReleaseAndOtherEvents) {
  auto press = Press(U::MiddleButtonPressed, 2, KeyModifiers::Alt);
  // A second button held during the middle press: RightButton() must follow this held-button flag,
  // while ChangedButton() still follows the update kind.
  press.Buttons.Right = true;
  const MouseButtonEventArgs fromPress(press);
  EXPECT_EQ(fromPress.ChangedButton(), MouseButton::Middle);
  EXPECT_EQ(fromPress.ClickCount(), 2);
  EXPECT_EQ(fromPress.ButtonState(), MouseButtonState::Pressed);
  EXPECT_EQ(fromPress.Modifiers(), KeyModifiers::Alt);
  EXPECT_EQ(fromPress.RightButton(), MouseButtonState::Pressed);

  auto release = Release(U::RightButtonReleased);
  const MouseButtonEventArgs fromRelease(release);
  EXPECT_EQ(fromRelease.ChangedButton(), MouseButton::Right);
  EXPECT_EQ(fromRelease.ClickCount(), 1);
  EXPECT_EQ(fromRelease.ButtonState(), MouseButtonState::Released);
  EXPECT_EQ(fromRelease.RightButton(), MouseButtonState::Released);

  // An extra button does go down here, but it has no counterpart among the reported buttons, so it
  // maps to None as a move does.
  auto xPress = Press(U::XButton2Pressed);
  EXPECT_EQ(MouseButtonEventArgs(xPress).ChangedButton(), MouseButton::None);

  PointerEvent move;
  const MouseButtonEventArgs fromMove(move);
  EXPECT_EQ(fromMove.ChangedButton(), MouseButton::None);
  EXPECT_EQ(fromMove.ClickCount(), 1);
}

TEST(MouseButtonEventArgs, HandledAndSourceBelongToTheWrappedEvent) {
  TestElement source;
  auto press = Press(U::LeftButtonPressed);
  press.Source = &source;
  MouseButtonEventArgs args(press);
  EXPECT_EQ(args.Source, &source);
  args.SetHandled(true);
  EXPECT_TRUE(press.Handled());
}

// The product is cut toward zero, not rounded: 0.9999 × 200 = 199.98 gives 199, and ±0.8 gives 0.
// NaN becomes 0 and products beyond the int range stop at its limits (1e10 gives 2e12), because a
// plain cast of such values to int is undefined in C++.
TEST(MouseWheelEventArgs, DeltaIsNotchesTimes200Truncated) {
  const struct {
    double notches;
    int delta;
  } cases[] = {
      {1, 200},
      {1.5, 300},
      {-0.5, -100},
      {0.004, 0},
      {-0.004, 0},
      {0.9999, 199},
      {std::nan(""), 0},
      {1e10, std::numeric_limits<int>::max()},
      {-1e10, std::numeric_limits<int>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) {
    PointerWheelEvent wheel;
    wheel.Delta = {0, c.notches};
    EXPECT_EQ(MouseWheelEventArgs(&wheel).Delta(), c.delta) << c.notches;
  }
  EXPECT_EQ(MouseWheelEventArgs(nullptr).Delta(), 0);
  EXPECT_EQ(MouseWheelEventArgs(nullptr).Modifiers(), KeyModifiers::None);
}

// The child's offset is taken from the root position: 15 - 10 = 5 and 30 - 20 = 10. Without an
// element the root position comes back as it is; without an event the result is the zero point,
// whatever the element.
TEST(MouseEventArgs, PositionsAreRelativeToTheElement) {
  TestElement root;
  auto& child = root.Add(Point{10, 20});
  PointerEvent move;
  move.RootPosition = {15, 30};
  const MouseEventArgs args(&move);
  EXPECT_EQ(args.GetPosition(&child), (Point{5, 10}));
  EXPECT_EQ(args.GetPosition(nullptr), (Point{15, 30}));
  EXPECT_EQ(MouseEventArgs(nullptr).GetPosition(&child), (Point{}));
}

class Capture : public ::testing::Test {
protected:
  // Declared before the two references below, which are bound to elements that Add creates inside
  // it; members are initialised in declaration order.
  TestEditor outer;
  TestEditor& inner = outer.Add<TestEditor>();
  TestElement& connector = inner.Add();
  TestPointer pointer;
};

TEST_F(Capture, PressCapturesAndMarksEveryEnclosingEditor) {
  auto press = Press(U::LeftButtonPressed);
  press.Pointer = &pointer;
  MouseButtonEventArgs args(press);
  {
    CaptureHandle handle = args.Capture(&connector);
    EXPECT_EQ(pointer.captured, &connector);
    EXPECT_TRUE(inner.isMouseCaptureWithin);
    EXPECT_TRUE(outer.isMouseCaptureWithin);
  }
  EXPECT_EQ(pointer.captured, nullptr);
  EXPECT_FALSE(inner.isMouseCaptureWithin);
  EXPECT_FALSE(outer.isMouseCaptureWithin);
}

TEST_F(Capture, DisposingAfterTheCaptureMovedElsewhereDoesNothing) {
  auto release = Release(U::LeftButtonReleased);
  release.Pointer = &pointer;
  MouseButtonEventArgs args(release);
  CaptureHandle handle = args.Capture(&connector);
  // Another element takes the pointer behind the handle's back. Dispose must compare the current
  // holder with its own element first, or it would end a capture it does not own.
  pointer.captured = &inner;
  handle.Dispose();
  EXPECT_EQ(pointer.captured, &inner);
  EXPECT_TRUE(inner.isMouseCaptureWithin);
}

TEST_F(Capture, MoveEventsGiveAHandleThatDoesNothing) {
  PointerEvent move;
  move.Pointer = &pointer;
  MouseButtonEventArgs args(move);
  CaptureHandle handle = args.Capture(&connector);
  EXPECT_EQ(pointer.captured, nullptr);
  EXPECT_FALSE(inner.isMouseCaptureWithin);
  // The very element passed to Capture now holds the pointer, so a handle that only compared
  // elements would release it. The one from a move must stay inert even then.
  pointer.captured = &connector;
  handle.Dispose();
  EXPECT_EQ(pointer.captured, &connector);
}

}  // namespace
}  // namespace quorb::canvas
