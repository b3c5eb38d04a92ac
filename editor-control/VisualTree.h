// Visual-tree searches and the point hit test that walks up from the element found.
#pragma once

#include "editor-control/Element.h"

#include <functional>

namespace quorb::canvas {

// The nearest visual ancestor of type T (the element itself excluded), or nullptr. UI thread only.
template <class T>
T* GetParentOfType(const Element* element) {
  for (Element* parent = element ? element->VisualParent() : nullptr; parent; parent = parent->VisualParent()) {
    if (auto* typed = dynamic_cast<T*>(parent)) {
      return typed;
    }
  }
  return nullptr;
}

// The first visual descendant of type T in depth-first order (the element itself excluded), or nullptr.
// UI thread only.
template <class T>
T* GetChildOfType(const Element* element) {
  if (!element) {
    return nullptr;
  }
  for (Element* child : element->VisualChildren()) {
    if (auto* typed = dynamic_cast<T*>(child)) {
      return typed;
    }
    if (auto* found = GetChildOfType<T>(child)) {
      return found;
    }
  }
  return nullptr;
}

enum class HitTestResultBehavior { Stop, Continue };

struct VisualTreeHelper {
  // Finds the topmost enabled input element at `point` (in `reference`'s coordinates) and calls `result`
  // with it and then with each of its ancestors until `result` answers Stop or the root is passed.
  // UI thread only.
  static void HitTest(const Element* reference, const std::function<HitTestResultBehavior(Element*)>& result,
                      Point point);
};

// The element under `point` (in `container`'s coordinates): starting at the topmost input element there and
// going up, the first that is a hit-test-visible control of type T; nullptr when there is none. UI thread only.
template <class T>
T* GetElementUnderMouse(const Element* container, Point point) {
  T* found = nullptr;
  VisualTreeHelper::HitTest(
      container,
      [&found](Element* element) {
        if (element->IsControl() && element->IsHitTestVisible()) {
          if (auto* typed = dynamic_cast<T*>(element)) {
            found = typed;
            return HitTestResultBehavior::Stop;
          }
        }
        return HitTestResultBehavior::Continue;
      },
      point);
  return found;
}

// Asks the parent of a changed element to arrange again when the element is a control whose parent is a
// panel of type Panel; used by properties that affect their panel's layout. UI thread only.
template <class Panel>
void InvalidateParentArrange(const Element* changed) {
  if (!changed || !changed->IsControl()) {
    return;
  }
  if (auto* panel = dynamic_cast<Panel*>(changed->VisualParent())) {
    static_cast<Element*>(panel)->InvalidateArrange();
  }
}

}  // namespace quorb::canvas
