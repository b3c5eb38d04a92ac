// The shape base: lazy geometry that survives pure moves, stroke and fill painting, stretching, hit shape.
#include "editor-control/CompatShape.h"
#include "editor-control/VisualTree.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

namespace quorb::canvas {
namespace {

// Counts geometry builds and Render calls, which makes the laziness of the base visible. The
// counters are mutable because both overrides are const.
class LineShape : public CompatShape {
public:
  mutable int builds = 0;
  mutable int renders = 0;

protected:
  // A diagonal across the current size, as connection shapes build from their own state.
  QPainterPath CreateDefiningGeometry() const override {
    ++builds;
    QPainterPath path;
    path.moveTo(0, 0);
    // The end point equals the current size, so a test can read from the path which size it was
    // built for: (120, 50) after a resize to 120 × 50.
    path.lineTo(Bounds().width(), Bounds().height());
    return path;
  }
  void Render(QPainter&) const override { ++renders; }
};

// Its rectangle spans (10, 10) to (30, 20) whatever the bounds are. The fixed 2:1 ratio and the
// offset from the origin are what the stretch checks rely on.
class BoxShape : public CompatShape {
protected:
  QPainterPath CreateDefiningGeometry() const override {
    QPainterPath path;
    path.addRect(10, 10, 20, 10);
    return path;
  }
};

// Source and target rectangles are equal, so one scene unit is one pixel and tests can use scene
// coordinates as pixel coordinates. The fill is needed because a new QImage holds uninitialised
// pixels.
QImage RenderScene(QGraphicsScene& scene, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
  return image;
}

TEST(CompatShape, PureMoveKeepsTheGeometryResizeRebuildsIt) {
  LineShape shape;
  shape.SetBounds({0, 0, 100, 50});
  (void)shape.boundingRect();
  EXPECT_EQ(shape.builds, 1);

  // Only the position differs from the previous bounds, so the cached path is kept and the item is
  // moved instead.
  shape.SetBounds({40, 30, 100, 50});
  (void)shape.boundingRect();
  (void)shape.shape();
  EXPECT_EQ(shape.builds, 1);
  EXPECT_EQ(shape.pos(), QPointF(40, 30));

  shape.SetBounds({40, 30, 120, 50});
  (void)shape.boundingRect();
  EXPECT_EQ(shape.builds, 2);
  EXPECT_EQ(shape.RenderedGeometry().currentPosition(), QPointF(120, 50));
}

TEST(CompatShape, InvalidationsCoalesceIntoOneBuildAndStrokeChangesNeedNone) {
  LineShape shape;
  shape.SetBounds({0, 0, 10, 10});
  (void)shape.boundingRect();
  shape.InvalidateGeometry();
  shape.InvalidateGeometry();
  // The stretch change joins the two pending invalidations. The geometry is built when it is next
  // asked for, so three changes cost one build and the count goes from 1 to 2.
  shape.SetStretch(Stretch::Fill);
  (void)shape.boundingRect();
  EXPECT_EQ(shape.builds, 2);

  // The stroke affects the outline drawn around the path, not the path itself, so the count stays
  // at 2.
  shape.SetStroke(Qt::black);
  shape.SetStrokeThickness(4);
  shape.SetStrokeDashArray({2, 2});
  (void)shape.boundingRect();
  EXPECT_EQ(shape.builds, 2);
}

TEST(CompatShape, DefaultsMatchAGeometryShape) {
  const LineShape shape;
  EXPECT_EQ(shape.Fill().style(), Qt::NoBrush);
  EXPECT_EQ(shape.Stroke().style(), Qt::NoBrush);
  EXPECT_EQ(shape.StrokeThickness(), 1);
  EXPECT_EQ(shape.StrokeLineCap(), Qt::FlatCap);
  EXPECT_EQ(shape.StrokeJoin(), Qt::MiterJoin);
  EXPECT_EQ(shape.Stretch(), Stretch::None);
  EXPECT_TRUE(shape.StrokeDashArray().isEmpty());
  // The thickness defaults to 1, yet without a stroke brush the pen is NoPen and nothing is drawn.
  EXPECT_EQ(shape.StrokePen().style(), Qt::NoPen);
}

TEST(CompatShape, PaintsFillAndStrokeThenRender) {
  QGraphicsScene scene;
  auto* box = new BoxShape;
  box->SetFill(QColor(255, 0, 0));
  box->SetStroke(QColor(0, 0, 255));
  box->SetStrokeThickness(2);
  scene.addItem(box);
  auto* line = new LineShape;
  // This shape has neither fill nor stroke; it is there to show that Render is called even so.
  line->SetBounds({0, 40, 10, 10});
  scene.addItem(line);

  const QImage image = RenderScene(scene, QSize(60, 60));
  EXPECT_EQ(image.pixelColor(20, 15), QColor(255, 0, 0));   // inside: fill
  // The 2-wide stroke covers y 9 to 11 and the fill starts at y 10. Blue in this row shows that
  // the stroke is painted over the fill.
  EXPECT_EQ(image.pixelColor(20, 10), QColor(0, 0, 255));   // on the edge: stroke
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
  // The scene decides how often it paints an item, so only a lower bound is checked.
  EXPECT_GE(line->renders, 1);
}

TEST(CompatShape, StretchFitsTheGeometryIntoTheSize) {
  BoxShape box;
  box.SetBounds({0, 0, 100, 100});
  box.SetStretch(Stretch::Fill);
  // The 20 × 10 box would need factors 5 and 10 to fill 100 × 100. Fill uses both, Uniform the
  // smaller (100 × 50), and UniformToFill the larger (200 × 100). In all three the box's own
  // offset of 10 is removed.
  EXPECT_EQ(box.RenderedGeometry().boundingRect(), QRectF(0, 0, 100, 100));
  box.SetStretch(Stretch::Uniform);
  EXPECT_EQ(box.RenderedGeometry().boundingRect(), QRectF(0, 0, 100, 50));
  box.SetStretch(Stretch::UniformToFill);
  EXPECT_EQ(box.RenderedGeometry().boundingRect(), QRectF(0, 0, 200, 100));
}

TEST(CompatShape, HitShapeFollowsFillAndStroke) {
  BoxShape box;
  EXPECT_FALSE(box.shape().contains(QPointF(20, 15)));  // neither fill nor stroke: not hit
  box.SetStroke(Qt::black);
  box.SetStrokeThickness(4);
  // A stroke of 4 around the edge at y 10 reaches from 8 to 12, so y 11 is hit while y 15 in the
  // middle is not until a fill is set.
  EXPECT_TRUE(box.shape().contains(QPointF(20, 11)));
  EXPECT_FALSE(box.shape().contains(QPointF(20, 15)));
  box.SetFill(Qt::red);
  EXPECT_TRUE(box.shape().contains(QPointF(20, 15)));
}

TEST(CompatShape, ElementUnderMouseFindsTheShapeUnderItsDecoration) {
  QGraphicsScene scene;
  auto* box = new BoxShape;
  box->SetFill(Qt::red);
  scene.addItem(box);
  auto* label = new QGraphicsRectItem(12, 12, 4, 4, box);  // a plain item inside the shape
  label->setBrush(Qt::black);
  // (14, 14) is on the label, which is not a BoxShape, so the answer is the shape that holds it.
  EXPECT_EQ(GetElementUnderMouse<BoxShape>(box, {14, 14}), box);
  EXPECT_EQ(GetElementUnderMouse<BoxShape>(box, {25, 15}), box);
  EXPECT_EQ(GetElementUnderMouse<BoxShape>(box, {50, 50}), nullptr);
  // A disabled shape is not found, even at a point that hit it before.
  box->setEnabled(false);
  EXPECT_EQ(GetElementUnderMouse<BoxShape>(box, {25, 15}), nullptr);
}

}  // namespace
}  // namespace quorb::canvas
