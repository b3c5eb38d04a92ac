// Item operations without input: the selection's batches, the dragging strategies' grid steps, the rubber-band
// helper, the item container's hit tests and events, the container generator on any host, and the locks of a
// cancelled bring-into-view.
#include "editor-control/DraggingStrategy.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/ItemContainerGenerator.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/SelectionHelper.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quorb::canvas {
namespace {

// A selector that records each change notice.
class RecordingSelector : public MultiSelector {
public:
  std::vector<SelectionChangedEventArgs> notices;

protected:
  // The arguments are copied, so each notice can still be checked after the selection has moved
  // on.
  void OnSelectionChanged(const SelectionChangedEventArgs& args) override { notices.push_back(args); }
};

TEST(Selection, BatchesReportTheirNetChangeOnce) {
  // The selector works with raw pointers; the objects are declared before it and so outlive it.
  std::vector<std::unique_ptr<QObject>> objects;
  for (int i = 0; i < 200; ++i) objects.push_back(std::make_unique<QObject>());
  QObject* a = objects[0].get();
  QObject* b = objects[1].get();
  QObject* c = objects[2].get();
  RecordingSelector selector;
  selector.SelectItem(a);
  {
    // The batch reports when it is destroyed, so the closing brace must come before the second
    // notice is expected. The one notice counted inside the block is from selecting a beforehand.
    MultiSelector::BatchUpdate batch(selector);
    selector.SelectItem(b);
    selector.SelectItem(c);
    selector.UnselectItem(b);  // back as it was: in neither list
    selector.UnselectItem(a);
    EXPECT_EQ(selector.notices.size(), 1u);  // nothing reported inside the batch
  }
  ASSERT_EQ(selector.notices.size(), 2u);
  EXPECT_EQ(selector.notices[1].AddedItems, std::vector<QObject*>{c});
  EXPECT_EQ(selector.notices[1].RemovedItems, std::vector<QObject*>{a});
  EXPECT_EQ(selector.Selection(), std::vector<QObject*>{c});

  // Selection order survives many removals (the holes they leave are squeezed out).
  std::vector<QObject*> all, odd;
  for (int i = 0; i < 200; ++i) {
    all.push_back(objects[static_cast<std::size_t>(i)].get());
    if (i % 2) odd.push_back(all.back());
  }
  selector.SetSelection(all);
  // Every second item goes in a call of its own, 100 removals in all, so the order and the lookups
  // are checked on a list full of gaps.
  for (int i = 0; i < 200; i += 2) selector.UnselectItem(all[static_cast<std::size_t>(i)]);
  EXPECT_EQ(selector.Selection(), odd);
  EXPECT_EQ(selector.SelectedCount(), 100u);
  EXPECT_FALSE(selector.IsSelected(all[0]));
  EXPECT_TRUE(selector.IsSelected(all[1]));
  // Setting what is already selected changes nothing and says nothing.
  const std::size_t before = selector.notices.size();
  selector.SetSelection(odd);
  EXPECT_EQ(selector.notices.size(), before);

  // Leaving multiple selection keeps the first item in selection order and drops the rest. From
  // then on, selecting an item replaces the current one.
  selector.SetSelectionMode(SelectionMode::Single);
  EXPECT_EQ(selector.Selection(), std::vector<QObject*>{odd.front()});
  selector.SelectItem(a);
  EXPECT_EQ(selector.Selection(), std::vector<QObject*>{a});
}

TEST(Selection, RemoveRangeIsOneChange) {
  QObject a, b, c, d;
  ObservableItemList list({&a, &b, &c, &d, &b});
  std::vector<CollectionChange> changes;
  list.CollectionChanged()->Connect([&](const CollectionChange& change) { changes.push_back(change); });
  // Each entry takes out one occurrence: b is in the list twice but asked for three times, so the
  // last request finds nothing and is left out of OldItems. A call that removes nothing, like the
  // later one for d, sends no notice.
  list.RemoveRange({&b, &d, &b, &b});
  EXPECT_EQ(list.Items(), (std::vector<QObject*>{&a, &c}));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Action, CollectionChangeAction::Remove);
  EXPECT_EQ(changes[0].OldItems, (std::vector<QObject*>{&b, &d, &b}));
  list.RemoveRange({&d});
  EXPECT_EQ(changes.size(), 1u);
}

