// Connection shapes: end offsets, arrowheads, circuit bends, directional arrows, labels, the viewport test,
// simplified geometry, the split and disconnect gestures, and the cutting line.
#include "editor-control/CanvasTestItems.h"
#include "editor-control/Connections.h"
#include "editor-control/EditorGestures.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace quorb::canvas {
namespace {

using testing::RecordingCommand;

// A tight tolerance for arrowhead corners, which are calculated and may miss a whole number by a
// rounding error.
constexpr double kEps = 1e-9;

void ExpectNear(Point actual, Point expected, double eps = 1e-6) {
  EXPECT_NEAR(actual.X, expected.X, eps);
  EXPECT_NEAR(actual.Y, expected.Y, eps);
}

// Returns one polygon per closed or open figure in the path. Each arrow is a figure of its own, so
// the size is the number of arrows, and for triangular heads the first point is the tip.
std::vector<QPolygonF> Figures(const QPainterPath& path) {
  const QList<QPolygonF> figures = path.toSubpathPolygons();
  return {figures.begin(), figures.end()};
}

// A circuit connection that shows its arrow fractions.
class Circuit : public CircuitConnection {
public:
  using LineConnection::DirectionalArrowFractions;
};

TEST(ConnectionOffsets, Modes) {
  const struct {
    const char* name;
    ConnectionOffsetMode mode;
    Vector delta;
    Size size;
    double sign;
    Vector expected;
  } cases[] = {
      {"static", ConnectionOffsetMode::Static, {100, 30}, {14, 0}, -1, {-14, 0}},
      {"none", ConnectionOffsetMode::None, {100, 30}, {14, 0}, 1, {0, 0}},
      {"circle", ConnectionOffsetMode::Circle, {30, 40}, {10, 20}, 1, {6, 16}},
      {"circle on a point", ConnectionOffsetMode::Circle, {0, 0}, {10, 20}, 1, {0, 0}},
      {"edge 10 apart", ConnectionOffsetMode::Edge, {10, 0}, {14, 0}, 1, {5, 0}},
      {"edge far", ConnectionOffsetMode::Edge, {-100, 0}, {14, 0}, 1, {-14, 0}},
      {"rectangle right", ConnectionOffsetMode::Rectangle, {100, 0}, {14, 7}, 1, {14, 0}},
      {"rectangle below", ConnectionOffsetMode::Rectangle, {0, 100}, {14, 7}, 1, {0, 7}},
      {"rectangle diagonal", ConnectionOffsetMode::Rectangle, {100, 100}, {14, 7}, 1, {7, 7}},
      {"rectangle on a point", ConnectionOffsetMode::Rectangle, {0, 0}, {14, 7}, 1, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Static is the size times the sign: 14 with -1 gives -14. Circle scales the unit direction by
    // the size: (30, 40) has length 50, so (0.6 × 10, 0.8 × 20) is (6, 16). Edge stops at half the
    // distance, so ends 10 apart move by 5, not 14. Rectangle stops at the border: the diagonal
    // meets the height of 7 first, giving (7, 7). Coinciding ends give zero rather than a division
    // by zero.
    const Vector offset = ConnectionModeOffset(c.mode, c.delta, c.size, c.sign);
    EXPECT_NEAR(offset.X, c.expected.X, 1e-9);
    EXPECT_NEAR(offset.Y, c.expected.Y, 1e-9);
  }
  // A value outside the enumeration throws instead of falling back to some mode.
  EXPECT_THROW(ConnectionModeOffset(static_cast<ConnectionOffsetMode>(5), {1, 1}, {1, 1}, 1), std::logic_error);
}

TEST(ConnectionOffsets, DefaultsAndTheVerticalSwap) {
  LineConnection line;
  line.SetSource({0, 0});
  line.SetTarget({100, 50});
  auto [so, to] = line.GetOffset();
  // The target's offset has the opposite sign, so both ends move towards each other.
  EXPECT_EQ(so, (Vector{14, 0}));
  EXPECT_EQ(to, (Vector{-14, 0}));
  // A vertical end has the two components of its offset swapped, so the default 14 moves it along
  // y.
  line.SetSourceOrientation(Orientation::Vertical);
  line.SetTargetOrientation(Orientation::Vertical);
  std::tie(so, to) = line.GetOffset();
  EXPECT_EQ(so, (Vector{0, 14}));
  EXPECT_EQ(to, (Vector{0, -14}));
  // The orientation is still vertical here, so reversing the direction flips the sign of the y
  // component: 14 becomes -14.
  line.SetDirection(ConnectionDirection::Backward);
  std::tie(so, to) = line.GetOffset();
  EXPECT_EQ(so, (Vector{0, -14}));
}

TEST(ConnectionArrowheads, EndsAndSizes) {
  LineConnection line;
  line.SetSource({0, 0});
  line.SetTarget({128, 0});  // offset ends (14, 0) and (114, 0)
  ASSERT_EQ(Figures(line.ArrowsGeometry()).size(), 1u);
  const QPolygonF end = Figures(line.ArrowsGeometry())[0];
  // The end arrow's tip is the target end and its base lies 8 back towards the source.
  EXPECT_EQ(end[0], QPointF(114, 0));
  // The default head is 8 long and 8 wide: the base is at 114 - 8 = 106, and its corners lie 4 to
  // either side of the line.
  EXPECT_NEAR(end[1].x(), 106, kEps);
  // The absolute value keeps the check independent of which side of the line is drawn first.
  EXPECT_NEAR(std::abs(end[1].y()), 4, kEps);

  line.SetArrowEnds(ArrowHeadEnds::Both);
  const auto both = Figures(line.ArrowsGeometry());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1][0], QPointF(14, 0));  // the start arrow points back into the source
  // This head points the other way, so its base lies further along the line: 14 + 8 = 22.
  EXPECT_NEAR(both[1][1].x(), 22, kEps);

