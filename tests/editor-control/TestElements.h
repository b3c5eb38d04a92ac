// A toolkit-free element tree and pointer for driving the control's routines without a window.
#pragma once

#include "editor-control/Element.h"
#include "editor-control/InputEvents.h"

#include <memory>
#include <vector>

namespace quorb::canvas::testing {

// An element with an explicit parent, an offset from the root and an optional hit rectangle (root
// coordinates). Children are owned by their parent.
class TestElement : public Element {
public:
  explicit TestElement(TestElement* parent = nullptr, Point offset = {}) : parent_(parent), offset_(offset) {}

  template <class T = TestElement, class... Args>
  T& Add(Args&&... args) {
    auto child = std::make_unique<T>(this, std::forward<Args>(args)...);
    T& ref = *child;
    children_.push_back(std::move(child));
    return ref;
  }

  Element* VisualParent() const override { return parent_; }
  std::vector<Element*> VisualChildren() const override {
    std::vector<Element*> out;
    for (const auto& c : children_) out.push_back(c.get());
    return out;
  }
  Point PointFromRoot(Point p) const override { return {p.X - offset_.X, p.Y - offset_.Y}; }

  // The last child (front-most) whose subtree answers, else this element when its rectangle holds the point.
  Element* InputHitTest(Point local) const override {
    const Point root{local.X + offset_.X, local.Y + offset_.Y};
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      if (Element* hit = (*it)->InputHitTest((*it)->PointFromRoot(root))) return hit;
    }
    const bool inside = hasHitRect_ && root.X >= hitLeft_ && root.X < hitRight_ && root.Y >= hitTop_ &&
                        root.Y < hitBottom_;
    return inside && IsEnabled() ? const_cast<TestElement*>(this) : nullptr;
  }
  void SetHitRect(double left, double top, double right, double bottom) {
    hasHitRect_ = true;
    hitLeft_ = left, hitTop_ = top, hitRight_ = right, hitBottom_ = bottom;
  }

  bool IsControl() const override { return isControl_; }
  bool IsHitTestVisible() const override { return hitTestVisible_; }
  void InvalidateArrange() override { ++arrangeInvalidations; }

  bool isControl_ = true;
  bool hitTestVisible_ = true;
  int arrangeInvalidations = 0;

private:
  TestElement* parent_;
  Point offset_;
  std::vector<std::unique_ptr<TestElement>> children_;
  bool hasHitRect_ = false;
  double hitLeft_ = 0, hitTop_ = 0, hitRight_ = 0, hitBottom_ = 0;
};

// An editor: records the capture mark.
class TestEditor : public TestElement, public MouseCaptureWithinHost {
public:
  using TestElement::TestElement;
  void SetIsMouseCaptureWithin(bool value) override { isMouseCaptureWithin = value; }
  bool isMouseCaptureWithin = false;
};

class TestPointer : public Pointer {
public:
  Element* Captured() const override { return captured; }
  void Capture(Element* element) override { captured = element; }
  Element* captured = nullptr;
};

inline PointerPressedEvent Press(PointerUpdateKind kind, int clicks = 1, KeyModifiers modifiers = KeyModifiers::None) {
  PointerPressedEvent e;
  e.UpdateKind = kind;
  e.ClickCount = clicks;
  e.Modifiers = modifiers;
  return e;
}

inline PointerReleasedEvent Release(PointerUpdateKind kind, KeyModifiers modifiers = KeyModifiers::None) {
  PointerReleasedEvent e;
  e.UpdateKind = kind;
  e.Modifiers = modifiers;
  return e;
}

inline KeyEvent KeyPress(Key key, KeyModifiers modifiers = KeyModifiers::None) {
  KeyEvent e;
  e.Key = key;
  e.Modifiers = modifiers;
  return e;
}

}  // namespace quorb::canvas::testing
