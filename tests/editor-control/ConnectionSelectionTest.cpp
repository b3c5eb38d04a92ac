// The editor's connections host: a container per connection item from the connection template, selection
// clicks, the bound connection selection, and culling of connections outside the viewport.
#include "editor-control/ConnectionContainers.h"
#include "editor-control/Connections.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <set>
#include <vector>

namespace quorb::canvas {
namespace {

// Four horizontal connections at y 50, 100, 150 and 200 on a 400 × 300 editor.
class ConnectionSelection : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<QObject*> list;
    for (int i = 0; i < 4; ++i) {
      data.push_back(std::make_unique<QObject>());
      // The height is kept on the data object, so the template below can place a line knowing
      // nothing but its item.
      data.back()->setProperty("y", 50.0 * (i + 1));
      list.push_back(data.back().get());
    }
    // The template runs once for each container and hands over ownership of the line it builds.
    // With both offsets off, a line runs exactly from x 20 to x 300.
    editor.SetConnectionTemplate(std::make_shared<DataTemplate>([](QObject* item) {
      auto line = std::make_unique<LineConnection>();
      line->SetSourceOffsetMode(ConnectionOffsetMode::None);
      line->SetTargetOffsetMode(ConnectionOffsetMode::None);
      const double y = item->property("y").toDouble();
      line->SetSource({20, y});
      line->SetTarget({300, y});
      // A line without a stroke has no hit area. The brush and the thickness of 4 are what make
      // the simulated clicks land.
      line->SetStroke(Qt::black);
      line->SetStrokeThickness(4);
      line->SetIsSelectable(true);
      line->SetDataContext(item);
      return line;
    }));
    // The test keeps its own reference to this list, so later changes to it reach the editor
    // through the list's notifications.
    connections = std::make_shared<ObservableItemList>(list);
    editor.SetConnections(connections);
    editor.SetSelectedConnections(bound);
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The host is found through the layer's child items. The assertion stops the test here if it
    // is missing, because the helpers below dereference it unchecked.
    host = dynamic_cast<ConnectionsMultiSelector*>(GetHost());
    ASSERT_NE(host, nullptr);
  }
  // Delivers events still queued while the editor and the data objects are alive; the fixture's
  // members are destroyed only after this.
  void TearDown() override { QCoreApplication::sendPostedEvents(); }

  QGraphicsItem* GetHost() const {
    const auto children = editor.ConnectionsLayer().childItems();
    return children.isEmpty() ? nullptr : children.front();
  }
  ConnectionContainer* C(int i) const { return host->ContainerFromIndex(i); }
  // Asks the host item by item rather than reading the bound list, so the two sides can be
  // compared independently.
  std::set<int> Selected() const {
    std::set<int> selected;
    for (int i = 0; i < 4; ++i) {
      if (host->IsSelected(data[static_cast<std::size_t>(i)].get())) selected.insert(i);
    }
    return selected;
  }
  // The x of 150 is well inside every line, and the y repeats the formula used for the data: index
  // 2 is clicked at y 150.
  void Click(int i, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(editor.viewport(), button, modifiers, QPoint(150, 50 * (i + 1)));
  }

  // Declared before the editor and therefore destroyed after it, so the raw pointers the editor
  // works with stay valid for its whole life.
  std::vector<std::unique_ptr<QObject>> data;
  std::shared_ptr<ObservableItemList> connections;
  std::shared_ptr<ObservableItemList> bound = std::make_shared<ObservableItemList>();
  MeshlyEditor editor;
  ConnectionsMultiSelector* host = nullptr;
};

TEST_F(ConnectionSelection, ContainersHoldTheTemplatesConnection) {
  ASSERT_EQ(host->ItemCount(), 4);
  ASSERT_NE(C(2)->Connection(), nullptr);
  EXPECT_EQ(C(2)->Connection()->DataContext(), data[2].get());
  EXPECT_EQ(editor.GetConnectionCount(), 4);
  // Removing the entry leaves the data object alive; only the container count follows the list.
  connections->RemoveAt(0);
  EXPECT_EQ(host->ItemCount(), 3);
}