  // One zero dimension is enough to drop the heads altogether, rather than draw them as flat
  // slivers.
  line.SetArrowSize({8, 0});
  EXPECT_TRUE(line.ArrowsGeometry().isEmpty());
  line.SetArrowSize({0, 8});
  EXPECT_TRUE(line.ArrowsGeometry().isEmpty());

  // Shapes aligned with the orientation, as the base draws them.
  line.SetArrowSize({8, 8});
  line.SetArrowEnds(ArrowHeadEnds::End);
  line.SetArrowShape(ArrowHeadShape::Rectangle);
  const QPolygonF box = Figures(line.ArrowsGeometry())[0];
  EXPECT_EQ(line.ArrowsGeometry().boundingRect(), QRectF(106, -4, 8, 8));
  EXPECT_EQ(box.size(), 6);  // five corners, closed
  line.SetArrowShape(ArrowHeadShape::Ellipse);
  // The control point rectangle is read from the stored points, which for an ellipse lie within
  // its box; this avoids the rounding involved in finding the extremes of the curves.
  EXPECT_EQ(line.ArrowsGeometry().controlPointRect(), QRectF(106, -4, 8, 8));
}

TEST(CircuitConnections, Bends) {
  CircuitConnection circuit;
  // The bend joins a diagonal leg to a straight one. For (200, 50) the diagonal needs 50 in each
  // direction, so the straight run comes first and ends at x 150. For (-200, 50) the diagonal
  // comes first and ends at (-50, 50). In a tie the diagonal covers the whole way, so the bend
  // coincides with the target.
  const struct {
    const char* name;
    Point p1, p2, bend;
  } cases[] = {
      {"horizontal first", {0, 0}, {200, 50}, {150, 0}},
      {"vertical dominating", {0, 0}, {20, 100}, {20, 20}},
      {"target to the left", {0, 0}, {-200, 50}, {-50, 50}},
      {"upwards to the right", {0, 0}, {20, -100}, {20, -20}},
      {"upwards to the left", {0, 0}, {-20, -100}, {0, -80}},
      {"an exact tie below", {0, 0}, {50, 50}, {50, 50}},
      {"an exact tie above", {0, 0}, {50, -50}, {50, -50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(circuit.GetControlPoint(c.p1, c.p2), c.bend);
  }
  circuit.SetAngle(60);  // changes take effect at once
  ExpectNear(circuit.GetControlPoint({0, 0}, {200, 0}), {200, 0});
}

TEST(CircuitConnections, LineWithSpacingAndArrowSegments) {
  CircuitConnection circuit;
  circuit.SetSourceOffsetMode(ConnectionOffsetMode::None);
  circuit.SetTargetOffsetMode(ConnectionOffsetMode::None);
  // A radius of 0 keeps the bend a sharp vertex; rounding would add curve points and break the
  // comparison with three plain points.
  circuit.SetCornerRadius(0);
  circuit.SetSource({0, 0});
  circuit.SetTarget({200, 50});
  const auto points = circuit.LineGeometry().toSubpathPolygons();
  ASSERT_EQ(points.size(), 1);
  EXPECT_EQ(points[0], QPolygonF({{0, 0}, {150, 0}, {200, 50}}));
  // With spacing the target stub is longer by the arrow width, so the end arrow sits on the stub.
  circuit.SetSpacing(20);
  const auto spaced = circuit.GetCircuitPoints({0, 0}, {200, 50});
  ExpectNear(spaced.P1, {20, 0});
  // The target stub takes the spacing of 20 plus the arrow's 8: 200 - 28 = 172.
  ExpectNear(spaced.P2, {172, 50});
  const QPolygonF arrow = Figures(circuit.ArrowsGeometry())[0];
  EXPECT_EQ(arrow[0], QPointF(200, 50));
  // The head spans x 192 to 200, inside the stub that begins at 172, so it lies flat even though
  // the leg before it is diagonal.
  EXPECT_NEAR(arrow[1].x(), 192, kEps);
}

TEST(LineConnections, SpacingStubsAndCorners) {
  LineConnection line;
  line.SetSourceOffsetMode(ConnectionOffsetMode::None);
  line.SetTargetOffsetMode(ConnectionOffsetMode::None);
  line.SetSource({0, 0});
  line.SetTarget({100, 40});
  // No spacing: straight, corner radius or not.
  EXPECT_EQ(line.LineGeometry().elementCount(), 2);
  EXPECT_EQ(line.LineGeometry().toSubpathPolygons()[0].front(), QPointF(0, 0));
  for (int i = 0; i < line.LineGeometry().elementCount(); ++i) {
    EXPECT_NE(line.LineGeometry().elementAt(i).type, QPainterPath::CurveToElement);
  }
  line.SetSpacing(20);
  const QPainterPath& spaced = line.LineGeometry();
  int curves = 0;
  for (int i = 0; i < spaced.elementCount(); ++i) {
    // QPainterPath stores a quadratic as one cubic: a CurveToElement followed by two data
    // elements. Counting only the first kind gives one per corner.
    curves += spaced.elementAt(i).type == QPainterPath::CurveToElement;
  }
  EXPECT_EQ(curves, 2);  // one quadratic per corner
  // The first corner starts 5 before the stub's end.
  EXPECT_EQ(QPointF(spaced.elementAt(1)), QPointF(15, 0));

  QPainterPath path;
  path.moveTo(0, 0);
  // The radius of 5 is capped because the first leg is only 6 long: the curve starts at 6 - 3 = 3.
  // Without a cap, two neighbouring corners could overlap on a short leg.
  LineConnection::AddSmoothCorner(path, {0, 0}, {6, 0}, {6, 100}, 5);  // half the shorter leg: 3
  EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(3, 0));
}

TEST(DirectionalArrows, FractionsAndPlacement) {
  Circuit circuit;
  circuit.SetDirectionalArrowsCount(3);
  // Three arrows split the line into four equal parts.
  EXPECT_EQ(circuit.DirectionalArrowFractions(), (std::vector<double>{0.25, 0.5, 0.75}));
  circuit.SetDirectionalArrowsOffset(0.25);
  // The offset is added to each fraction and the result wraps at 1: 0.75 + 0.25 becomes 0. Order
  // is kept, so the list need not be ascending.
  EXPECT_EQ(circuit.DirectionalArrowFractions(), (std::vector<double>{0.5, 0.75, 0}));
  circuit.SetDirectionalArrowsOffset(-0.5);
  // Negative sums wrap as well: 0.25 - 0.5 is -0.25, which becomes 0.75.
  EXPECT_EQ(circuit.DirectionalArrowFractions(), (std::vector<double>{0.75, 0, 0.25}));

  // The fraction is measured along the path's length, not per leg: both legs are 100 long, so 0.75
  // means 150 along, which is halfway down the second.
  const auto at = CircuitConnection::InterpolateLine({0, 0}, {100, 0}, {100, 100}, 0.75);
  ASSERT_TRUE(at);
  ExpectNear(at->At, {100, 50});
  // With all three points equal there is no direction to report, so the result is empty and
  // callers have to test it.
  EXPECT_FALSE(CircuitConnection::InterpolateLine({5, 5}, {5, 5}, {5, 5}, 0.5));

  // On a straight line the arrows' tips sit at the fractions and point towards the target.
  LineConnection line;
  line.SetSourceOffsetMode(ConnectionOffsetMode::None);
  line.SetTargetOffsetMode(ConnectionOffsetMode::None);
  // Switches the end arrowhead off, so the figures counted below are the directional arrows alone.
  line.SetArrowEnds(ArrowHeadEnds::None);
  line.SetTarget({100, 0});
  line.SetDirectionalArrowsCount(3);
  const auto arrows = Figures(line.ArrowsGeometry());
  ASSERT_EQ(arrows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The tips are at x 25, 50 and 75, and each base is 8 nearer the source.
    EXPECT_NEAR(arrows[i][0].x(), 25.0 * (i + 1), kEps);
    EXPECT_NEAR(arrows[i][1].x(), 25.0 * (i + 1) - 8, kEps);
  }
  line.SetTarget({0, 0});  // no length: no arrows, no NaN
  EXPECT_TRUE(line.ArrowsGeometry().isEmpty());
}

TEST(ConnectionLabels, Positions) {
  LineConnection line;
  // The result is the top left corner of the text: the midpoint (50, 25) less half the text size
  // gives (40, 20).
  const Point middle = line.GetTextPosition(QSizeF(20, 10), {0, 0}, {100, 50});
  ExpectNear(middle, {40, 20});
  line.SetSpacing(10);
  // The ends become x 10 and x 90, whose midpoint is still 50, so the label doesn't move.
  ExpectNear(line.GetTextPosition(QSizeF(20, 10), {0, 0}, {100, 50}), {40, 20});  // both ends move in by 10

  CircuitConnection circuit;
  // Bend at (150, 0): the longer first leg carries the label.
  ExpectNear(circuit.GetTextPosition(QSizeF(20, 10), {0, 0}, {200, 50}), {65, -5});
}

TEST(ConnectionViewport, TwentyFourUnitMargin) {
  LineConnection line;
  line.SetSourceOffsetMode(ConnectionOffsetMode::None);
  line.SetTargetOffsetMode(ConnectionOffsetMode::None);
  line.SetStrokeThickness(2);
  line.SetSource({100, 100});
  // Coinciding ends give an empty extent, which is the hardest case for an intersection test; the
  // shape is treated as a 1 × 1 box instead.
  line.SetTarget({100, 100});
  // A 1 × 1 box grown by 7 + 24.
  EXPECT_TRUE(line.IntersectsViewport({132, 100, 50, 50}));
  EXPECT_FALSE(line.IntersectsViewport({132.5, 100, 50, 50}));
  // The same limit from the other side: a viewport ending at 69 just touches, while one ending at
  // 68.5 misses.
  EXPECT_TRUE(line.IntersectsViewport({0, 0, 69, 69}));
  EXPECT_FALSE(line.IntersectsViewport({0, 0, 68.5, 68.5}));
}

// Puts a single connection straight on the editor's connections layer, with no item list or
// template, so the tests can set it up directly.
class ConnectionInEditor : public ::testing::Test {
protected:
  void SetUp() override {
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The layer becomes the parent item and so owns the connection. The pointer kept here must not
    // be deleted.
    connection = new CircuitConnection(&editor.ConnectionsLayer());
    connection->SetStroke(Qt::black);
    connection->SetStrokeThickness(2);
    // The editor's remove command receives this object as its parameter, which is how the gesture
    // test recognises the connection.
    connection->SetDataContext(&data);
    connection->SetSource({20, 100});
    connection->SetTarget({320, 100});
  }
  // Queued events are delivered while the editor and the data object still exist.
  void TearDown() override { QCoreApplication::sendPostedEvents(); }

  // Declared before the editor so that it outlives the connection that refers to it.
  QObject data;
  MeshlyEditor editor;
  CircuitConnection* connection = nullptr;  // owned by the scene
};

TEST_F(ConnectionInEditor, SimplifiedOnLargeGraphs) {
  connection->SetText("label");
  connection->SetOutlineBrush(Qt::yellow);
  // The choice is made again from the editor's current connection count when this is called. With
  // an empty list the full drawing stays.
  connection->UpdatePerformanceRendering();
  EXPECT_FALSE(connection->IsSimplified());
  // A straight circuit bends at its very end: the arrowhead follows the end's orientation.
  ASSERT_FALSE(connection->ArrowsGeometry().isEmpty());
  // The target offset of 14 puts the tip at 320 - 14 = 306; the head of 8 then spans x 298 to 306
  // and y 96 to 104.
  EXPECT_EQ(connection->ArrowsGeometry().boundingRect(), QRectF(298, 96, 8, 8));
  // Taken before simplification, because the bounds shrink once the label and outline are dropped.
  const QRectF full = connection->boundingRect();

  std::vector<std::unique_ptr<QObject>> many;
  std::vector<QObject*> list;
  // The connections exist only as data, since no template is set: it is their number that matters
  // here.
  for (int i = 0; i < 150; ++i) {
    many.push_back(std::make_unique<QObject>());
    list.push_back(many.back().get());
  }
  editor.SetConnections(std::make_shared<ObservableItemList>(list));
  connection->UpdatePerformanceRendering();
  EXPECT_TRUE(connection->IsSimplified());
  // Simplifying drops the arrowheads, but the line itself has to remain or the connection would
  // vanish from large graphs.
  EXPECT_TRUE(connection->ArrowsGeometry().isEmpty());
  EXPECT_LT(connection->boundingRect().height(), full.height());  // no label, no outline
  EXPECT_FALSE(connection->LineGeometry().isEmpty());
}

TEST_F(ConnectionInEditor, SplitAndDisconnectGestures) {
  auto split = std::make_shared<RecordingCommand>();
  auto disconnect = std::make_shared<RecordingCommand>();
  auto remove = std::make_shared<RecordingCommand>();
  // Two levels are recorded: commands on the connection itself and one on the editor, so the test
  // can tell which of them a gesture reaches.
  connection->SplitCommand = split;
  connection->DisconnectCommand = disconnect;
  editor.RemoveConnectionCommand = remove;
  std::vector<Point> splitAt;
  // The handler sits on the editor while the event is raised by the connection, so it also checks
  // that the event travels up. The cast relies on split events carrying ConnectionEventArgs, and
  // the dereference on their location being filled in.
  editor.AddHandler(BaseConnection::SplitEvent(), [&](Element*, RoutedEventArgs& args) {
    splitAt.push_back(*static_cast<ConnectionEventArgs&>(args).SplitLocation);
  });

  // The drawn line runs from x 34 to x 306 at y 100 after the offsets, so this point is on it.
  const QPoint onLine(100, 100);
  QTest::mouseDClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, onLine);
  ASSERT_EQ(splitAt.size(), 1u);
  EXPECT_EQ(splitAt[0], (Point{100, 100}));
  ASSERT_EQ(split->executed.size(), 1u);
  // any_cast throws unless the stored type matches exactly, so this checks the parameter's type as
  // well as its value.
  EXPECT_EQ(std::any_cast<Point>(split->executed[0]), (Point{100, 100}));

  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::AltModifier, onLine);
  // A count of exactly 1 also shows that the double click before it did not ask for removal.
  ASSERT_EQ(remove->executed.size(), 1u);  // the editor asks the application to remove it...
  EXPECT_EQ(std::any_cast<QObject*>(remove->executed[0]), &data);
  ASSERT_EQ(disconnect->executed.size(), 1u);  // ...and the connection's own command runs too
  // Unlike the editor's command, the connection's own command is given an empty parameter.
  EXPECT_FALSE(disconnect->executed[0].has_value());
  // The gesture must leave no capture behind, or the next click would go to the old target.
  EXPECT_FALSE(editor.IsMouseCaptureWithin());

  // A plain click on the line does neither.
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, onLine);
  EXPECT_EQ(disconnect->executed.size(), 1u);
  EXPECT_EQ(split->executed.size(), 1u);
}

