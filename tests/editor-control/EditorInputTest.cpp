// The editor driven through real Qt input on its viewport: item selection clicks, item drags, rubber bands,
// panning, pushing, the held context menu, command gestures and capture loss.
#include "editor-control/CanvasTestItems.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGraphicsScene>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorb::canvas {
namespace {

using testing::RecordingCommand;

// A window that counts the context menus that reach it from the editor inside.
class MenuHost : public QWidget {
public:
  // Public because a test resets it to zero before each of its cases and reads it from outside the
  // class.
  int menus = 0;

protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    // Qt offers a context menu event to the parent widget when the child ignores it, so a count
    // here means the editor inside passed the request on. Accepting it ends the propagation at
    // this window.
    ++menus;
    event->accept();
  }
};

// Five 100 × 50 items in a row at y 20 (x 20, 130, 240, 350, 460) on a 600 × 400 editor at zoom 1, so graph
// and screen coordinates agree; a bound selection list.
class EditorInput : public ::testing::Test {
protected:
  // The order matters: the source must be set before C(i) can find containers, and sizes and
  // locations are in place before the window is shown. If the window is never exposed the
  // assertion ends the setup, and the test body does not run.
  void SetUp() override {
    // The list takes raw pointers; the objects themselves are owned by data.
    std::vector<QObject*> list;
    for (int i = 0; i < 5; ++i) {
      data.push_back(std::make_unique<QObject>());
      list.push_back(data.back().get());
    }
    items = std::make_shared<ObservableItemList>(list);
    editor = new MeshlyEditor(&host);
    editor->SetItemsSource(items);
    editor->SetSelectedItems(bound);
    for (int i = 0; i < 5; ++i) {
      // With a width of 100 and a step of 110 there is a 10-unit gap between neighbours. Item 4
      // spans x 460 to 560, and all items span y 20 to 70, so anything lower on the canvas is
      // empty.
      C(i)->SetSize(Size{100, 50});
      C(i)->SetLocation({20 + i * 110.0, 20});
    }
    host.resize(600, 400);
    editor->resize(600, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Runs after the sizes and locations are set and before any test clicks by coordinate, so the
    // layout already reflects them.
    editor->ItemsHost().Arrange();
    editor->setFocus();
  }
  // Runs after a failed assertion too, so a test that switches off the static AllowDragCancel
  // cannot change the outcome of the next one. Posted events are delivered here while the editor
  // and the items still exist.
  void TearDown() override {
    ItemContainer::AllowDragCancel = true;
    QCoreApplication::sendPostedEvents();
  }

  // Yields null if the container is of another type. Callers dereference the result unchecked, so
  // they rely on the editor creating ItemContainer objects for plain QObject items.
  ItemContainer* C(int i) const { return dynamic_cast<ItemContainer*>(editor->ContainerFromIndex(i)); }
  QObject* D(int i) const { return data[static_cast<std::size_t>(i)].get(); }
  // Mouse events go to the viewport, because that is the widget of a graphics view that receives
  // them; key events in these tests are sent to the editor itself.
  QWidget* V() const { return editor->viewport(); }
  // A point inside item i.
  static QPoint In(int i) { return QPoint(30 + i * 110, 30); }

  // Asks the editor about each item instead of reading the bound list, so the two can be compared
  // independently. The set makes the order of selection irrelevant.
  std::set<int> Selected() const {
    std::set<int> selected;
    for (int i = 0; i < 5; ++i) {
      if (editor->IsSelected(D(i))) selected.insert(i);
    }
    return selected;
  }
  // Replaces the whole selection, so a table case can start from its own state whatever the
  // previous case left behind.
  void Select(const std::set<int>& indices) {
    std::vector<QObject*> list;
    for (int i : indices) list.push_back(D(i));
    editor->SetSelection(list);
  }
  // Counts a bubbling event at the editor, handled or not.
  int* Count(const RoutedEvent& event) {
    // Each counter has its own heap allocation, so the address captured by the handler stays valid
    // when a later call makes the vector grow.
    counters.push_back(std::make_unique<int>(0));
    int* counter = counters.back().get();
    editor->AddHandler(event, [counter](Element*, RoutedEventArgs&) { ++*counter; }, true);
    return counter;
  }

  // Members are destroyed in reverse order: the host goes first and takes the editor along, then
  // the counters its handlers point to, then the lists, and the items last. Moving data or
  // counters below the host would leave the editor with dangling pointers during its destruction.
  std::vector<std::unique_ptr<QObject>> data;
  std::shared_ptr<ObservableItemList> items;
  std::shared_ptr<ObservableItemList> bound = std::make_shared<ObservableItemList>();
  std::vector<std::unique_ptr<int>> counters;
  MenuHost host;
  MeshlyEditor* editor = nullptr;  // owned by the host
};

TEST_F(EditorInput, ClickSelectionRules) {
  const struct {
    const char* name;
    std::set<int> before;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    int item;
    std::set<int> after;
  } cases[] = {
      {"plain click selects only the item", {0, 1}, Qt::LeftButton, Qt::NoModifier, 2, {2}},
      {"plain click on a selected item keeps only it", {0, 1}, Qt::LeftButton, Qt::NoModifier, 1, {1}},
      {"Shift keeps a selected item", {0, 1}, Qt::LeftButton, Qt::ShiftModifier, 1, {0, 1}},
      {"Shift adds", {0, 1}, Qt::LeftButton, Qt::ShiftModifier, 3, {0, 1, 3}},
      {"Control toggles off", {0, 1}, Qt::LeftButton, Qt::ControlModifier, 1, {0}},
      {"Control toggles on", {0, 1}, Qt::LeftButton, Qt::ControlModifier, 2, {0, 1, 2}},
      {"Alt deselects", {0, 1}, Qt::LeftButton, Qt::AltModifier, 1, {0}},
      {"right click on one of several selected keeps all", {0, 1}, Qt::RightButton, Qt::NoModifier, 1, {0, 1}},
      {"right click on an unselected item selects it alone", {0, 1}, Qt::RightButton, Qt::NoModifier, 3, {3}},
  };
  // For each row, before is applied through the editor, the click is made at one point without a
  // move, and after is compared. The capture and the scene's mouse grabber are checked as well,
  // since a leftover one would redirect the next row's click.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.before);
    QTest::mouseClick(V(), c.button, c.modifiers, In(c.item));
    EXPECT_EQ(Selected(), c.after);
    EXPECT_FALSE(editor->IsMouseCaptureWithin());
    EXPECT_EQ(editor->scene()->mouseGrabberItem(), nullptr);
  }
  // The bound list followed every change.
  EXPECT_EQ(static_cast<std::size_t>(bound->Count()), Selected().size());
}

