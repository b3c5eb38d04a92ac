// The minimap: its panel's extents and arrangement, its items and the child count, its picture, and its gestures
// (dragging the viewport, zooming with the wheel).
#include "editor-control/EditorGestures.h"
#include "editor-control/Minimap.h"
#include "editor-control/QtFixtures.h"
#include "editor-control/ViewportMath.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace quorb::canvas {
namespace {

// The items' extent is the union of the children: x from −20 to 140 and y from 10 to 70, so 160 ×
// 60 at (−20, 10). Children are placed relative to the corner of the full extent, which puts the
// first at (100 + 20, 50 − 10) = (120, 40).
TEST(MinimapPanel, ExtentsArrangementAndDesiredSize) {
  using Children = std::vector<MinimapPanel::Child>;
  const Children two = {{{100, 50}, {40, 20}}, {{-20, 10}, {10, 10}}};
  struct Case {
    const char* name;
    Children children;
    Point viewportLocation;
    Size viewportSize;
    bool resizeToViewport;
    Rect itemsExtent, extent;
    Size desired;
    std::vector<Point> arranged;
  };
  // The desired size is the larger of extent and viewport on each axis, while the viewport enters
  // the extent itself just when resizing to it. In the last case the joined corner is (−100, −50),
  // so the first child lands at (200, 100). Without items the extent is the viewport alone, not a
  // union with the origin.
  const Case cases[] = {
      {"two items", two, {0, 0}, {0, 0}, false, {-20, 10, 160, 60}, {-20, 10, 160, 60}, {160, 60}, {{120, 40}, {0, 0}}},
      {"no items", {}, {5, 5}, {100, 80}, false, {0, 0, 0, 0}, {0, 0, 0, 0}, {100, 80}, {}},
      {"no items, resized to the viewport", {}, {5, 5}, {100, 80}, true, {0, 0, 0, 0}, {5, 5, 100, 80}, {100, 80}, {}},
      {"a viewport larger than the items", two, {0, 0}, {400, 300}, false, {-20, 10, 160, 60}, {-20, 10, 160, 60},
       {400, 300}, {{120, 40}, {0, 0}}},
      {"resized to the viewport", two, {-100, -50}, {50, 50}, true, {-20, 10, 160, 60}, {-100, -50, 240, 120},
       {240, 120}, {{200, 100}, {80, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MinimapPanel panel;
    panel.ViewportLocation = c.viewportLocation;
    panel.ViewportSize = c.viewportSize;
    panel.ResizeToViewport = c.resizeToViewport;
    // Measuring comes first, as the extents read below are its results.
    const Size desired = panel.Measure(c.children);
    EXPECT_EQ(panel.ItemsExtent(), c.itemsExtent);
    EXPECT_EQ(panel.Extent(), c.extent);
    EXPECT_EQ(desired, c.desired);
    const std::vector<Point> arranged = panel.Arrange(c.children);
    // Fatal on a mismatch, because the loop indexes both lists by the same count.
    ASSERT_EQ(arranged.size(), c.arranged.size());
    for (std::size_t i = 0; i < arranged.size(); ++i) {
      EXPECT_EQ(arranged[i], c.arranged[i]) << i;
    }
  }
}

// Two boxes of 100 × 50 at (−100, −50) and (200, 100): a 400 × 200 graph, shown at scale 1 in a 420 × 220 minimap.
struct TwoBoxes {
  TwoBoxes() {
    first.SetLocation({-100, -50});
    first.SetSize(Size{100, 50});
    second.SetLocation({200, 100});
    second.SetSize(Size{100, 50});
    // The boxes already are minimap items, so they are used directly and not wrapped in
    // containers.
    minimap.SetItemsSource(std::make_shared<ObservableItemList>(std::vector<QObject*>{&first, &second}));
    minimap.SetViewportSize({100, 50});
    // The padding of 10 on each side leaves exactly 400 × 200 for the graph. At scale 1, widget
    // positions and graph points differ by an offset alone.
    minimap.resize(420, 220);
  }
  MinimapItem first, second;  // the application's items, their own containers: they outlive the minimap
  Minimap minimap;
};

TEST(Minimap, DefaultsViewportPlacementAndPicture) {
  TwoBoxes boxes;
  Minimap& minimap = boxes.minimap;
  EXPECT_EQ(minimap.MaxViewportOffset, (Size{2000, 2000}));
  EXPECT_FALSE(minimap.ResizeToViewport());
  EXPECT_TRUE(minimap.EnableItemContentSimplification());
  EXPECT_EQ(minimap.ItemContentSimplificationMinimumItems(), 100u);
  EXPECT_TRUE(minimap.ShowItemContent());
  EXPECT_EQ(minimap.Padding(), Thickness::Uniform(10));
  ASSERT_NE(minimap.ViewportStyle(), nullptr);
  EXPECT_EQ(FindSetter(*minimap.ViewportStyle(), "StrokeThickness").toDouble(), 3);

  // Extent at (−100, −50), viewport at the origin: the rectangle sits at (100, 50) inside the panel.
  EXPECT_EQ(minimap.ItemCount(), 2);
  EXPECT_EQ(minimap.Extent(), (Rect{-100, -50, 400, 200}));
  EXPECT_EQ(minimap.ViewportRect(), QRectF(100, 50, 100, 50));
  // Items are placed relative to the extent's corner: (200 + 100, 100 + 50).
  EXPECT_EQ(boxes.second.pos(), QPointF(300, 150));
  // No scaling, just the padding as translation; the widget point (10, 10) is therefore the corner
  // of the extent.
  EXPECT_EQ(minimap.GraphTransform(), QTransform(1, 0, 0, 1, 10, 10));
  EXPECT_EQ(minimap.GraphPointAt({10, 10}), (Point{-100, -50}));

  QImage image(420, 220, QImage::Format_ARGB32);
  image.fill(Qt::white);
  // The cast reaches QWidget::render, which QGraphicsView hides with its own overload. Passing
  // DrawChildren alone leaves out the window background, so translucent parts blend with the white
  // fill.
  static_cast<QWidget&>(minimap).render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // over white
  const auto over = [](QColor top, double opacity, QColor below) {
    // Ordinary blending of a translucent colour over an opaque one. The background comes to 18 ×
    // 0.7 + 255 × 0.3, about 89 per channel, and the item over it to about (42, 133, 222).
    const auto mix = [&](int a, int b) { return qRound(a * opacity + b * (1 - opacity)); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
  };
  const QColor background = over(QColor(0x12, 0x12, 0x12), 0.7, Qt::white);
  const QColor item = over(QColor(0x1E, 0x90, 0xFF), 0.8, background);
  // Allows two steps per channel, since the painter may round differently at each blend.
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
  };
  // This point lies in the left padding, where no item or viewport rectangle reaches.
  EXPECT_TRUE(near(image.pixelColor(5, 110), background)) << image.pixelColor(5, 110).name().toStdString();
  // The middle of the first box, which covers x 10 to 110 and y 10 to 60 in the widget.
  EXPECT_TRUE(near(image.pixelColor(60, 35), item)) << image.pixelColor(60, 35).name().toStdString();
  // The viewport's stroke, 3 wide, along its top edge at y 60.
  EXPECT_TRUE(near(image.pixelColor(150, 60), QColor(0x74, 0x74, 0x7C))) << image.pixelColor(150, 60).name().toStdString();
}

TEST(Minimap, ItemsGetContainersAndTheCountDecidesTheContent) {
  QObject a, b;
  Minimap minimap;
  minimap.ItemLocation = [&](QObject* item) { return item == &a ? Point{0, 0} : Point{60, 40}; };
  minimap.SetItemTemplate(std::make_shared<DataTemplate>([](QObject*) {
    auto box = std::make_unique<QGraphicsRectItem>(0, 0, 40, 20);
    // A pen would widen the bounding rectangle by half its width on each side, and the measured
    // size would no longer be 40 × 20.
    box->setPen(Qt::NoPen);
    return box;
  }));
  minimap.SetItemsSource(std::make_shared<ObservableItemList>(std::vector<QObject*>{&a, &b}));
  ASSERT_EQ(minimap.Count(), 2);
  MinimapItem* second = minimap.ContainerFromIndex(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Content(), &b);
  EXPECT_EQ(second->DesiredSize(), (Size{40, 20}));
  EXPECT_EQ(second->Location(), (Point{60, 40}));
  EXPECT_EQ(minimap.ItemsExtent(), (Rect{0, 0, 100, 60}));
  EXPECT_EQ(minimap.ItemCount(), 2);
  ASSERT_NE(second->ContentVisual(), nullptr);
  EXPECT_TRUE(second->ContentVisual()->isVisible());

  // The count reaching the simplification minimum hides the contents; so does ShowItemContent off.
  const struct {
    bool enable;
    unsigned minimum;
    bool show;
    bool shown;
  } cases[] = {{true, 3, true, true}, {true, 2, true, false}, {false, 2, true, true}, {true, 100, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.enable << " " << c.minimum << " " << c.show);
    minimap.SetEnableItemContentSimplification(c.enable);
    minimap.SetItemContentSimplificationMinimumItems(c.minimum);
    minimap.SetShowItemContent(c.show);
    EXPECT_EQ(minimap.IsItemContentShown(), c.shown);
    EXPECT_EQ(second->ContentVisual()->isVisible(), c.shown);
  }

  // A moved item is placed again when the minimap measures.
  minimap.ItemLocation = [&](QObject* item) { return item == &a ? Point{-40, 0} : Point{60, 40}; };
  // Replacing the callback tells the minimap nothing, so a new measure has to be requested. The
  // first item then starts at −40 and the width grows from 100 to 140.
  minimap.InvalidateMeasure();
  EXPECT_EQ(minimap.ItemsExtent(), (Rect{-40, 0, 140, 60}));
}

TEST(Minimap, DraggingMovesTheViewportAndTheWheelRaisesZoom) {
  testing::ElementWidget window;
  TwoBoxes boxes;
  Minimap& minimap = boxes.minimap;
  // The window has to be an ancestor, because the zoom event is expected to bubble up to it.
  minimap.setParent(&window);
  window.resize(420, 220);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  std::vector<Point> moves;
  QObject::connect(&minimap, &Minimap::ViewportLocationChanged, [&](const Point& p) { moves.push_back(p); });
  // Pressing at the graph point (100, 50) centres the 100 × 50 viewport there; dragging carries it along.
  QTest::mousePress(minimap.viewport(), Qt::LeftButton, {}, QPoint(210, 110));
  EXPECT_EQ(minimap.ViewportLocation(), (Point{50, 25}));
  // The left button is given as held, which makes this a drag. Moving by (20, 10) pixels at scale
  // 1 moves the viewport by as many graph units, and the release at the same point adds no further
  // change.
  QMouseEvent move(QEvent::MouseMove, QPointF(230, 120), QPointF(230, 120), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(minimap.viewport(), &move);
  QTest::mouseRelease(minimap.viewport(), Qt::LeftButton, {}, QPoint(230, 120));
  EXPECT_EQ(moves, (std::vector<Point>{{50, 25}, {70, 35}}));
  // Never further than MaxViewportOffset beyond the items.
  minimap.MaxViewportOffset = {0, 0};
  // The limit lets the viewport just touch the items from outside: x stops at their right edge
  // 300, and y at their top −50 less the viewport's height of 50.
  minimap.MoveViewportTo({5000, -5000});
  EXPECT_EQ(minimap.ViewportLocation(), (Point{300, -100}));

  // The wheel (no modifier by default) raises Zoom, which bubbles to the window; Ctrl is not the zoom modifier.
  std::vector<std::pair<double, Point>> zooms;
  window.AddHandler(Minimap::ZoomEvent(), [&](Element*, RoutedEventArgs& raw) {
    auto& args = static_cast<ZoomEventArgs&>(raw);
    zooms.emplace_back(args.Zoom, args.Location);
    // Marking the event handled ends its route at the window.
    args.SetHandled(true);
  });
  const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(10, 10), minimap.viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(minimap.viewport(), &event);
  };
  wheel(Qt::NoModifier);
  wheel(Qt::ControlModifier);
  // Two wheel events but one zoom: the turn with Ctrl held was ignored.
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(zooms[0].first, WheelZoomFactor(1));
  // The pointer at (10, 10) is on the extent's corner. Moving the viewport away did not shift that
  // corner, since the minimap is not resized to the viewport.
  EXPECT_EQ(zooms[0].second, (Point{-100, -50}));

  // Read-only: neither gesture does anything.
  minimap.IsReadOnly = true;
  // The earlier drags are forgotten, so an empty list proves that this click moved nothing; the
  // zoom count stays at the one from before.
  moves.clear();
  QTest::mouseClick(minimap.viewport(), Qt::LeftButton, {}, QPoint(60, 35));
  wheel(Qt::NoModifier);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(zooms.size(), 1u);
  // The fixture owns the minimap by value, so it is taken out of the window, which as a parent
  // widget would delete its children.
  minimap.setParent(nullptr);
}

}  // namespace
}  // namespace quorb::canvas
