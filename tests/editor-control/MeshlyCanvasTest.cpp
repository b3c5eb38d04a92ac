// The items panel and large-graph culling: extent, placement, the coalesced deferred pass and its decisions.
#include "editor-control/MeshlyEditor.h"
#include "editor-control/CanvasTestItems.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>
#include <typeinfo>
#include <vector>

namespace quorb::canvas {
namespace {

using testing::TestNode;

// The extent is the union of the children's rectangles: left −100 and top 0 come from a, right 200
// + 80 = 280 and bottom 300 + 40 = 340 from b, hence 380 × 340. Parenting the nodes to the canvas
// hands them over to it, so the raw pointers need no delete.
TEST(MeshlyCanvas, ExtentAndPlacement) {
  MeshlyCanvas canvas;
  canvas.Arrange();
  EXPECT_EQ(canvas.Extent(), Rect::Empty());

  auto* a = new TestNode({-100, 0}, {50, 20});
  auto* b = new TestNode({200, 300}, {80, 40});
  a->setParentItem(&canvas);
  b->setParentItem(&canvas);
  b->setVisible(false);  // a culled item still counts, but is not moved
  canvas.Arrange();
  EXPECT_EQ(canvas.Extent(), (Rect{-100, 0, 380, 340}));
  EXPECT_EQ(a->pos(), QPointF(-100, 0));
  EXPECT_EQ(b->pos(), QPointF(0, 0));

  // A child of a foreign type makes Arrange throw instead of being skipped. This comes last
  // because the rectangle stays in the canvas and would fail later passes too.
  new QGraphicsRectItem(&canvas);
  EXPECT_THROW(canvas.Arrange(), std::bad_cast);
}

TEST(MeshlyCanvas, ArrangeRequestsCoalesce) {
  MeshlyCanvas canvas;
  auto* node = new TestNode({0, 0}, {10, 10});
  node->setParentItem(&canvas);
  int changes = 0;
  QObject::connect(&canvas, &MeshlyCanvas::ExtentChanged, [&](const Rect&) { ++changes; });
  // Five moves, to x = 10 up to 50, queue one arrange between them. Nothing is announced until the
  // event loop runs, and the pass then sees just the last location.
  for (int i = 1; i <= 5; ++i) {
    node->SetLocation({i * 10.0, 0});
  }
  EXPECT_EQ(changes, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(canvas.Extent(), (Rect{50, 0, 10, 10}));
  EXPECT_EQ(node->pos(), QPointF(50, 0));
}

// Holds a shown 400 × 300 editor at zoom 1, so the viewport covers the same number of graph units
// until a test changes the zoom.
class Culling : public ::testing::Test {
protected:
  void SetUp() override {
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Drains what showing the window has posted before the items source is attached, so those
    // events do not mix with the passes the tests look at.
    QCoreApplication::processEvents();
    editor.SetItemsSource(items);
  }

  // The fixture takes ownership before the list gets the raw pointer. The returned reference stays
  // valid while the vector grows, since reallocation moves the unique_ptrs and not the nodes.
  TestNode& Add(Point location, Size size = {20, 20}) {
    nodes.push_back(std::make_unique<TestNode>(location, size));
    items->Add(nodes.back().get());
    return *nodes.back();
  }

  // Runs the pending deferred pass (and anything else posted).
  void Settle() {
    // Posted events are delivered first, then the loop handles whatever else is waiting.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // The items outlive the editor, which gives them back when it goes.
  std::vector<std::unique_ptr<TestNode>> nodes;
  std::shared_ptr<ObservableItemList> items = std::make_shared<ObservableItemList>();
  // Declared last and therefore destroyed first, while the nodes and the list are still alive.
  MeshlyEditor editor;
};

TEST_F(Culling, TheHundredAndFiftiethItemTurnsCullingOn) {
  TestNode& far = Add({10000, 10000});
  for (int i = 1; i < 148; ++i) {  // with `far` and `near`: 149 items
    Add({10000.0 + i, 10000});
  }
  TestNode& near = Add({10, 10});
  editor.UpdateLargeGraphVisuals();
  Settle();
  EXPECT_TRUE(far.isVisible());  // 149 items: culling is off

  // The 150th item reaches the default minimum. `far` lies well beyond the 400 × 300 viewport and
  // its margin of 800, so the next pass hides it; `near` is inside and stays.
  Add({20000, 20000});
  editor.UpdateLargeGraphVisuals();
  Settle();
  EXPECT_FALSE(far.isVisible());
  EXPECT_TRUE(near.isVisible());

  // Switching culling off must bring hidden items back without an explicit update request, or they
  // would remain invisible for good.
  editor.SetEnableViewportCulling(false);
  Settle();
  EXPECT_TRUE(far.isVisible());
}

TEST_F(Culling, ManyViewportChangesInOneTurnRunOnePass) {
  TestNode& first = Add({0, 0});
  for (int i = 1; i < 150; ++i) {
    Add({i * 30.0, 0});
  }
  // Adding items may leave a pass pending. It has to run before the counter is read, or it would
  // be counted with the viewport changes below.
  Settle();
  const int before = first.cullingQueries;
  for (int i = 0; i < 20; ++i) {
    editor.SetViewportLocation({i * 5.0, 0});
    editor.SetViewportZoom(1 + i * 0.01);
  }
  EXPECT_TRUE(editor.IsLargeGraphUpdatePosted());
  Settle();
  // A pass asks the item once, so the counter rises by one however many of the location and zoom
  // changes came before it.
  EXPECT_EQ(first.cullingQueries, before + 1);
  EXPECT_FALSE(editor.IsLargeGraphUpdatePosted());
}

TEST_F(Culling, MarginIsInScreenUnitsAndPinnedItemsStay) {
  // With a minimum of 0 culling is active for these four items, so no filler nodes are needed.
  editor.SetViewportCullingMinimumItems(0);
  editor.SetViewportZoom(0.5);  // viewport 800 × 600 graph units; margin 1600 graph units
  // The margin of 800 pixels is 800 / 0.5 = 1600 graph units, which puts the right limit at 800 +
  // 1600 = 2400. A left edge at 2390 is still within it, one at 2410 is past it.
  TestNode& inside = Add({800 + 1590, 0});
  TestNode& outside = Add({800 + 1610, 0});
  TestNode& selected = Add({50000, 0});
  selected.selected = true;
  TestNode& neverLaidOut = Add({-50000, 0}, {0, 0});
  // An item that has not been laid out has no usable size yet, so it is kept visible even at x =
  // −50000.
  neverLaidOut.laidOut = false;
  editor.UpdateLargeGraphVisuals();
  Settle();
  EXPECT_TRUE(inside.isVisible());
  EXPECT_FALSE(outside.isVisible());
  EXPECT_TRUE(selected.isVisible());
  EXPECT_TRUE(neverLaidOut.isVisible());

  // Selection was the one thing that kept this item visible; once it is dropped, the next pass
  // treats it like its neighbours.
  selected.selected = false;
  editor.UpdateLargeGraphVisuals();
  Settle();
  EXPECT_FALSE(selected.isVisible());

  // Coming back into view puts it at its current location.
  outside.SetLocation({100, 100});
  // A shift of one unit is enough to post a pass. The node was moved while hidden, and Arrange
  // leaves hidden items where they are, so showing it has to include placing it.
  editor.SetViewportLocation({1, 0});
  Settle();
  EXPECT_TRUE(outside.isVisible());
  EXPECT_EQ(outside.pos(), QPointF(100, 100));
}

TEST_F(Culling, CulledItemsStillCountForTheExtent) {
  editor.SetViewportCullingMinimumItems(0);
  Add({0, 0});
  TestNode& far = Add({5000, 3000}, {100, 50});
  editor.ItemsHost().Arrange();
  Settle();
  EXPECT_FALSE(far.isVisible());
  // Arranging again now that `far` is hidden is the point of the test: its right edge 5000 + 100
  // and bottom edge 3000 + 50 must still set the extent. If it dropped out, the extent would
  // shrink with what happens to be in view.
  editor.ItemsHost().Arrange();
  EXPECT_EQ(editor.ItemsExtent(), (Rect{0, 0, 5100, 3050}));
}

// Reports a chosen item count and records the arguments of the latest culling call, so the
// editor's decisions can be read without real connections.
class FakeConnections : public IConnectionsHost {
public:
  int count = 0;
  int passes = 0;
  bool lastActive = false;
  Rect lastViewport;
  int ItemCount() const override { return count; }
  void ApplyViewportCulling(MeshlyEditor&, bool active, const Rect& viewport) override {
    ++passes, lastActive = active, lastViewport = viewport;
  }
};

TEST_F(Culling, ConnectionDecisions) {
  FakeConnections connections;
  editor.SetConnectionsHost(&connections);
  connections.count = 149;
  EXPECT_FALSE(editor.ShouldSimplifyConnectionGeometry());
  connections.count = 150;
  EXPECT_TRUE(editor.ShouldSimplifyConnectionGeometry());
  // The switch wins over the count: 150 connections no longer simplify, though culling below is
  // still active for them.
  editor.SetEnableConnectionGeometrySimplification(false);
  EXPECT_FALSE(editor.ShouldSimplifyConnectionGeometry());

  Settle();
  EXPECT_GE(connections.passes, 1);
  EXPECT_TRUE(connections.lastActive);
  // Connections use their own margin of 1200. At zoom 1 the 400 × 300 viewport at the origin grows
  // by that much on each side, giving 2800 × 2700.
  EXPECT_EQ(connections.lastViewport, (Rect{-1200, -1200, 400 + 2400, 300 + 2400}));
  // The host is a local and goes before the fixture's editor, which would otherwise keep a
  // dangling pointer.
  editor.SetConnectionsHost(nullptr);
}

TEST_F(Culling, SelectionThrottle) {
  // The nodes all share one place, as the number of items decides here and not their positions.
  for (int i = 0; i < 149; ++i) Add({0, 0});
  EXPECT_FALSE(editor.ShouldThrottleRealtimeSelection());
  Add({0, 0});
  EXPECT_TRUE(editor.ShouldThrottleRealtimeSelection());
  // An interval of 0 turns throttling off even though the 150 items are still there.
  editor.SetRealtimeSelectionThrottleMilliseconds(0);
  EXPECT_FALSE(editor.ShouldThrottleRealtimeSelection());
}

// The structure holds: with hundreds of items, what is painted after pans and zooms sits where the viewport
// properties say, (location − ViewportLocation) × ViewportZoom.
TEST(CanvasStructure, PaintedItemsFollowTheViewport) {
  // Declared before the editor so that the nodes outlive it.
  std::vector<std::unique_ptr<TestNode>> owned;
  auto items = std::make_shared<ObservableItemList>();
  MeshlyEditor editor;
  editor.resize(640, 480);
  editor.SetBackground(Qt::white);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  std::vector<TestNode*> nodes;
  for (int row = 0; row < 20; ++row) {
    for (int col = 0; col < 20; ++col) {
      // Neighbours get different hues, so a node painted one cell off shows up as a wrong colour.
      // Hues repeat after 360 items, which is 18 rows away.
      const QColor color = QColor::fromHsv((row * 20 + col) % 360, 200, 200);
      owned.push_back(std::make_unique<TestNode>(Point{col * 60.0, row * 45.0}, Size{40, 30}, color));
      nodes.push_back(owned.back().get());
    }
  }
  items->AddRange({nodes.begin(), nodes.end()});
  editor.SetItemsSource(items);
  editor.ItemsHost().Arrange();
  QCoreApplication::processEvents();

  const struct {
    Point location;
    double zoom;
  } views[] = {{{0, 0}, 1}, {{-35, 12}, 1}, {{200, 150}, 0.5}, {{310, 260}, 1.7}, {{-500, -300}, 0.25}};
  for (const auto& v : views) {
    editor.SetViewportZoom(v.zoom);
    editor.SetViewportLocation(v.location);
    QCoreApplication::processEvents();
    const QImage image = editor.viewport()->grab().toImage();
    int checked = 0;
    for (const TestNode* node : nodes) {
      // The centre of each item on screen.
      const Point graph = node->Location() + Vector{20, 15};
      // For example, the node at (60, 45) has its centre at (80, 60); in the view at (−35, 12)
      // with zoom 1 it is expected at pixel (115, 48).
      const double sx = (graph.X - v.location.X) * v.zoom;
      const double sy = (graph.Y - v.location.Y) * v.zoom;
      // Centres outside the picture or within two pixels of its border are skipped, as rounding
      // could put them on the wrong side of the edge.
      if (sx < 2 || sy < 2 || sx >= image.width() - 2 || sy >= image.height() - 2) {
        continue;
      }
      const QColor painted = image.pixelColor(static_cast<int>(sx), static_cast<int>(sy));
      EXPECT_EQ(painted.rgb(), node->isVisible() ? node->Color().rgb() : QColor(Qt::white).rgb())
          << "view at " << v.location.X << "," << v.location.Y << " zoom " << v.zoom;
      ++checked;
    }
    // Guards against a view in which nearly every node was skipped and the loop proved nothing.
    EXPECT_GT(checked, 10);
  }
  // A picture of the last view, for people.
  editor.SetViewportZoom(0.6);
  editor.SetViewportLocation({-40, -30});
  QCoreApplication::processEvents();
  EXPECT_TRUE(editor.viewport()->grab().toImage().save(QStringLiteral(QUORB_BINARY_DIR "/canvas-editor.png")));
}

// The rubber band and the pushed area sit at their graph place, are sized by the zoom and keep a stroke of
// one screen pixel at every zoom.
TEST(CanvasStructure, AreaRectanglesKeepTheirStrokeOnScreen) {
  MeshlyEditor editor;
  editor.resize(400, 300);
  editor.SetBackground(Qt::white);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  const QColor blue(0x1E, 0x90, 0xFF);
  const QColor grey(0x74, 0x74, 0x7C);
  // Puts the stroke thickness in a base theme and the colours in the derived one, so the
  // rectangles must also resolve setters through the base.
  auto theme = [](QColor stroke, double fillOpacity) {
    QColor fill = stroke;
    fill.setAlphaF(fillOpacity);
    auto base = std::make_shared<ControlTheme>(ControlTheme{"Rectangle", nullptr, {{"StrokeThickness", 1.0}}});
    return std::make_shared<const ControlTheme>(
        ControlTheme{"Rectangle", base, {{"Stroke", stroke}, {"Fill", QBrush(fill)}}});
  };
  editor.SetSelectionRectangleStyle(theme(blue, 0.1));
  editor.SetPushedAreaStyle(theme(grey, 0.2));
  editor.SetSelectedArea({10, 20, 50, 30});
  editor.SetPushedArea({100, 10, 20, 100});
  // Visibility follows the selecting flag and not the area: a rectangle is already set here, yet
  // nothing shows.
  EXPECT_FALSE(editor.SelectionRectangle().isVisible());
  editor.SetIsSelecting(true);
  editor.SetIsPushingItems(true);

  const struct {
    double zoom;
    QRect selection;  // on screen: (area − location) × zoom
    QRect pushed;
  } views[] = {{2, {20, 40, 100, 60}, {200, 20, 40, 200}}, {0.5, {5, 10, 25, 15}, {50, 5, 10, 50}}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.zoom);
    editor.SetViewportZoom(v.zoom);
    // The item's own rectangle starts at 0,0 and is already in screen units, so its pen is not
    // scaled along with the zoom.
    EXPECT_EQ(editor.SelectionRectangle().Rectangle(), QRectF(0, 0, 50 * v.zoom, 30 * v.zoom));
    QCoreApplication::processEvents();
    const QImage image = editor.viewport()->grab().toImage();
    for (const auto& [r, stroke] : {std::pair{v.selection, blue}, std::pair{v.pushed, grey}}) {
      // Halfway down the left edge, away from the corners, where the top and bottom strokes would
      // interfere.
      const int midY = r.top() + r.height() / 2;
      EXPECT_EQ(image.pixelColor(r.left(), midY).rgb(), stroke.rgb());
      EXPECT_EQ(image.pixelColor(r.left() - 1, midY).rgb(), QColor(Qt::white).rgb());
      // One pixel further in lies the faint fill, not the stroke.
      const QColor inside = image.pixelColor(r.left() + 1, midY);
      EXPECT_NE(inside.rgb(), stroke.rgb());
      EXPECT_NE(inside.rgb(), QColor(Qt::white).rgb());
    }
  }
  // A picture at zoom 2, for people.
  editor.SetViewportZoom(2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(editor.viewport()->grab().toImage().save(QStringLiteral(QUORB_BINARY_DIR "/canvas-overlays.png")));

  // The two flags are independent: ending the selection leaves the pushed area on screen.
  editor.SetIsSelecting(false);
  EXPECT_FALSE(editor.SelectionRectangle().isVisible());
  EXPECT_TRUE(editor.PushedAreaRectangle().isVisible());
}

}  // namespace
}  // namespace quorb::canvas