// The order runs from a b to c a b, then c a b d, then d c a b after the move, and ends as d b.
// The host's child count shows that containers are parented to it and leave it together with their
// items.
TEST(ContainerGenerator, WorksOnAnyHostAndFindsItemsAfterEveryChange) {
  QGraphicsRectItem host;
  ItemContainerGenerator generator(host, [](QObject*) { return std::make_unique<QGraphicsRectItem>(); });
  QObject a, b, c, d;
  auto list = std::make_shared<ObservableItemList>(std::vector<QObject*>{&a, &b});
  generator.SetSource(list);
  EXPECT_EQ(host.childItems().size(), 2);
  list->Insert(0, &c);  // not an append: earlier indices move
  EXPECT_EQ(generator.IndexOf(&a), 1);
  list->Add(&d);
  EXPECT_EQ(generator.IndexOf(&d), 3);
  list->Move(3, 0);
  EXPECT_EQ(generator.IndexOf(&d), 0);
  EXPECT_EQ(generator.IndexOf(&b), 3);
  list->RemoveRange({&c, &a});
  EXPECT_EQ(generator.Items(), (std::vector<QObject*>{&d, &b}));
  EXPECT_EQ(generator.IndexOf(&a), -1);
  EXPECT_EQ(host.childItems().size(), 2);
}

// Containers of an editor that is never shown.
class Containers : public ::testing::Test {
protected:
  // Adding to the bound list makes the editor create the container at once, so it can be looked up
  // on the next line. This relies on SetUp having bound the list.
  ItemContainer& Add(Point location, Size size = {100, 50}) {
    objects.push_back(std::make_unique<QObject>());
    list->Add(objects.back().get());
    auto* container = dynamic_cast<ItemContainer*>(editor.ContainerFromItem(objects.back().get()));
    container->SetSize(size);
    container->SetLocation(location);
    return *container;
  }
  std::vector<QGraphicsItem*> All() const { return editor.ItemContainers(); }
  void TearDown() override {
    // The flag is static and one test turns it off; without the reset, later tests would drag with
    // snapping off.
    MeshlyEditor::SnapOnDragEnd = true;
    // Queued events are delivered here, while the editor and the items still exist.
    QCoreApplication::sendPostedEvents();
  }

  // Members are destroyed in reverse order: the editor goes first, then the list, then the objects
  // that both refer to.
  std::vector<std::unique_ptr<QObject>> objects;
  std::shared_ptr<ObservableItemList> list = std::make_shared<ObservableItemList>();
  MeshlyEditor editor;
  void SetUp() override { editor.SetItemsSource(list); }
};

