// Gesture matching rules.
#include "editor-control/InputGesture.h"

#include "editor-control/Errors.h"
#include "editor-control/MouseEventArgs.h"

#include <optional>

namespace quorb::canvas {
namespace {

// Counts other than 1 and 2 give None, so the third press of a quick series, if counted as 3,
// matches no click gesture.
MouseAction ClickAction(MouseButton button, int clickCount) {
  if (clickCount != 1 && clickCount != 2) {
    return MouseAction::None;
  }
  const bool twice = clickCount == 2;
  switch (button) {
    case MouseButton::Left:
      return twice ? MouseAction::LeftDoubleClick : MouseAction::LeftClick;
    case MouseButton::Right:
      return twice ? MouseAction::RightDoubleClick : MouseAction::RightClick;
    case MouseButton::Middle:
      return twice ? MouseAction::MiddleDoubleClick : MouseAction::MiddleClick;
    default:
      return MouseAction::None;
  }
}

MouseButton PressedButton(PointerUpdateKind kind) {
  switch (kind) {
    case PointerUpdateKind::LeftButtonPressed:
      return MouseButton::Left;
    case PointerUpdateKind::MiddleButtonPressed:
      return MouseButton::Middle;
    case PointerUpdateKind::RightButtonPressed:
      return MouseButton::Right;
    default:
      return MouseButton::None;
  }
}

// The modifiers a mouse gesture compares: a toolkit pointer event's or a mouse-button argument's.
std::optional<KeyModifiers> PointerModifiers(const RoutedEventArgs& args) {
  // Both kinds of argument carry modifiers but share only RoutedEventArgs here, hence the two
  // casts. An empty result means the argument has no modifiers to compare, which differs from
  // KeyModifiers::None, where no modifier is held.
  if (const auto* button = dynamic_cast<const MouseButtonEventArgs*>(&args)) {
    return button->Modifiers();
  }
  if (const auto* pointer = dynamic_cast<const PointerEvent*>(&args)) {
    return pointer->Modifiers;
  }
  return std::nullopt;
}

}  // namespace

MouseGesture::MouseGesture(MouseAction action, KeyModifiers modifiers) : action_(action), modifiers_(modifiers) {
  const int value = static_cast<int>(action);
  // The bounds mirror MouseAction, from None (0) to MiddleDoubleClick (7), and must move when an
  // enumerator is added. A value of 8 cast to the enumeration throws; None is accepted but never
  // matches.
  if (value < 0 || value > 7) {
    throw InvalidEnumArgumentError("mouseAction", value, "MouseAction");
  }
}

MouseAction MouseGesture::GetMouseAction(const RoutedEventArgs& args) {
  if (const auto* button = dynamic_cast<const MouseButtonEventArgs*>(&args)) {
    return ClickAction(button->ChangedButton(), button->ClickCount());
  }
  if (dynamic_cast<const PointerWheelEvent*>(&args)) {
    return MouseAction::WheelClick;
  }
  if (const auto* press = dynamic_cast<const PointerPressedEvent*>(&args)) {
    return ClickAction(PressedButton(press->UpdateKind), press->ClickCount);
  }
  // A release carries no click count, so a left double click from the toolkit reads as LeftClick,
  // LeftClick, LeftDoubleClick, LeftClick over its press, release, press and release.
  if (const auto* release = dynamic_cast<const PointerReleasedEvent*>(&args)) {
    switch (release->UpdateKind) {
      case PointerUpdateKind::LeftButtonReleased:
        return MouseAction::LeftClick;
      case PointerUpdateKind::MiddleButtonReleased:
        return MouseAction::MiddleClick;
      case PointerUpdateKind::RightButtonReleased:
        return MouseAction::RightClick;
      default:
        return MouseAction::None;
    }
  }
  return MouseAction::None;
}

bool MouseGesture::Matches(const Element* /*source*/, const RoutedEventArgs& args) const {
  const MouseAction action = GetMouseAction(args);
  // None is refused even when it equals action_; otherwise a gesture built with None would match
  // plain pointer moves, which also classify as None.
  if (action == MouseAction::None || action != action_) {
    return false;
  }
  const auto modifiers = PointerModifiers(args);
  // Equality, not a subset test: a gesture asking for one modifier fails when a second is held
  // too.
  return modifiers && *modifiers == modifiers_;
}

bool InputKeyGesture::Matches(const Element* /*source*/, const RoutedEventArgs& args) const {
  const auto* key = dynamic_cast<const KeyEvent*>(&args);
  return key && gesture_.Matches(*key);
}

bool MultiGesture::Matches(const Element* source, const RoutedEventArgs& args) const {
  if (mode_ == MatchMode::Any) {
    for (const auto& gesture : gestures_) {
      // A null member is passed over here, while in the All mode below it makes the whole match
      // fail.
      if (gesture && gesture->Matches(source, args)) {
        return true;
      }
    }
    return false;
  }
  for (const auto& gesture : gestures_) {
    if (!gesture || !gesture->Matches(source, args)) {
      return false;
    }
  }
  return true;
}

const std::shared_ptr<MultiGesture>& MultiGesture::Empty() {
  // Built on the first call and shared from then on, also as the starting value of each default
  // InputGestureRef. SetValue on a reference swaps only that reference's pointer, so the shared
  // instance stays empty.
  static const std::shared_ptr<MultiGesture> empty = std::make_shared<AnyGesture>(InputGestureCollection{});
  return empty;
}

}  // namespace quorb::canvas