TEST_F(ConnectionInEditor, CuttingLineDotsAndHitTesting) {
  CuttingLine& line = editor.CuttingLineShape();
  line.SetStroke(Qt::black);
  line.SetFill(QColor(Qt::red));
  line.SetStrokeThickness(2);
  // The dot's radius follows the stroke: 2.4 for a thickness of 2. The pixel checks below depend
  // on it.
  EXPECT_DOUBLE_EQ(line.DotRadius(), 2.4);
  EXPECT_FALSE(line.IsHitTestVisible());
  EXPECT_FALSE(line.isVisible());
  // The cut is started by a call, not by a pointer gesture. That is what makes the line visible,
  // and it hides again when the cut ends.
  editor.StartCutting({50, 200});
  editor.SetCuttingLineEnd({250, 200});
  EXPECT_TRUE(line.isVisible());

  QImage picture(400, 300, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  editor.scene()->render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
  // The painter has to finish before the image's pixels are read.
  painter.end();
  // The line starts at x 50 and the pixel is just to its left, within the dot's radius of 2.4.
  // Only the dot can colour it.
  EXPECT_EQ(picture.pixelColor(48, 200), QColor(Qt::red));  // inside the dot, before the stroke starts
  // Dashes of 2 on, 1 off in units of the thickness: 4 pixels drawn, 2 left out, from the start point.
  EXPECT_EQ(picture.pixelColor(148, 200), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(151, 200), QColor(Qt::white));
  // The stroke covers y 199 to 201, so a pixel at y 203 stays white even where a dash is drawn.
  EXPECT_EQ(picture.pixelColor(148, 203), QColor(Qt::white));
  // The source is at x 20, but its offset of 14 starts the line at 34.
  EXPECT_EQ(picture.pixelColor(20, 100), QColor(Qt::white));  // the connection has no offset there...
  EXPECT_EQ(picture.pixelColor(100, 100), QColor(Qt::black));  // ...and is drawn along its line

  editor.EndCutting({250, 200});
  EXPECT_FALSE(line.isVisible());

  // Presses pass through the line to the connection under it.
  auto disconnect = std::make_shared<RecordingCommand>();
  connection->DisconnectCommand = disconnect;
  // The cutting line is laid exactly over the connection, so at the click point it is on top and
  // would take the press if it could be hit.
  editor.StartCutting({50, 100});
  editor.SetCuttingLineEnd({250, 100});
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::AltModifier, QPoint(100, 100));
  EXPECT_EQ(disconnect->executed.size(), 1u);
  // Ends the cutting state directly, without completing the cut, so the fixture is not torn down
  // with one in progress.
  editor.SetIsCutting(false);
}

}  // namespace
}  // namespace quorb::canvas
