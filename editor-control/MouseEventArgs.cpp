// Mouse-style event arguments over the toolkit's pointer events.
#include "editor-control/MouseEventArgs.h"

#include <cmath>
#include <limits>
#include <utility>

namespace quorb::canvas {
namespace {

// Both the press and the release kind of a button give that button; any other kind, such as a
// move's, gives None.
MouseButton ButtonOf(PointerUpdateKind kind) {
  switch (kind) {
    case PointerUpdateKind::LeftButtonPressed:
    case PointerUpdateKind::LeftButtonReleased:
      return MouseButton::Left;
    case PointerUpdateKind::MiddleButtonPressed:
    case PointerUpdateKind::MiddleButtonReleased:
      return MouseButton::Middle;
    case PointerUpdateKind::RightButtonPressed:
    case PointerUpdateKind::RightButtonReleased:
      return MouseButton::Right;
    default:
      return MouseButton::None;
  }
}

}  // namespace

// Emptying the source leaves its destructor nothing to release, so a capture has one owning handle
// at a time.
CaptureHandle::CaptureHandle(CaptureHandle&& other) noexcept
    : pointer_(std::exchange(other.pointer_, nullptr)), element_(std::exchange(other.element_, nullptr)) {}

CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept {
  if (this != &other) {
    // The capture held so far is released first, since overwriting the pointers would leave no
    // handle to undo it.
    Dispose();
    pointer_ = std::exchange(other.pointer_, nullptr);
    element_ = std::exchange(other.element_, nullptr);
  }
  return *this;
}

void CaptureHandle::Dispose() {
  // Both fields are cleared before the calls below, so a second or re-entrant Dispose finds nulls
  // and releases nothing twice.
  auto* pointer = std::exchange(pointer_, nullptr);
  auto* element = std::exchange(element_, nullptr);
  // Once another element has captured the pointer, Captured() differs and the newer capture is
  // left alone.
  if (pointer && element && pointer->Captured() == element) {
    pointer->Capture(nullptr);
    PropagateMouseCapturedWithin(element, false);
  }
}

MouseButtonEventArgs::MouseButtonEventArgs(PointerPressedEvent& event)
    : event_(&event), changedButton_(ButtonOf(event.UpdateKind)), clickCount_(event.ClickCount) {
  Source = event.Source;
}

MouseButtonEventArgs::MouseButtonEventArgs(PointerReleasedEvent& event)
    : event_(&event), changedButton_(ButtonOf(event.UpdateKind)), buttonState_(MouseButtonState::Released) {
  Source = event.Source;
}

MouseButtonEventArgs::MouseButtonEventArgs(PointerEvent& event)
    : event_(&event), changedButton_(ButtonOf(event.UpdateKind)) {
  Source = event.Source;
}

CaptureHandle MouseButtonEventArgs::Capture(Element* element) {
  // The event's dynamic type decides, not the constructor used, so a press passed as a plain
  // PointerEvent can still capture.
  const bool pressOrRelease =
      dynamic_cast<PointerPressedEvent*>(event_) || dynamic_cast<PointerReleasedEvent*>(event_);
  if (!pressOrRelease || !event_->Pointer || !element) {
    return {};
  }
  event_->Pointer->Capture(element);
  PropagateMouseCapturedWithin(element, true);
  return {event_->Pointer, element};
}

MouseEventArgs::MouseEventArgs(PointerEvent* event) : event_(event) {
  if (event_) {
    Source = event_->Source;
  }
}

// The mark goes where Handled() reads it: on the wrapped event if there is one, else on these
// arguments.
void MouseEventArgs::SetHandled(bool value) {
  if (event_) {
    event_->SetHandled(value);
  } else {
    RoutedEventArgs::SetHandled(value);
  }
}

MouseWheelEventArgs::MouseWheelEventArgs(PointerWheelEvent* event) : event_(event) {
  if (event_) {
    Source = event_->Source;
  }
}

void MouseWheelEventArgs::SetHandled(bool value) {
  if (event_) {
    event_->SetHandled(value);
  } else {
    RoutedEventArgs::SetHandled(value);
  }
}

int MouseWheelEventArgs::Delta() const {
  if (!event_) {
    return 0;
  }
  const double value = event_->Delta.Y * 200;
  // NaN fails both range tests below and would reach the cast, whose result would be undefined.
  if (std::isnan(value)) {
    return 0;
  }
  // The limits are tested as doubles because casting an out-of-range value to int is undefined.
  // The lower bound is one below the minimum since -2147483648.5, for example, still truncates to
  // a valid int.
  if (value >= 2147483648.0) {
    return std::numeric_limits<int>::max();
  }
  if (value <= -2147483649.0) {
    return std::numeric_limits<int>::min();
  }
  // A Y of 0.033 gives 6.6 and so 6; -0.033 gives -6.
  return static_cast<int>(value);  // truncates toward zero
}

}  // namespace quorb::canvas
