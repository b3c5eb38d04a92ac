// WeakElement: a pointer to an element of the canvas that reads null once the element is destroyed.
#pragma once

#include "editor-control/Element.h"

#include <memory>

namespace quorb::canvas {

// What a gesture or strategy keeps of an element from one event to the next: the element can go in between
// (an undo, a run's edit, Delete), and Get() then answers nullptr instead of a dangling address. It notices
// the end when the element's Element part is destroyed, so a derived type's destructor that has already run
// is never reached through it. Works for every element (items, the editor widget, plain elements), Qt object
// or not. UI thread only.
template <class T = Element>
class WeakElement {
public:
  WeakElement() = default;
  WeakElement(T* element)  // NOLINT(google-explicit-constructor): stands in for a plain pointer
      : element_(element), life_(element ? static_cast<const Element*>(element)->Life() : std::weak_ptr<const void>()) {}

  // The element, or nullptr once it is destroyed (or when none was given). UI thread only.
  T* Get() const { return life_.expired() ? nullptr : element_; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }

  // Whether this refers to `element` (a destroyed element never compares equal). UI thread only.
  bool Is(const T* element) const { return element && Get() == element; }

private:
  T* element_ = nullptr;
  std::weak_ptr<const void> life_;
};

}  // namespace quorb::canvas
