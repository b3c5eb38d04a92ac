// Path data parsing (lines, curves, arcs, repeated arguments, errors) and the node icon table.
#include "app/views/NodeIcons.h"
#include "app/views/PathDataParser.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

namespace quorb::views {
namespace {

// The path stroked 2 wide, white on transparent, into a 24 × 24 picture.
QImage Stroke(const QPainterPath& path) {
  QImage image(24, 24, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.strokePath(path, QPen(Qt::white, 2));
  return image;
}

int PaintedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
  }
  return count;
}

// Largest distance between a point of the path and the circle of `radius` around `centre`.
double LargestRadiusError(const QPainterPath& path, QPointF centre, double radius) {
  double worst = 0;
  for (int i = 0; i <= 200; ++i) {
    const QPointF p = path.pointAtPercent(i / 200.0);
    worst = std::max(worst, std::abs(std::hypot(p.x() - centre.x(), p.y() - centre.y()) - radius));
  }
  return worst;
}

TEST(PathData, LinesRepeatedArgumentsAndCommas) {
  // After M, further pairs are lines; commas and blanks both separate; the figure closes back to its start.
  const QPainterPath chevron = ParsePathData("M4,5 L13,12 4,19 6,21 18,12 6,3 Z");
  QPainterPath expected;
  expected.moveTo(4, 5);
  for (const QPointF p : {QPointF(13, 12), QPointF(4, 19), QPointF(6, 21), QPointF(18, 12), QPointF(6, 3)}) {
    expected.lineTo(p);
  }
  expected.closeSubpath();
  EXPECT_EQ(chevron, expected);

  EXPECT_EQ(ParsePathData("M0 0 10 0 10 10"), ParsePathData("M0 0 L10 0 L10 10"));
  EXPECT_EQ(ParsePathData("M0 0 H5 7 V3"), ParsePathData("M0 0 L5 0 L7 0 L7 3"));
  EXPECT_EQ(ParsePathData("M1-2L.5.5"), ParsePathData("M1 -2 L0.5 0.5"));
  EXPECT_EQ(ParsePathData("M1e1 +2 L3E0 4"), ParsePathData("M10 2 L3 4"));
  // A line after Z starts from the closed figure's first point.
  EXPECT_EQ(ParsePathData("M2 2 L4 2 Z H8").currentPosition(), QPointF(8, 2));
}

TEST(PathData, QuadraticCurves) {
  const QPainterPath path = ParsePathData("M4 6 Q14 6 14 12 14 18 20 18");
  EXPECT_EQ(path, ParsePathData("M4 6 Q14 6 14 12 Q14 18 20 18"));
  EXPECT_EQ(path.currentPosition(), QPointF(20, 18));
  const QPointF middle = path.pointAtPercent(0.25);
  EXPECT_GT(middle.x(), 10);
  EXPECT_LT(middle.y(), 9) << "bends towards its control point";
}

TEST(PathData, ArcsBecomeCurvesOnTheirEllipse) {
  // Two half circles of radius 9 around (12, 12).
  const QPainterPath circle = ParsePathData("M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 Z");
  EXPECT_LT(LargestRadiusError(circle, {12, 12}, 9), 0.02);
  EXPECT_NEAR(circle.boundingRect().left(), 3, 0.02);
  EXPECT_NEAR(circle.boundingRect().right(), 21, 0.02);

  // Sweep 0 from the top goes round the left side; sweep 1 round the right.
  const QPainterPath left = ParsePathData("M12 9 A3 3 0 1 0 12 15");
  EXPECT_NEAR(left.boundingRect().left(), 9, 0.02);
  EXPECT_NEAR(left.boundingRect().right(), 12, 0.02);
  const QPainterPath right = ParsePathData("M12 9 A3 3 0 0 1 12 15");
  EXPECT_NEAR(right.boundingRect().right(), 15, 0.02);
  EXPECT_EQ(right.currentPosition(), QPointF(12, 15));

  // Large arc of three quarters of a turn ends exactly at its end point.
  const QPainterPath loop = ParsePathData("M6 12 A6 6 0 1 1 9 17.2");
  EXPECT_EQ(loop.currentPosition(), QPointF(9, 17.2));
  EXPECT_GT(loop.boundingRect().width(), 11);

  // Radii too small to span the points are scaled up to a half circle; a zero radius draws a line.
  const QPainterPath scaled = ParsePathData("M0 0 A1 1 0 0 1 10 0");
  EXPECT_LT(LargestRadiusError(scaled, {5, 0}, 5), 0.02);
  EXPECT_EQ(ParsePathData("M0 0 A0 4 0 0 1 10 0"), ParsePathData("M0 0 L10 0"));
  // Flags may run into the next number.
  EXPECT_EQ(ParsePathData("M12 9 A3 3 0 1012 15"), left);
}

TEST(PathData, RefusesWhatItCannotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"L4 4", "position 1"},        {"M4", "expected a number at position 3"},
      {"M4 4 X5", "position 6"},     {"M4 4 L5 x", "expected a number at position 9"},
      {"M0 0 A1 1 0 2 0 4 4", "arc flag"}, {"M0 0 m1 1", "position 6"},
      {"M1e400 0", "finite number"},
  };
  for (const auto& [data, message] : cases) {
    try {
      ParsePathData(data);
      ADD_FAILURE() << "accepted: " << data;
    } catch (const PathDataError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << data << ": " << e.what();
    }
  }
  EXPECT_TRUE(ParsePathData("").isEmpty());
}

TEST(NodeIcons, EveryKeyParsesAndPaints) {
  const std::vector<QString>& keys = NodeIconKeys();
  ASSERT_EQ(keys.size(), 23u);
  EXPECT_EQ(keys.front(), "input");
  EXPECT_EQ(keys.back(), "container-service-stop");
  for (const QString& key : keys) {
    const QPainterPath* glyph = NodeIconGeometry(key);
    ASSERT_NE(glyph, nullptr) << key.toStdString();
    EXPECT_EQ(glyph, NodeIconGeometry(key)) << "parsed once and shared: " << key.toStdString();
    EXPECT_GT(PaintedPixels(Stroke(*glyph)), 20) << key.toStdString();
    EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(glyph->boundingRect())) << key.toStdString();
  }
}

TEST(NodeIcons, UnknownKeysHaveNoGlyphAndSimilarKeysDiffer) {
  for (const char* key : {"Shell", "", "nope", "git "}) {
    EXPECT_EQ(NodeIconGeometry(QString::fromLatin1(key)), nullptr) << key;
  }
  const QPainterPath* git = NodeIconGeometry("git");
  const QPainterPath* remote = NodeIconGeometry("git-remote");
  ASSERT_TRUE(git && remote);
  EXPECT_NE(*git, *remote);
  EXPECT_NE(Stroke(*git), Stroke(*remote));
}

}  // namespace
}  // namespace quorb::views