TEST_F(ConnectionSelection, Clicks) {
  const struct {
    const char* name;
    std::set<int> before;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    int connection;
    std::set<int> after;
  } cases[] = {
      {"plain click on one of three", {0, 1, 2}, Qt::LeftButton, Qt::NoModifier, 1, {1}},
      // The connection group's selection gestures are left clicks only: a right click changes nothing.
      {"right click on one of three", {0, 1, 2}, Qt::RightButton, Qt::NoModifier, 1, {0, 1, 2}},
      {"right click on an unselected one", {0, 1, 2}, Qt::RightButton, Qt::NoModifier, 3, {0, 1, 2}},
      {"Shift adds", {0}, Qt::LeftButton, Qt::ShiftModifier, 2, {0, 2}},
      {"Control toggles", {0, 2}, Qt::LeftButton, Qt::ControlModifier, 2, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QObject*> before;
    for (int i : c.before) before.push_back(data[static_cast<std::size_t>(i)].get());
    // Each row sets its own starting selection, so no row depends on the result of the one before.
    host->SetSelection(before);
    Click(c.connection, c.button, c.modifiers);
    EXPECT_EQ(Selected(), c.after);
    // The bound list has to follow a selection made by clicking, so its size is compared with the
    // expected set.
    EXPECT_EQ(static_cast<std::size_t>(bound->Count()), c.after.size());
    // No row expects an empty set, so dereferencing the first element is valid. It checks that the
    // flag also reaches the connection inside the container.
    EXPECT_EQ(C(*c.after.begin())->Connection()->IsSelected(), true);
  }
  // The connection selection is its own: the items keep theirs, and a rubber band clears it.
  EXPECT_FALSE(editor.IsSelecting());
  // (350, 280) is to the right of the lines' ends at x 300 and below the last one at y 200, so the
  // press hits empty canvas. The selection is checked before the release: the press alone clears
  // it.
  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 280));
  EXPECT_EQ(Selected(), std::set<int>{});
  // Ends the gesture, so the editor is not torn down in the middle of a rubber band.
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 280));
}

TEST_F(ConnectionSelection, AnUnselectableConnectionSnapsBack) {
  // Three ways to select are tried against the same rule: a click, the flag on the connection and
  // the flag on the container. Each must leave the item unselected.
  C(1)->Connection()->SetIsSelectable(false);
  Click(1);
  EXPECT_EQ(Selected(), std::set<int>{});
  C(1)->Connection()->SetIsSelected(true);
  EXPECT_EQ(Selected(), std::set<int>{});
  C(1)->SetIsSelected(true);
  EXPECT_FALSE(C(1)->IsSelected());
}

TEST_F(ConnectionSelection, BoundListAndSingleSelection) {
  // Here the binding runs the other way: changing the list changes the host's selection.
  bound->Add(data[0].get());
  bound->Add(data[3].get());
  EXPECT_EQ(Selected(), (std::set<int>{0, 3}));
  bound->Clear();
  EXPECT_EQ(Selected(), std::set<int>{});

  editor.SetCanSelectMultipleConnections(false);
  EXPECT_EQ(host->GetSelectionMode(), SelectionMode::Single);
  // In single mode the list no longer drives the selection. Both entries stay in it, yet nothing
  // becomes selected; a click still selects and shows up as the single selected connection.
  bound->Add(data[0].get());
  bound->Add(data[1].get());
  EXPECT_EQ(Selected(), std::set<int>{});  // the list only
  EXPECT_EQ(bound->Count(), 2);
  Click(2);
  EXPECT_EQ(Selected(), std::set<int>{2});
  EXPECT_EQ(editor.SelectedConnection(), data[2].get());
}

TEST_F(ConnectionSelection, CullingHidesWhatIsOutsideUnlessSelected) {
  // Selected first, because a selected connection has to stay visible however far away the
  // viewport is.
  host->SelectItem(data[3].get());
  // Culling on, the viewport far away from every connection.
  host->ApplyViewportCulling(editor, true, Rect{1000, 1000, 100, 100});
  EXPECT_FALSE(C(0)->isVisible());
  EXPECT_TRUE(C(3)->isVisible());
  // The viewport ends at y 100. The connection at 100 touches it, while the one at 150 reaches up
  // only to 117 and is hidden.
  host->ApplyViewportCulling(editor, true, Rect{0, 0, 400, 100});  // reaches y 150 − 9 − 24 no more
  EXPECT_TRUE(C(0)->isVisible());
  EXPECT_TRUE(C(1)->isVisible());
  EXPECT_FALSE(C(2)->isVisible());
  // With culling off the viewport is ignored, so the connection hidden a moment ago comes back.
  host->ApplyViewportCulling(editor, false, Rect{1000, 1000, 100, 100});
  EXPECT_TRUE(C(2)->isVisible());
}

}  // namespace
}  // namespace quorb::canvas
