// The gesture family: objects that decide whether an input event matches a pointer or key combination.
#pragma once

#include "editor-control/InputEvents.h"

#include <memory>
#include <vector>

namespace quorb::canvas {

class InputGesture {
public:
  InputGesture() = default;
  InputGesture(const InputGesture&) = delete;
  InputGesture& operator=(const InputGesture&) = delete;
  virtual ~InputGesture() = default;

  // Whether `args` (a toolkit event or a mouse-style argument) matches this gesture. UI thread only.
  virtual bool Matches(const Element* source, const RoutedEventArgs& args) const = 0;
};

using InputGestureCollection = std::vector<std::shared_ptr<InputGesture>>;

enum class MouseAction {
  None = 0,
  LeftClick = 1,
  RightClick = 2,
  MiddleClick = 3,
  WheelClick = 4,
  LeftDoubleClick = 5,
  RightDoubleClick = 6,
  MiddleDoubleClick = 7,
};

// A mouse action with exactly these key modifiers. A release is classified like a single click, so a
// RightClick gesture matches both the press and the release of the right button.
class MouseGesture : public InputGesture {
public:
  // Throws InvalidEnumArgumentError naming "mouseAction" for a value outside the enumeration. Thread-safe.
  explicit MouseGesture(MouseAction action, KeyModifiers modifiers = KeyModifiers::None);

  MouseAction Action() const { return action_; }
  KeyModifiers Modifiers() const { return modifiers_; }

  bool Matches(const Element* source, const RoutedEventArgs& args) const override;

  // The mouse action of an event: by button and click count for presses and mouse-button arguments, a
  // single click for releases, WheelClick for a toolkit wheel event, None otherwise. UI thread only.
  static MouseAction GetMouseAction(const RoutedEventArgs& args);

private:
  MouseAction action_;
  KeyModifiers modifiers_;
};

// A key with exactly these modifiers.
struct KeyGesture {
  canvas::Key Key = canvas::Key::None;
  KeyModifiers Modifiers = KeyModifiers::None;
  friend bool operator==(const KeyGesture&, const KeyGesture&) = default;

  bool Matches(const KeyEvent& event) const { return event.Key == Key && event.Modifiers == Modifiers; }
};

// A key gesture; matches key events only.
class InputKeyGesture : public InputGesture {
public:
  explicit InputKeyGesture(KeyGesture gesture) : gesture_(gesture) {}
  InputKeyGesture(canvas::Key key, KeyModifiers modifiers = KeyModifiers::None) : gesture_{key, modifiers} {}

  const KeyGesture& Gesture() const { return gesture_; }
  bool Matches(const Element* source, const RoutedEventArgs& args) const override;

private:
  KeyGesture gesture_;
};

enum class MatchMode { Any = 0, All = 1 };

// Any: some member matches (never for no members). All: every member matches (always for no members).
// Members are tested in order, stopping at the first decisive result.
class MultiGesture : public InputGesture {
public:
  MultiGesture(MatchMode mode, InputGestureCollection gestures) : mode_(mode), gestures_(std::move(gestures)) {}

  MatchMode Mode() const { return mode_; }
  const InputGestureCollection& Gestures() const { return gestures_; }
  bool Matches(const Element* source, const RoutedEventArgs& args) const override;

  // The shared any-gesture over no gestures, which never matches. UI thread only.
  static const std::shared_ptr<MultiGesture>& Empty();

private:
  MatchMode mode_;
  InputGestureCollection gestures_;
};

class AnyGesture : public MultiGesture {
public:
  explicit AnyGesture(InputGestureCollection gestures) : MultiGesture(MatchMode::Any, std::move(gestures)) {}
};

// A rebindable reference: matches as its current Value does. Starts out as Empty.
class InputGestureRef : public InputGesture {
public:
  InputGestureRef() : value_(MultiGesture::Empty()) {}
  explicit InputGestureRef(std::shared_ptr<InputGesture> value) : value_(std::move(value)) {}

  // A new reference whose Value is `gesture`. UI thread only.
  static std::shared_ptr<InputGestureRef> From(std::shared_ptr<InputGesture> gesture) {
    return std::make_shared<InputGestureRef>(std::move(gesture));
  }

  const std::shared_ptr<InputGesture>& Value() const { return value_; }
  void SetValue(std::shared_ptr<InputGesture> value) { value_ = std::move(value); }

  // A reference without a value matches nothing.
  bool Matches(const Element* source, const RoutedEventArgs& args) const override {
    return value_ && value_->Matches(source, args);
  }

private:
  std::shared_ptr<InputGesture> value_;
};

}  // namespace quorb::canvas
