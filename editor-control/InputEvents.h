// Toolkit-free input events: the routed-event base, the pointer and the snapshots of the toolkit's pointer,
// wheel and key events that the Qt-facing code fills in and the control's behaviour reads.
#pragma once

#include "editor-control/Element.h"
#include "editor-control/Geometry.h"
#include "editor-control/InputTypes.h"

#include <cstddef>
#include <string>

namespace quorb::canvas {

enum class RoutingStrategy { Direct, Tunnel, Bubble };

// The identity of a routed event: handlers are found by the address of its one instance.
struct RoutedEvent {
  std::string Name;
  RoutingStrategy Strategy = RoutingStrategy::Bubble;
  // How many handlers for it exist on any element; raising an event nobody handles costs nothing.
  mutable std::size_t HandlerCount = 0;
};

// Base of every event argument that travels through the control; Handled stops further treatment.
class RoutedEventArgs {
public:
  RoutedEventArgs() = default;
  RoutedEventArgs(const RoutedEventArgs&) = default;
  RoutedEventArgs& operator=(const RoutedEventArgs&) = default;
  virtual ~RoutedEventArgs() = default;

  virtual bool Handled() const { return handled_; }
  virtual void SetHandled(bool value) { handled_ = value; }

  // The element the event was raised on (nullptr when unknown).
  Element* Source = nullptr;

private:
  bool handled_ = false;
};

// The pointer device: who holds its capture.
class Pointer {
public:
  virtual ~Pointer() = default;
  virtual Element* Captured() const = 0;
  // Captures the pointer to `element`; nullptr releases any capture. UI thread only.
  virtual void Capture(Element* element) = 0;
};

// A toolkit input event as the control sees it.
class InputEvent : public RoutedEventArgs {
public:
  KeyModifiers Modifiers = KeyModifiers::None;
};

// A toolkit pointer event; a plain PointerEvent is a move (or enter/leave).
class PointerEvent : public InputEvent {
public:
  PointerUpdateKind UpdateKind = PointerUpdateKind::Other;
  PointerButtons Buttons;
  // The pointer position in root (scene) coordinates.
  Point RootPosition;
  // The pointer the event came from; nullptr when the event cannot capture.
  canvas::Pointer* Pointer = nullptr;

  // The position relative to `element` (root coordinates for nullptr). UI thread only.
  Point GetPosition(const Element* element) const {
    return element ? element->PointFromRoot(RootPosition) : RootPosition;
  }
};

// A button went down; ClickCount is 2 for the second press of a double click.
class PointerPressedEvent : public PointerEvent {
public:
  int ClickCount = 1;
};

// A button went up; UpdateKind says which.
class PointerReleasedEvent : public PointerEvent {};

// A wheel turn; Delta is in notches (one notch of a common wheel is 1).
class PointerWheelEvent : public PointerEvent {
public:
  Vector Delta;
};

// A key went down or up.
class KeyEvent : public InputEvent {
public:
  canvas::Key Key = canvas::Key::None;
  bool IsDown = true;
};

}  // namespace quorb::canvas