TEST_F(EditorInput, PressOnAnUnselectedItemForgetsTheOthersAtOnce) {
  Select({0, 1});
  // Press and release are sent separately to see the state in between: the old selection is
  // dropped on the press, while item 2 joins it on the release. Until then the item just shows as
  // pressed.
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, In(2));
  EXPECT_EQ(Selected(), std::set<int>{});
  EXPECT_TRUE(C(2)->HasPseudoClass(":pressed"));
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, In(2));
  EXPECT_EQ(Selected(), std::set<int>{2});
  EXPECT_TRUE(C(2)->HasPseudoClass(":selected"));
}

TEST_F(EditorInput, DragOfTwoSelectedItemsMovesBothAndEscapeRestoresThem) {
  auto started = std::make_shared<RecordingCommand>();
  auto completed = std::make_shared<RecordingCommand>();
  editor->ItemsDragStartedCommand = started;
  editor->ItemsDragCompletedCommand = completed;
  // Counts the routed event beside the command, so that a drag of two items is shown to raise one
  // start and not one for each item.
  int* dragStarted = Count(ItemContainer::DragStartedEvent());
  std::vector<bool> canceled;
  // Records the Canceled flag of each completion in order, so the vector shows both how many drags
  // ended and how each of them ended.
  editor->AddHandler(ItemContainer::DragCompletedEvent(), [&](Element*, RoutedEventArgs& args) {
    canceled.push_back(static_cast<DragCompletedEventArgs&>(args).Canceled);
  });
  Select({0, 1});

  // A one-unit move starts the drag (from where that move went); the release completes it.
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, In(0));
  // The drag's origin becomes (31, 30), where this move ends, and not the press point (30, 30).
  // Offsets below are measured from there.
  QTest::mouseMove(V(), In(0) + QPoint(1, 0));
  EXPECT_EQ(*dragStarted, 1);
  EXPECT_EQ(started->executed.size(), 1u);
  EXPECT_TRUE(C(0)->IsPreviewingLocation());
  // The pointer is now at (81, 50), so the offset from (31, 30) is (50, 20). Item 1 was not
  // touched by the pointer but is selected, so it previews the same offset.
  QTest::mouseMove(V(), In(0) + QPoint(51, 20));
  EXPECT_EQ(C(1)->Translation(), (Vector{50, 20}));  // previewed, not written yet
  EXPECT_EQ(C(1)->Location(), (Point{130, 20}));
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, In(0) + QPoint(51, 20));
  EXPECT_EQ(canceled, std::vector<bool>{false});
  // The release writes the previewed offset into the location: (20 + 50, 20 + 20) for item 0 and
  // (130 + 50, 20 + 20) for item 1. The translation is back to zero afterwards; otherwise the
  // offset would count twice.
  EXPECT_EQ(C(0)->Location(), (Point{70, 40}));
  EXPECT_EQ(C(1)->Location(), (Point{180, 40}));
  EXPECT_EQ(C(1)->Translation(), Vector{});
  // Item 2 is not selected, so it stays where it was.
  EXPECT_EQ(C(2)->Location(), (Point{240, 20}));
  EXPECT_EQ(completed->executed.size(), 1u);
  EXPECT_EQ(Selected(), (std::set<int>{0, 1}));

  // Escape cancels: both go back, the completed command still runs once, the release selects nothing.
  const QPoint from(81, 50);
  // Item 0 now covers x 70 to 170 and y 40 to 90, so the new press point (81, 50) hits it.
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(V(), from + QPoint(40, 40));
  // The first move put the origin at (121, 90), so this one gives an offset of (40, 0). There is a
  // real displacement for Escape to undo.
  QTest::mouseMove(V(), from + QPoint(80, 40));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(canceled, (std::vector<bool>{false, true}));
  // Cancelling returns to where this drag began, (70, 40), and not to the position from before the
  // first drag.
  EXPECT_EQ(C(0)->Location(), (Point{70, 40}));
  EXPECT_EQ(C(1)->Location(), (Point{180, 40}));
  EXPECT_EQ(C(0)->Translation(), Vector{});
  EXPECT_EQ(completed->executed.size(), 2u);
  // The button is still down after Escape. Its release must count neither as a click, which would
  // leave item 0 selected alone, nor as a second completion.
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, from + QPoint(80, 40));
  EXPECT_EQ(Selected(), (std::set<int>{0, 1}));
  EXPECT_EQ(completed->executed.size(), 2u);
}

