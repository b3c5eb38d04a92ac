// Tree searches, the point hit test, capture marks, parent-arrange invalidation and the selection base.
#include "editor-control/Geometry.h"
#include "editor-control/MultiSelector.h"
#include "editor-control/TestElements.h"
#include "editor-control/VisualTree.h"

#include <gtest/gtest.h>

#include <QObject>

namespace quorb::canvas {
namespace {

using testing::TestEditor;
using testing::TestElement;

// Neither type adds behaviour; they exist so that a search by type can tell them apart from a
// plain TestElement.
class Panel : public TestElement { using TestElement::TestElement; };
class Target : public TestElement { using TestElement::TestElement; };

TEST(VisualTree, ParentOfType) {
  TestEditor editor;
  auto& panel = editor.Add<Panel>();
  // The leaf sits two levels below the panel, so the search has to pass a plain TestElement parent
  // that does not match before it reaches the panel.
  auto& leaf = panel.Add().Add();
  EXPECT_EQ(GetParentOfType<Panel>(&leaf), &panel);
  EXPECT_EQ(GetParentOfType<TestEditor>(&leaf), &editor);
  EXPECT_EQ(GetParentOfType<Panel>(&panel), nullptr);  // the element itself is excluded
  EXPECT_EQ(GetParentOfType<TestElement>(&editor), nullptr);
  EXPECT_EQ(GetParentOfType<TestElement>(nullptr), nullptr);
}

TEST(VisualTree, ChildOfTypeIsDepthFirst) {
  TestElement root;
  auto& first = root.Add();
  // This target is two levels down but in the first branch, while the next one is a direct child
  // of the root. A breadth-first search would return the shallower one.
  auto& deep = first.Add<Target>();
  root.Add<Target>();
  EXPECT_EQ(GetChildOfType<Target>(&root), &deep);
  EXPECT_EQ(GetChildOfType<Target>(&deep), nullptr);
  EXPECT_EQ(GetChildOfType<Target>(nullptr), nullptr);
}

TEST(VisualTree, ElementUnderMouse) {
  TestElement root;
  auto& target = root.Add<Target>();
  target.SetHitRect(0, 0, 100, 100);
  auto& decoration = target.Add();
  decoration.SetHitRect(10, 10, 20, 20);
  decoration.isControl_ = false;

  EXPECT_EQ(GetElementUnderMouse<Target>(&root, {15, 15}), &target);  // found by walking up
  EXPECT_EQ(GetElementUnderMouse<Target>(&root, {50, 50}), &target);
  EXPECT_EQ(GetElementUnderMouse<Target>(&root, {500, 500}), nullptr);
  // By type alone the decoration would match here, since it is a TestElement too. Its cleared
  // isControl_ makes the search move on to its parent.
  EXPECT_EQ(GetElementUnderMouse<TestElement>(&root, {15, 15}), &target);  // the decoration is no control

  target.hitTestVisible_ = false;
  EXPECT_EQ(GetElementUnderMouse<Target>(&root, {50, 50}), nullptr);
}

TEST(VisualTree, HitTestWalksUpUntilStop) {
  TestElement root;
  auto& middle = root.Add();
  auto& leaf = middle.Add();
  // Only the leaf gets a hit rectangle, so the other elements can reach the callback only as its
  // ancestors.
  leaf.SetHitRect(0, 0, 10, 10);
  std::vector<Element*> seen;
  // The callback sees the hit element first and then each parent. The element that answers Stop
  // has already been recorded, so middle is in the list and root is not.
  VisualTreeHelper::HitTest(
      &root, [&](Element* e) {
        seen.push_back(e);
        return e == &middle ? HitTestResultBehavior::Stop : HitTestResultBehavior::Continue;
      },
      {5, 5});
  EXPECT_EQ(seen, (std::vector<Element*>{&leaf, &middle}));

  seen.clear();
  VisualTreeHelper::HitTest(&root, [&](Element* e) { seen.push_back(e); return HitTestResultBehavior::Continue; }, {5, 5});
  EXPECT_EQ(seen, (std::vector<Element*>{&leaf, &middle, &root}));
}

TEST(VisualTree, CaptureMarkReachesEveryEnclosingEditor) {
  TestEditor outer;
  auto& plain = outer.Add();
  auto& inner = plain.Add<TestEditor>();
  PropagateMouseCapturedWithin(&inner, true);
  EXPECT_TRUE(inner.isMouseCaptureWithin);
  EXPECT_TRUE(outer.isMouseCaptureWithin);
  // The walk goes upward from plain, so it clears the outer editor and never visits the inner one.
  PropagateMouseCapturedWithin(&plain, false);
  EXPECT_TRUE(inner.isMouseCaptureWithin);  // below the starting element
  EXPECT_FALSE(outer.isMouseCaptureWithin);
}

TEST(VisualTree, ParentArrangeIsInvalidatedForControlsInThePanelType) {
  Panel panel;
  auto& control = panel.Add();
  auto& decoration = panel.Add();
  decoration.isControl_ = false;
  TestElement other;
  auto& elsewhere = other.Add();

  // Of the three calls only the first counts: the decoration has the right parent but is no
  // control, and the last element's parent is not a Panel.
  InvalidateParentArrange<Panel>(&control);
  InvalidateParentArrange<Panel>(&decoration);
  InvalidateParentArrange<Panel>(&elsewhere);
  EXPECT_EQ(panel.arrangeInvalidations, 1);
  EXPECT_EQ(other.arrangeInvalidations, 0);
}

TEST(Geometry, VectorHelpersAndInverse) {
  EXPECT_EQ(LengthSquared({3, 4}), 25);
  EXPECT_EQ(ToVector(Size{7, 9}), (Vector{7, 9}));
  const Matrix m{2, 1, -1, 3, 5, -7};
  const Point p{1.5, -2};
  // The round trip uses floating-point arithmetic, so the result is compared within a tolerance
  // instead of exactly.
  const Point back = m.Inverted().Transform(m.Transform(p));
  EXPECT_NEAR(back.X, p.X, 1e-12);
  EXPECT_NEAR(back.Y, p.Y, 1e-12);
}

class RecordingSelector : public MultiSelector {
public:
  std::vector<SelectionChangedEventArgs> changes;

protected:
  // Stores a copy of each notice in order of arrival, so back() is the latest one.
  void OnSelectionChanged(const SelectionChangedEventArgs& args) override { changes.push_back(args); }
};

TEST(MultiSelector, ManyItemsSelectedAndChangeNotices) {
  // The objects are declared before the selector and therefore outlive it, as the selection is
  // held as raw pointers.
  QObject a, b, c;
  RecordingSelector selector;
  EXPECT_FALSE(selector.HasManyItemsSelected());
  selector.SelectItem(&a);
  EXPECT_FALSE(selector.HasManyItemsSelected());
  selector.SelectItem(&b);
  EXPECT_TRUE(selector.HasManyItemsSelected());
  selector.SelectItem(&b);  // no change, no notice
  ASSERT_EQ(selector.changes.size(), 2u);

  // Going from {a, b} to {b, c} gives a single notice with c added and a removed; b stays selected
  // and appears in neither list.
  selector.SetSelection({&b, &c});
  ASSERT_EQ(selector.changes.size(), 3u);
  EXPECT_EQ(selector.changes.back().AddedItems, (std::vector<QObject*>{&c}));
  EXPECT_EQ(selector.changes.back().RemovedItems, (std::vector<QObject*>{&a}));
  EXPECT_EQ(selector.Selection(), (std::vector<QObject*>{&b, &c}));

  // The previous call already dropped a, so this changes nothing and the count stays at 3.
  selector.UnselectItem(&a);
  EXPECT_EQ(selector.changes.size(), 3u);
  selector.ClearSelection();
  EXPECT_EQ(selector.changes.back().RemovedItems, (std::vector<QObject*>{&b, &c}));
  EXPECT_FALSE(selector.HasManyItemsSelected());
}

}  // namespace
}  // namespace quorb::canvas