// Only whole cells are applied and the rest is kept for the next step: on 16, the first 10 moves
// nothing, the second makes 20, which moves 16 and keeps 4. Negative sums are cut toward zero, so
// -10 gives 0 and not -16. A step of 40 moves 32 and keeps 8; 1 more makes 9, still short of a
// cell.
TEST_F(Containers, GridStepsCarryTheirRemainder) {
  const struct {
    const char* name;
    std::uint32_t cell;
    std::vector<double> deltas;
    std::vector<double> translations;
  } cases[] = {
      {"10 + 10 on 16", 16, {10, 10}, {0, 16}},
      {"-10 - 10 on 16", 16, {-10, -10}, {0, -16}},
      {"fractions on 1", 1, {0.5, 0.7, 0.4}, {0, 1, 1}},
      {"big step on 16", 16, {40, 1}, {32, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemContainer& container = Add({0, 0});
    DraggingOptimized strategy({&container}, c.cell);
    for (std::size_t i = 0; i < c.deltas.size(); ++i) {
      strategy.Update({c.deltas[i], c.deltas[i]});
      EXPECT_EQ(container.Translation(), (Vector{c.translations[i], c.translations[i]})) << i;
    }
    strategy.Abort();
  }
}

// Until End, this strategy moves only the translation. Previews report location plus translation,
// so (5, 7) gives (21, 23), then (53, 23), and Abort reports the start again.
TEST_F(Containers, OptimizedDragPreviewsAndCommitsOrRestores) {
  ItemContainer& a = Add({5, 7});
  ItemContainer& b = Add({100, 100});
  ItemContainer& fixed = Add({300, 0});
  fixed.SetIsDraggable(false);
  std::vector<Point> previews;
  a.PreviewLocationChanged.Connect([&](Point p) { previews.push_back(p); });

  DraggingOptimized cancelled(All(), 16);
  cancelled.Update({16, 16});
  cancelled.Update({32, 0});
  EXPECT_TRUE(a.IsPreviewingLocation());
  EXPECT_EQ(fixed.Translation(), Vector{});
  cancelled.Abort();
  EXPECT_EQ(a.Location(), (Point{5, 7}));
  EXPECT_EQ(a.Translation(), Vector{});
  EXPECT_EQ(previews, (std::vector<Point>{{21, 23}, {53, 23}, {5, 7}}));

  DraggingOptimized committed(All(), 16);
  committed.Update({16, 16});
  committed.End();
  EXPECT_EQ(a.Location(), (Point{16, 16}));  // (21, 23) snapped
  // 100 + 16 = 116, snapped to 112.
  EXPECT_EQ(b.Location(), (Point{112, 112}));
  EXPECT_FALSE(a.IsPreviewingLocation());
  // 300 is no multiple of 16, so an unchanged value proves the undraggable container was neither
  // moved nor snapped.
  EXPECT_EQ(fixed.Location(), (Point{300, 0}));

  // Nothing moved: the location stays off the grid.
  a.SetLocation({5, 7});
  DraggingOptimized idle(All(), 16);
  idle.End();
  EXPECT_EQ(a.Location(), (Point{5, 7}));
  // Without snapping, End commits the plain sum: 5 + 16 = 21, with y left at 7.
  MeshlyEditor::SnapOnDragEnd = false;
  DraggingOptimized unsnapped(All(), 16);
  unsnapped.Update({16, 0});
  unsnapped.End();
  EXPECT_EQ(a.Location(), (Point{21, 7}));
}

// Here each step goes straight into the location, so Abort has to subtract the total moved so far:
// 32 + 16 = 48.
TEST_F(Containers, SimpleDragWritesEveryStep) {
  ItemContainer& a = Add({5, 7});
  ItemContainer& fixed = Add({300, 0});
  fixed.SetIsDraggable(false);
  DraggingSimple cancelled(All(), 16);
  cancelled.Update({32, 0});
  EXPECT_EQ(a.Location(), (Point{37, 7}));
  cancelled.Update({16, 0});
  cancelled.Abort();
  EXPECT_EQ(a.Location(), (Point{5, 7}));  // back by 48
  EXPECT_EQ(fixed.Location(), (Point{300, 0}));

  DraggingSimple idle(All(), 16);
  idle.End();  // every container is snapped, moved or not
  EXPECT_EQ(a.Location(), (Point{0, 0}));
  EXPECT_EQ(fixed.Location(), (Point{300, 0}));
}

TEST_F(Containers, HitTests) {
  // The points are in the container's own coordinates: (0, 0) hits although the container stands
  // at (10, 10). The far edges belong to it too.
  ItemContainer& container = Add({10, 10}, {100, 50});
  const struct {
    Point point;
    bool selectable;
  } points[] = {{{0, 0}, true}, {{100, 50}, true}, {{100.5, 50}, false}, {{-0.5, 0}, false}, {{50, 50.5}, false}};
  for (const auto& p : points) {
    EXPECT_EQ(container.IsSelectableLocation(p.point), p.selectable) << p.point.X << "," << p.point.Y;
  }
  // The desired size replaces the real one in the tests that follow, so the container covers (10,
  // 10) to (30, 30) for area checks. With true as second argument the area must hold all of it,
  // and an exact fit is enough; with false an overlap will do.
  container.SetDesiredSizeForSelection(Size{20, 20});
  EXPECT_FALSE(container.IsSelectableLocation({50, 10}));
  EXPECT_TRUE(container.IsSelectableInArea({25, 25, 100, 100}, false));
  EXPECT_FALSE(container.IsSelectableInArea({25, 25, 100, 100}, true));
  EXPECT_TRUE(container.IsSelectableInArea({10, 10, 20, 20}, true));
  EXPECT_TRUE(container.IsSelectableInArea({30, 30, 5, 5}, false));  // touching counts

  container.SetBorderThickness(Thickness::Uniform(1));
  EXPECT_EQ(container.SelectedMargin(), Thickness::Uniform(-1));
}

// The preview state has three values, unset, false and true, each with a pseudo-class of its own.
// The handlers sit on the editor, so the events must travel up from the container.
TEST_F(Containers, SelectionEventsAndPreviewClasses) {
  ItemContainer& container = Add({0, 0});
  std::vector<std::string> events;
  editor.AddHandler(ItemContainer::SelectedEvent(), [&](Element*, RoutedEventArgs&) { events.push_back("selected"); });
  editor.AddHandler(ItemContainer::UnselectedEvent(),
                    [&](Element*, RoutedEventArgs&) { events.push_back("unselected"); });
  EXPECT_TRUE(container.HasPseudoClass(":null-previewing-selection"));
  container.SetIsSelected(true);
  EXPECT_TRUE(container.HasPseudoClass(":selected"));
  container.SetIsPreviewingSelection(false);
  EXPECT_TRUE(container.HasPseudoClass(":not-previewing-selection"));
  EXPECT_FALSE(container.HasPseudoClass(":null-previewing-selection"));
  container.SetIsPreviewingSelection(true);
  EXPECT_TRUE(container.HasPseudoClass(":previewing-selection"));
  container.SetIsPreviewingSelection(std::nullopt);
  editor.SetIsSelecting(true);
  container.SetIsSelected(false);  // a rubber band at work: no per-item events
  editor.SetIsSelecting(false);
  container.SetIsSelected(true);
  container.SetIsSelectable(false);  // an unselectable item cannot stay selected
  EXPECT_FALSE(container.IsSelected());
  // Three events from four changes: the unselection made while the editor was selecting is silent,
  // and the last entry comes from SetIsSelectable(false).
  EXPECT_EQ(events, (std::vector<std::string>{"selected", "selected", "unselected"}));
}

TEST_F(Containers, RubberBandHelper) {
  // The items lie 10 apart and are 5 wide, so the right edge of the band decides how many it
  // touches.
  for (int i = 0; i < 150; ++i) {
    Add({i * 10.0, 0}, {5, 5});
  }
  ASSERT_TRUE(editor.ShouldThrottleRealtimeSelection());
  editor.SetEnableRealtimeSelection(true);
  std::int64_t now = 1000;
  // The helper reads its time through this lambda, which holds now by reference; the test moves
  // the clock by adding to it, with no real waiting.
  SelectionHelper helper(editor, [&] { return now; });
  helper.Start({100, 100}, SelectionType::Replace);
  EXPECT_TRUE(editor.IsSelecting());
  helper.Update({40, 160});
  // Dragging left of the start still gives a positive size: x runs from 40 to 100 and y from 100
  // to 160.
  EXPECT_EQ(editor.SelectedArea(), (Rect{40, 100, 60, 60}));
  helper.Abort();
  EXPECT_FALSE(editor.IsSelecting());
  EXPECT_EQ(editor.SelectedCount(), 0u);

  // Throttled at 150 items: a second update 10 ms later shows no new preview; End applies the last area.
  SelectionHelper throttled(editor, [&] { return now; });
  throttled.Start({-1, -1}, SelectionType::Replace);
  throttled.Update({2, 1});
  const auto* first = dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(0));
  const auto* second = dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(1));
  EXPECT_EQ(first->IsPreviewingSelection(), std::optional<bool>(true));  // the first update was shown
  now += 10;
  throttled.Update({12, 1});
  // The band already reaches the second item at x 10, but only 10 ms have passed since the last
  // preview. The value is false, not unset, because the first preview also marked the items
  // outside the band.
  EXPECT_EQ(second->IsPreviewingSelection(), std::optional<bool>(false));
  now += 33;
  // The same point again, 43 ms after the last shown preview: the elapsed time alone lets it
  // through.
  throttled.Update({12, 1});
  EXPECT_EQ(second->IsPreviewingSelection(), std::optional<bool>(true));
  // No time has passed, so this area is not previewed, yet End must use it: 22 reaches the third
  // item, which starts at 20.
  throttled.Update({22, 1});
  throttled.End();
  EXPECT_EQ(editor.SelectedCount(), 3u);
  EXPECT_FALSE(editor.IsSelecting());

  SelectionHelper broken(editor);
  // A value outside the enum is accepted here and fails only when a preview has to act on it.
  // Abort must still end the selecting state afterwards and leave the three items selected.
  broken.Start({0, 0}, static_cast<SelectionType>(7));
  try {
    broken.PreviewSelection({0, 0, 10, 10});
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "SelectionType");
  }
  broken.Abort();
  EXPECT_FALSE(editor.IsSelecting());
  EXPECT_EQ(editor.SelectedCount(), 3u);
}

// The animated move locks panning while it runs and must hand back the earlier values when
// cancelled, not simply clear both locks: zooming was already disabled and stays so, panning was
// free and is free again.
TEST(BringIntoViewLocks, ACancelledMoveGivesBackWhatItFound) {
  MeshlyEditor editor;
  editor.resize(600, 400);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.SetDisableZooming(true);
  editor.BringIntoView({5000, 0}, true);
  // Checks that the animated move is still under way; otherwise the next call would have nothing
  // to cancel.
  ASSERT_TRUE(editor.DisablePanning());
  editor.BringIntoView({300, 200}, false);  // cancels the animated one
  EXPECT_TRUE(editor.DisableZooming());
  EXPECT_FALSE(editor.DisablePanning());
  EXPECT_FALSE(editor.IsPanning());
}

}  // namespace
}  // namespace quorb::canvas