TEST_F(EditorInput, EscapeDoesNothingWhenDragCancelIsNotAllowed) {
  // The flag is static and applies to all containers; TearDown turns it back on.
  ItemContainer::AllowDragCancel = false;
  std::vector<bool> canceled;
  editor->AddHandler(ItemContainer::DragCompletedEvent(), [&](Element*, RoutedEventArgs& args) {
    canceled.push_back(static_cast<DragCompletedEventArgs&>(args).Canceled);
  });
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, In(0));
  QTest::mouseMove(V(), In(0) + QPoint(1, 0));
  // The origin is (31, 30), so moving to (61, 30) makes the offset 30 and the final x 20 + 30 =
  // 50. Item 0 was not selected before the press and is dragged all the same.
  QTest::mouseMove(V(), In(0) + QPoint(31, 0));
  QTest::keyClick(editor, Qt::Key_Escape);
  // Escape left the drag running, so no completion has been reported yet. The release below then
  // ends it as an ordinary, uncancelled drag.
  EXPECT_TRUE(canceled.empty());
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, In(0) + QPoint(31, 0));
  EXPECT_EQ(canceled, std::vector<bool>{false});
  EXPECT_EQ(C(0)->Location(), (Point{50, 20}));
}

TEST_F(EditorInput, CaptureLossCompletesADrag) {
  const struct {
    const char* name;
    bool allowCancel;
    bool keyFirst;
    // The Canceled flag the completion should carry. A lost capture counts as a cancel when
    // cancelling is allowed, unless a key was released during the drag beforehand.
    bool expected;
  } cases[] = {
      {"cancel allowed", true, false, true},
      {"cancel not allowed", false, false, false},
      {"after a key release", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemContainer::AllowDragCancel = c.allowCancel;
    std::vector<bool> canceled;
    const auto id = editor->AddHandler(ItemContainer::DragCompletedEvent(), [&](Element*, RoutedEventArgs& args) {
      canceled.push_back(static_cast<DragCompletedEventArgs&>(args).Canceled);
    });
    QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, In(4));
    // A single move just starts the drag and sets its origin, so item 4 gets no offset and In(4)
    // still hits it in the next case.
    QTest::mouseMove(V(), In(4) + QPoint(0, 10));
    ASSERT_TRUE(editor->IsMouseCaptureWithin());
    if (c.keyFirst) {
      // Shift stands for any key that does not cancel; the release alone makes the difference to
      // the first case.
      QTest::keyRelease(editor, Qt::Key_Shift);
    }
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // sendEvent delivers synchronously, so the completion has been recorded by the time the next
    // line checks it.
    QCoreApplication::sendEvent(editor, &away);
    EXPECT_EQ(canceled, std::vector<bool>{c.expected});
    EXPECT_FALSE(editor->IsMouseCaptureWithin());  // auto-panning stops as well
    // The handler refers to this iteration's local vector, so it has to go before the vector does.
    // Otherwise the next case's drag would write through a dangling reference.
    editor->RemoveHandler(id);
    // Ends the press that is still held as far as the test is concerned, so the next case begins
    // with no button down.
    QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, In(4) + QPoint(0, 10));
  }
}

