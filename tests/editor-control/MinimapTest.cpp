// The minimap: its panel's extents and arrangement, and its picture.
#include "editor-control/Minimap.h"

#include <gtest/gtest.h>

#include <QImage>

namespace quorb::canvas {
namespace {

TEST(MinimapPanel, ExtentsArrangementAndDesiredSize) {
  const std::vector<MinimapItem> two = {{{100, 50}, {40, 20}}, {{-20, 10}, {10, 10}}};
  struct Case {
    const char* name;
    std::vector<MinimapItem> items;
    Point viewportLocation;
    Size viewportSize;
    bool resizeToViewport;
    Rect itemsExtent, extent;
    Size desired;
    std::vector<Point> arranged;
  };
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
    const Size desired = panel.Measure(c.items);
    EXPECT_EQ(panel.ItemsExtent(), c.itemsExtent);
    EXPECT_EQ(panel.Extent(), c.extent);
    EXPECT_EQ(desired, c.desired);
    const std::vector<Point> arranged = panel.Arrange(c.items);
    ASSERT_EQ(arranged.size(), c.arranged.size());
    for (std::size_t i = 0; i < arranged.size(); ++i) {
      EXPECT_EQ(arranged[i], c.arranged[i]) << i;
    }
  }
}

TEST(Minimap, DefaultsViewportPlacementAndPicture) {
  Minimap minimap;
  EXPECT_EQ(minimap.MaxViewportOffset, (Size{2000, 2000}));
  EXPECT_FALSE(minimap.ResizeToViewport());
  EXPECT_TRUE(minimap.EnableItemContentSimplification);
  EXPECT_EQ(minimap.ItemContentSimplificationMinimumItems, 100u);
  EXPECT_TRUE(minimap.ShowItemContent);

  // Extent at (−100, −50), viewport at the origin: the rectangle sits at (100, 50) inside the panel.
  minimap.SetItems({{{-100, -50}, {100, 50}}, {{200, 100}, {100, 50}}});
  minimap.SetViewportSize({100, 50});
  EXPECT_EQ(minimap.Extent(), (Rect{-100, -50, 400, 200}));
  EXPECT_EQ(minimap.ViewportRect(), QRectF(100, 50, 100, 50));

  // 420 × 220: the 400 × 200 graph fits at scale 1 inside the 10-unit padding.
  minimap.resize(420, 220);
  EXPECT_EQ(minimap.GraphTransform(), QTransform(1, 0, 0, 1, 10, 10));
  QImage image(420, 220, QImage::Format_ARGB32);
  image.fill(Qt::white);
  minimap.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // over white, not the window colour
  const auto over = [](QColor top, double opacity, QColor below) {
    const auto mix = [&](int a, int b) { return qRound(a * opacity + b * (1 - opacity)); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
  };
  const QColor background = over(QColor(0x12, 0x12, 0x12), 0.7, Qt::white);
  const QColor item = over(QColor(0x1E, 0x90, 0xFF), 0.8, background);
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
  };
  EXPECT_TRUE(near(image.pixelColor(5, 110), background)) << image.pixelColor(5, 110).name().toStdString();
  EXPECT_TRUE(near(image.pixelColor(60, 35), item)) << image.pixelColor(60, 35).name().toStdString();
  // The viewport's stroke, 3 wide, along its top edge at y 60.
  EXPECT_TRUE(near(image.pixelColor(150, 60), QColor(0x74, 0x74, 0x7C)));
}

}  // namespace
}  // namespace quorb::canvas
