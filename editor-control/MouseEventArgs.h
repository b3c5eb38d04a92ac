// The mouse-style event arguments the interaction code consumes, wrapping the toolkit's pointer events, and
// the drag event arguments of the item containers.
#pragma once

#include "editor-control/InputEvents.h"

namespace quorb::canvas {

// Releases a pointer capture when disposed (or destroyed), if the pointer is still captured by the element
// it was taken for; a default-constructed handle does nothing.
class [[nodiscard]] CaptureHandle {
public:
  CaptureHandle() = default;
  CaptureHandle(canvas::Pointer* pointer, Element* element) : pointer_(pointer), element_(element) {}
  CaptureHandle(CaptureHandle&& other) noexcept;
  CaptureHandle& operator=(CaptureHandle&& other) noexcept;
  CaptureHandle(const CaptureHandle&) = delete;
  CaptureHandle& operator=(const CaptureHandle&) = delete;
  ~CaptureHandle() { Dispose(); }

  // Releases the capture and clears the capture mark of the enclosing editors; later calls do nothing.
  // UI thread only.
  void Dispose();

private:
  canvas::Pointer* pointer_ = nullptr;
  Element* element_ = nullptr;
};

// A button press or release (or another pointer event given to the press constructor).
class MouseButtonEventArgs : public RoutedEventArgs {
public:
  // From a press: the pressed button, the press's click count, Pressed.
  explicit MouseButtonEventArgs(PointerPressedEvent& event);
  // From a release: the released button, one click, Released.
  explicit MouseButtonEventArgs(PointerReleasedEvent& event);
  // From any other pointer event: the button of its update kind (None for a move), one click, Pressed.
  explicit MouseButtonEventArgs(PointerEvent& event);

  bool Handled() const override { return event_->Handled(); }
  void SetHandled(bool value) override { event_->SetHandled(value); }

  PointerEvent& Event() const { return *event_; }
  MouseButton ChangedButton() const { return changedButton_; }
  int ClickCount() const { return clickCount_; }
  MouseButtonState ButtonState() const { return buttonState_; }
  KeyModifiers Modifiers() const { return event_->Modifiers; }
  // Pressed when the right button is down at the time of the event.
  MouseButtonState RightButton() const {
    return event_->Buttons.Right ? MouseButtonState::Pressed : MouseButtonState::Released;
  }

  // The pointer position relative to `element`. UI thread only.
  Point GetPosition(const Element* element) const { return event_->GetPosition(element); }

  // For a press or release: captures the pointer to `element`, marks the capture on the enclosing editors
  // and returns the handle that undoes both; for any other event a handle that does nothing. UI thread only.
  CaptureHandle Capture(Element* element);

private:
  PointerEvent* event_;
  MouseButton changedButton_ = MouseButton::None;
  int clickCount_ = 1;
  MouseButtonState buttonState_ = MouseButtonState::Pressed;
};

// A pointer move; the wrapped event may be missing (auto-panning ticks carry none).
class MouseEventArgs : public RoutedEventArgs {
public:
  explicit MouseEventArgs(PointerEvent* event);

  bool Handled() const override { return event_ ? event_->Handled() : RoutedEventArgs::Handled(); }
  void SetHandled(bool value) override;

  PointerEvent* Event() const { return event_; }
  // The pointer position relative to `element`; the origin without a wrapped event. UI thread only.
  Point GetPosition(const Element* element) const { return event_ ? event_->GetPosition(element) : Point{}; }

private:
  PointerEvent* event_;
};

// A wheel turn; the wrapped event may be missing (a touch-pad magnify carries none).
class MouseWheelEventArgs : public RoutedEventArgs {
public:
  explicit MouseWheelEventArgs(PointerWheelEvent* event);

  bool Handled() const override { return event_ ? event_->Handled() : RoutedEventArgs::Handled(); }
  void SetHandled(bool value) override;

  PointerWheelEvent* Event() const { return event_; }
  // The vertical delta times 200 (one notch is 200), truncated toward zero and saturated to 32 bits;
  // 0 for NaN or without a wrapped event.
  int Delta() const;
  KeyModifiers Modifiers() const { return event_ ? event_->Modifiers : KeyModifiers::None; }
  Point GetPosition(const Element* element) const { return event_ ? event_->GetPosition(element) : Point{}; }

private:
  PointerWheelEvent* event_;
};

// The start of an item drag: its start position in graph space.
class DragStartedEventArgs : public RoutedEventArgs {
public:
  DragStartedEventArgs(double horizontalOffset, double verticalOffset)
      : HorizontalOffset(horizontalOffset), VerticalOffset(verticalOffset) {}
  double HorizontalOffset;
  double VerticalOffset;
};

// A step of an item drag: the change since the previous step.
class DragDeltaEventArgs : public RoutedEventArgs {
public:
  DragDeltaEventArgs(double horizontalChange, double verticalChange)
      : HorizontalChange(horizontalChange), VerticalChange(verticalChange) {}
  double HorizontalChange;
  double VerticalChange;
};

// The end of an item drag: the total change and whether it was cancelled.
class DragCompletedEventArgs : public RoutedEventArgs {
public:
  DragCompletedEventArgs(double horizontalChange, double verticalChange, bool canceled)
      : HorizontalChange(horizontalChange), VerticalChange(verticalChange), Canceled(canceled) {}
  double HorizontalChange;
  double VerticalChange;
  bool Canceled;
};

}  // namespace quorb::canvas