TEST_F(EditorInput, RubberBandSelectionTypes) {
  // From (10, 100) to (200, 60): the area (10, 60, 190, 40) touches items 0 and 1 only.
  const struct {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    std::set<int> before;
    // With items 0 and 1 in the band, remove turns {0, 3} into {3}, and invert drops 0, adds 1 and
    // leaves 3 alone, giving {1, 3}.
    std::set<int> after;
  } cases[] = {
      {"replace", Qt::NoModifier, {3}, {0, 1}},
      {"append", Qt::ShiftModifier, {3}, {0, 1, 3}},
      {"remove", Qt::AltModifier, {0, 3}, {3}},
      {"invert", Qt::ControlModifier, {0, 3}, {1, 3}},
  };
  // The final selection has to be the same in both modes. Realtime adds a preview on the
  // containers while the band is open, nothing more.
  for (const bool realtime : {false, true}) {
    editor->SetEnableRealtimeSelection(realtime);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (realtime ? " realtime" : ""));
      Select(c.before);
      // New commands for each case, so the counts of one start and one completion begin at zero.
      auto started = std::make_shared<RecordingCommand>();
      auto completed = std::make_shared<RecordingCommand>();
      editor->ItemsSelectStartedCommand = started;
      editor->ItemsSelectCompletedCommand = completed;
      const int changesBefore = bound->Count();
      (void)changesBefore;
      QTest::mousePress(V(), Qt::LeftButton, c.modifiers, QPoint(10, 100));
      EXPECT_TRUE(editor->IsSelecting());
      QTest::mouseMove(V(), QPoint(200, 60));
      // Dragging upwards still gives a positive height: the origin is the smaller x and y, (10,
      // 60), and the size is 200 - 10 by 100 - 60. Item 1, at x 130 to 230, is partly inside, and
      // touching is enough.
      EXPECT_EQ(editor->SelectedArea(), (Rect{10, 60, 190, 40}));
      // The preview is an optional value: empty means no preview, which differs from a preview of
      // false.
      EXPECT_EQ(C(1)->IsPreviewingSelection().has_value(), realtime);
      EXPECT_EQ(Selected(), c.before);  // nothing applied before the release
      QTest::mouseRelease(V(), Qt::LeftButton, c.modifiers, QPoint(200, 60));
      EXPECT_FALSE(editor->IsSelecting());
      EXPECT_EQ(Selected(), c.after);
      EXPECT_FALSE(C(1)->IsPreviewingSelection().has_value());
      EXPECT_EQ(started->executed.size(), 1u);
      EXPECT_EQ(completed->executed.size(), 1u);
    }
  }
}

