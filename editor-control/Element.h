// The toolkit-free face of every element of the control: visual tree, hit testing, command bindings.
#pragma once

#include "editor-control/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace quorb::canvas {

class CommandBinding;
struct RoutedEvent;
class RoutedEventArgs;

// An element of the control's visual tree. Qt-facing items and views derive from it as well, so the
// control's routines (command routing, tree searches, capture marks) work on one tree whatever hosts it.
class Element {
public:
  Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  virtual ~Element();

  // The nearest enclosing element, or nullptr at the root. For a popup's root it is the element that hosts
  // the popup, so commands raised inside menus reach the owning editor or window. UI thread only.
  virtual Element* VisualParent() const = 0;

  // The direct child elements in the toolkit's order (back to front). UI thread only.
  virtual std::vector<Element*> VisualChildren() const = 0;

  // The topmost enabled, visible, hit-test-visible element at `point` (this element's coordinates) within
  // this element, itself included; nullptr when nothing there takes input. UI thread only.
  virtual Element* InputHitTest(Point point) const;

  // False for purely decorative visuals, which the element-under-pointer search passes over. UI thread only.
  virtual bool IsControl() const { return true; }
  virtual bool IsHitTestVisible() const { return true; }
  virtual bool IsEnabled() const { return true; }

  // Maps a point from root coordinates (the scene's) into this element's coordinates. UI thread only.
  virtual Point PointFromRoot(Point rootPoint) const { return rootPoint; }

  // The data item the element shows, or nullptr. UI thread only.
  virtual QObject* DataContext() const { return nullptr; }

  // Asks a panel to lay out its children again; elements that arrange nothing ignore it. UI thread only.
  virtual void InvalidateArrange() {}

  // The element's own command bindings, searched before the bindings of its class. UI thread only.
  std::vector<std::shared_ptr<CommandBinding>>& CommandBindings() { return commandBindings_; }
  const std::vector<std::shared_ptr<CommandBinding>>& CommandBindings() const { return commandBindings_; }

  // --- Routed events ---
  // A handler receives the element it was added to and the event's arguments.
  using RoutedEventHandler = std::function<void(Element* sender, RoutedEventArgs& args)>;
  using HandlerId = std::uint64_t;

  // Adds a handler for `event` (compared by address); it is skipped for events already handled unless
  // `handledEventsToo`. Returns the id that removes it. UI thread only.
  HandlerId AddHandler(const RoutedEvent& event, RoutedEventHandler handler, bool handledEventsToo = false);
  void RemoveHandler(HandlerId id);

  // Raises `event` with this element as its source: a bubbling event visits this element and then each
  // visual parent up to the root, a direct one only this element; at each element its handlers run in the
  // order they were added. The walk goes on after the event is handled (for handlers that take handled
  // events too). UI thread only.
  void RaiseEvent(const RoutedEvent& event, RoutedEventArgs& args);

  // Marked by a pointer-driven operation (a pending connection, a cutting line) while it is over this
  // element; controls show it as the style class "isOverElement". UI thread only.
  bool IsOverElement() const { return isOverElement_; }
  void SetIsOverElement(bool value);

  // A token that lives exactly as long as the element, for the pointers that must notice its end
  // (WeakElement). UI thread only.
  std::weak_ptr<const void> Life() const;

protected:
  // IsOverElement changed; the base does nothing. UI thread only.
  virtual void OnIsOverElementChanged() {}

private:
  struct HandlerEntry {
    HandlerId id;
    const RoutedEvent* event;
    RoutedEventHandler handler;
    bool handledEventsToo;
  };

  std::vector<std::shared_ptr<CommandBinding>> commandBindings_;
  std::vector<HandlerEntry> handlers_;
  HandlerId lastHandlerId_ = 0;
  bool isOverElement_ = false;
  // Made on first demand: most elements are never watched.
  mutable std::shared_ptr<const char> life_;
};

// Implemented by the editors, which show whether pointer capture is held by something inside them.
class MouseCaptureWithinHost {
public:
  virtual ~MouseCaptureWithinHost() = default;
  virtual void SetIsMouseCaptureWithin(bool value) = 0;
};

// Sets the capture mark on the nearest editor at or above `element`, then on every enclosing editor up to
// the root; nothing for nullptr. UI thread only.
void PropagateMouseCapturedWithin(Element* element, bool value);

}  // namespace quorb::canvas