TEST_F(EditorInput, RubberBandAppliesInOneChangeOfTheBoundList) {
  int changes = 0;
  // Connected before the band starts, so changes made during the drag would be counted too, not
  // just those on release.
  bound->CollectionChanged()->Connect([&](const CollectionChange&) { ++changes; });
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 100));
  // The band runs from x 5 to 595 and y 10 to 100, which encloses all five items. They must reach
  // the list as one notification and not as five.
  QTest::mouseMove(V(), QPoint(595, 10));
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, QPoint(595, 10));
  EXPECT_EQ(Selected(), (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(bound->Count(), 5);
}

TEST_F(EditorInput, ClickOnTheEmptyCanvasDeselectsEverything) {
  Select({1, 2});
  // The point lies well below the items, which end at y 70, so the press lands on the canvas
  // itself.
  QTest::mouseClick(V(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  EXPECT_EQ(Selected(), std::set<int>{});
}

TEST_F(EditorInput, EscapeAbortsARubberBandAndCaptureLossCommitsIt) {
  editor->SetEnableRealtimeSelection(true);
  Select({4});
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
  QTest::mouseMove(V(), QPoint(200, 60));
  // The preview must exist before Escape for its removal to mean anything, hence the assertion.
  ASSERT_EQ(C(0)->IsPreviewingSelection(), std::optional<bool>(true));
  EXPECT_TRUE(C(0)->HasPseudoClass(":previewing-selection"));
  // Item 4 is still selected here, but a plain band replaces the selection, so the preview already
  // shows it as dropped.
  EXPECT_TRUE(C(4)->HasPseudoClass(":not-previewing-selection"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->IsSelecting());
  EXPECT_EQ(Selected(), std::set<int>{4});
  // Checks all five, because items outside the band had a preview too and must lose it as well.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(C(i)->HasPseudoClass(":null-previewing-selection")) << i;
  }
  // The release that follows an aborted band must not apply it after all.
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
  EXPECT_EQ(Selected(), std::set<int>{4});

  // Losing the capture is no cancel: the band commits.
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
  QTest::mouseMove(V(), QPoint(200, 60));
  QFocusEvent away(QEvent::FocusOut, Qt::PopupFocusReason);
  // The same event cancels an item drag while cancelling is allowed, as the capture loss test
  // shows. Here it acts like a release instead, and {0, 1} replaces item 4.
  QCoreApplication::sendEvent(editor, &away);
  EXPECT_FALSE(editor->IsSelecting());
  EXPECT_FALSE(editor->IsMouseCaptureWithin());
  EXPECT_EQ(Selected(), (std::set<int>{0, 1}));
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
}

TEST_F(EditorInput, RightPanOpensTheContextMenuOnlyWhenItStayedPut) {
  const struct {
    const char* name;
    int distance;
    // The limit is inclusive: 12 units still count as staying put, 13 as a pan.
    int menus;
  } cases[] = {
      {"no move", 0, 1},
      {"12 units", 12, 1},
      {"13 units", 13, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.menus = 0;
    // The previous case may have panned, so both the menu count and the viewport start over.
    editor->SetViewportLocation({0, 0});
    QTest::mousePress(V(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
    // As on X11: the platform asks for the menu right after the press.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(300, 300), V()->mapToGlobal(QPoint(300, 300)));
    // The request arrives while the button is down and it is not yet known whether this becomes a
    // pan, so the editor has to hold it back.
    QCoreApplication::sendEvent(V(), &request);
    EXPECT_TRUE(editor->IsPanning());
    // Moving the pointer left moves the viewport right by the same distance, so the 13-unit case
    // ends at x 13. Small moves pan as well: the 12-unit case shifts the view and still opens the
    // menu.
    QTest::mouseMove(V(), QPoint(300 - c.distance, 300));
    EXPECT_EQ(host.menus, 0);  // held until the release
    QTest::mouseRelease(V(), Qt::RightButton, Qt::NoModifier, QPoint(300 - c.distance, 300));
    EXPECT_FALSE(editor->IsPanning());
    EXPECT_EQ(editor->ViewportLocation(), (Point{static_cast<double>(c.distance), 0}));
    EXPECT_EQ(host.menus, c.menus);
  }
}

TEST_F(EditorInput, PanningInsideARubberBand) {
  QTest::mousePress(V(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
  QTest::mouseMove(V(), QPoint(200, 60));
  // The pan button during the band pans; releasing it returns to the band.
  QTest::mousePress(V(), Qt::MiddleButton, Qt::NoModifier, QPoint(200, 60));
  EXPECT_TRUE(editor->IsPanning());
  // Ten pixels to the left at zoom 1 bring the viewport to x 10. The pointer at screen x 190 then
  // stands at graph x 200, the same graph point as before the pan.
  QTest::mouseMove(V(), QPoint(190, 60));
  EXPECT_EQ(editor->ViewportLocation(), (Point{10, 0}));
  QTest::mouseRelease(V(), Qt::MiddleButton, Qt::NoModifier, QPoint(190, 60));
  EXPECT_FALSE(editor->IsPanning());
  // The band was interrupted, not ended: with the left button still down it continues after the
  // pan.
  EXPECT_TRUE(editor->IsSelecting());

  // Releasing the selection button first commits the band and the pan goes on.
  QTest::mousePress(V(), Qt::MiddleButton, Qt::NoModifier, QPoint(190, 60));
  QTest::mouseRelease(V(), Qt::LeftButton, Qt::NoModifier, QPoint(190, 60));
  EXPECT_FALSE(editor->IsSelecting());
  EXPECT_TRUE(editor->IsPanning());
  // The pointer is still at graph x 200, short of item 2 at x 240, so the band takes items 0 and
  // 1.
  EXPECT_EQ(Selected(), (std::set<int>{0, 1}));
  QTest::mouseMove(V(), QPoint(180, 60));
  EXPECT_EQ(editor->ViewportLocation(), (Point{20, 0}));
  QTest::mouseRelease(V(), Qt::MiddleButton, Qt::NoModifier, QPoint(180, 60));
  EXPECT_FALSE(editor->IsPanning());
  // The capture is released with the last button, not when the band commits.
  EXPECT_FALSE(editor->IsMouseCaptureWithin());
}

TEST_F(EditorInput, PushingItemsApart) {
  auto started = std::make_shared<RecordingCommand>();
  auto completed = std::make_shared<RecordingCommand>();
  // A push reports through the same pair of commands as an item drag.
  editor->ItemsDragStartedCommand = started;
  editor->ItemsDragCompletedCommand = completed;
  const Qt::KeyboardModifiers push = Qt::ControlModifier | Qt::ShiftModifier;
  // The press is on empty canvas, because the gesture begins there and not on an item.
  QTest::mousePress(V(), Qt::LeftButton, push, QPoint(300, 200));
  QTest::mouseMove(V(), QPoint(309, 209));  // 9 on each axis: not yet
  // Each axis is tested by itself: the diagonal distance here is about 12.7, yet with 9 on either
  // axis the push has not started.
  EXPECT_FALSE(editor->IsPushingItems());
  QTest::mouseMove(V(), QPoint(310, 230));  // 10 across wins over 30 down
  ASSERT_TRUE(editor->IsPushingItems());
  EXPECT_EQ(editor->PushedAreaOrientation(), Orientation::Horizontal);
  // The area starts at the press point's x with no width, and runs from y -100 to 500, which is
  // 100 units beyond the 400-unit viewport at both ends.
  EXPECT_EQ(editor->PushedArea(), (Rect{300, -100, 0, 600}));
  EXPECT_EQ(started->executed.size(), 1u);
  QTest::mouseMove(V(), QPoint(342, 230));  // measured from the press: 42 along the axis
  EXPECT_EQ(editor->PushedArea(), (Rect{300, -100, 42, 600}));
  // Item 3 begins at x 350, right of the line at 300, and follows the push. Item 2 spans 240 to
  // 340, so it crosses the line but begins left of it and stays.
  EXPECT_EQ(C(3)->Translation(), (Vector{42, 0}));
  EXPECT_EQ(C(2)->Translation(), Vector{});
  QTest::mouseMove(V(), QPoint(250, 230));  // back beyond the line: a 2-unit area where it reached
  EXPECT_EQ(editor->PushedArea(), (Rect{250, -100, 2, 600}));
  // The final distance is 360 - 300 = 60, so items 3 and 4 end at 350 + 60 and 460 + 60. The
  // detour to the left leaves no trace in the result.
  QTest::mouseMove(V(), QPoint(360, 230));
  QTest::mouseRelease(V(), Qt::LeftButton, push, QPoint(360, 230));
  EXPECT_FALSE(editor->IsPushingItems());
  EXPECT_EQ(C(3)->Location(), (Point{410, 20}));
  EXPECT_EQ(C(4)->Location(), (Point{520, 20}));
  EXPECT_EQ(C(2)->Location(), (Point{240, 20}));
  EXPECT_EQ(completed->executed.size(), 1u);

  // Escape cancels a push: everything goes back.
  QTest::mousePress(V(), Qt::LeftButton, push, QPoint(300, 200));
  // There is no horizontal movement, so 40 units down choose the vertical orientation.
  QTest::mouseMove(V(), QPoint(300, 240));
  ASSERT_EQ(editor->PushedAreaOrientation(), Orientation::Vertical);
  QTest::mouseMove(V(), QPoint(300, 150));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->IsPushingItems());
  // Going back means the location before this push, which is the 410 left by the first one and not
  // the original 350.
  EXPECT_EQ(C(3)->Location(), (Point{410, 20}));
  QTest::mouseRelease(V(), Qt::LeftButton, push, QPoint(300, 150));
}

TEST_F(EditorInput, CommandGesturesOfTheFocusedEditor) {
  // Read from the editor instead of assumed, so the check is that zooming in and then out returns
  // to the start, whatever the step is.
  const double zoom = editor->ViewportZoom();
  QTest::keyClick(editor, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_GT(editor->ViewportZoom(), zoom);
  QTest::keyClick(editor, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(editor->ViewportZoom(), zoom);

  int changes = 0;
  bound->CollectionChanged()->Connect([&](const CollectionChange&) { ++changes; });
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::set<int>{0, 1, 2, 3, 4}));
  // Selecting all five items reaches the bound list as a single change.
  EXPECT_EQ(changes, 1);

  // With an item focused, the route starts at it and still reaches the editor's commands.
  QTest::mouseClick(V(), Qt::LeftButton, Qt::NoModifier, In(1));
  // The click also left item 1 selected alone, so the second Control+A has four items to add and
  // cannot pass on the earlier result.
  ASSERT_EQ(editor->scene()->focusItem(), C(1));
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::set<int>{0, 1, 2, 3, 4}));

  // A key no command takes goes on to the editor's parent.
  QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
  // A new key event counts as accepted until a receiver ignores it, so the check below proves that
  // neither the editor nor its parent took the key.
  QCoreApplication::sendEvent(editor, &other);
  EXPECT_FALSE(other.isAccepted());
}

TEST_F(EditorInput, CuttingNeedsAGestureAndThenCutsWhatTheLineCrosses) {
  // A connection-like element lying across the canvas at y 300, registered as cuttable.
  class Wire : public GraphicsElement {
  public:
    explicit Wire(QObject* data) : data_(data) {}
    QObject* DataContext() const override { return data_; }
    // The default shape of a graphics item is its bounding rectangle, so the wire can be hit from
    // y 295 to 305 across the full width.
    QRectF boundingRect() const override { return {0, 295, 600, 10}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

  private:
    QObject* data_;
  };
  QObject connection;
  auto* wire = new Wire(&connection);
  // The parent item takes ownership, so the wire is deleted with the layer and there is no delete
  // here.
  wire->setParentItem(&editor->ConnectionsLayer());
  // The set of types is static and shared by all editors, so the type is taken out again at the
  // end of the test.
  MeshlyEditor::CuttingConnectionTypes().insert(typeid(Wire));
  auto remove = std::make_shared<RecordingCommand>();
  editor->RemoveConnectionCommand = remove;

  // The same button and modifiers are used for all three attempts, so the binding alone decides
  // whether the editor cuts.
  const Qt::KeyboardModifiers cut = Qt::AltModifier | Qt::ShiftModifier;
  QTest::mousePress(V(), Qt::LeftButton, cut, QPoint(100, 250));
  EXPECT_FALSE(editor->IsCutting());  // unbound by default
  QTest::mouseRelease(V(), Qt::LeftButton, cut, QPoint(100, 250));

  // Rebinding the entry itself (the table's references are shared with the commands, so they stay).
  const GestureRef& cutGesture = EditorGestures::Instance().Editor.Cut;
  // The gesture table is a shared instance too, so the previous value is kept and put back at the
  // end for the tests that follow.
  const std::shared_ptr<InputGesture> unbound = cutGesture->Value();
  cutGesture->SetValue(std::make_shared<MouseGesture>(MouseAction::LeftClick, KeyModifiers::Alt | KeyModifiers::Shift));
  QTest::mousePress(V(), Qt::LeftButton, cut, QPoint(100, 250));
  EXPECT_TRUE(editor->IsCutting());
  // The line from (100, 250) to (120, 350) passes y 300 at x 110, in the middle of the wire.
  QTest::mouseMove(V(), QPoint(120, 350));
  EXPECT_EQ(editor->CuttingLineEnd(), (Point{120, 350}));
  QTest::mouseRelease(V(), Qt::LeftButton, cut, QPoint(120, 350));
  EXPECT_FALSE(editor->IsCutting());
  ASSERT_EQ(remove->executed.size(), 1u);
  // The command receives the wire's data context, not the wire itself.
  EXPECT_EQ(std::any_cast<QObject*>(remove->executed.front()), &connection);

  // Escape cancels: nothing is removed.
  QTest::mousePress(V(), Qt::LeftButton, cut, QPoint(100, 250));
  QTest::mouseMove(V(), QPoint(120, 350));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->IsCutting());
  QTest::mouseRelease(V(), Qt::LeftButton, cut, QPoint(120, 350));
  // Still the one removal from the completed cut.
  EXPECT_EQ(remove->executed.size(), 1u);
  MeshlyEditor::CuttingConnectionTypes().erase(typeid(Wire));
  cutGesture->SetValue(unbound);
}

}  // namespace
}  // namespace quorb::canvas
