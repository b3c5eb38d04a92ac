// The editor's viewport: coercions, zoom, wheel, bring-into-view, fit-to-screen, scrolling, snapping, layers.
#include "editor-control/MeshlyEditor.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/CanvasTestItems.h"
#include "editor-control/Connector.h"
#include "editor-control/AreaRectangle.h"
#include "editor-control/NodeControls.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace quorb::canvas {
namespace {

using testing::TestNode;

// Tolerance for zoom factors and durations; positions go through more arithmetic and use the
// looser default of ExpectNear.
constexpr double kEps = 1e-9;

void ExpectNear(Point actual, Point expected, double eps = 1e-6) {
  EXPECT_NEAR(actual.X, expected.X, eps);
  EXPECT_NEAR(actual.Y, expected.Y, eps);
}

// Shows a 600 × 400 editor at zoom 1 and location (0, 0), so the view's centre starts at the graph
// point (300, 200). Many expected numbers below build on that.
class Editor : public ::testing::Test {
protected:
  void SetUp() override {
    editor.resize(600, 400);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Stops the test early if the platform gave the window another size, since the positions
    // worked out by hand would then be wrong.
    ASSERT_EQ(editor.ViewportSize(), (Size{600, 400}));
  }
  MeshlyEditor editor;
};

TEST(MeshlyEditorProperties, Coercions) {
  MeshlyEditor editor;
  // Zero would make the scale degenerate, so the minimum is held at 0.1. NaN, which fails ordinary
  // comparisons, ends up there as well.
  editor.SetMinViewportZoom(0);
  EXPECT_EQ(editor.MinViewportZoom(), 0.1);
  editor.SetMinViewportZoom(std::nan(""));
  EXPECT_EQ(editor.MinViewportZoom(), 0.1);
  editor.SetViewportZoom(5);
  EXPECT_EQ(editor.ViewportZoom(), 2);
  editor.SetViewportZoom(0.01);
  EXPECT_EQ(editor.ViewportZoom(), 0.1);
  // A NaN zoom becomes the lower bound and does not reach the transform.
  editor.SetViewportZoom(std::nan(""));
  EXPECT_EQ(editor.ViewportZoom(), 0.1);
  // A maximum below the minimum is raised to it, so the range cannot turn inside out.
  editor.SetMaxViewportZoom(0.05);
  EXPECT_EQ(editor.MaxViewportZoom(), 0.1);
  editor.SetGridCellSize(0);
  EXPECT_EQ(editor.GridCellSize(), 1u);
  // Raising the bounds lets an earlier request come through, as with any coerced property.
  editor.SetMaxViewportZoom(4);
  editor.SetViewportZoom(3);
  EXPECT_EQ(editor.ViewportZoom(), 3);
  // Raising the minimum above the current zoom of 3 drags the zoom along to 3.5, while the maximum
  // of 4 already satisfies the new range and stays.
  editor.SetMinViewportZoom(3.5);
  EXPECT_EQ(editor.MaxViewportZoom(), 4);
  EXPECT_EQ(editor.ViewportZoom(), 3.5);
}

TEST(MeshlyEditorProperties, Defaults) {
  MeshlyEditor editor;
  EXPECT_EQ(editor.ViewportZoom(), 1);
  EXPECT_EQ(editor.MaxViewportZoom(), 2);
  EXPECT_EQ(editor.BringIntoViewSpeed(), 1000);
  EXPECT_EQ(editor.BringIntoViewMaxDuration(), 1);
  EXPECT_EQ(editor.AutoPanSpeed(), 15);
  EXPECT_EQ(editor.AutoPanEdgeDistance(), 15);
  EXPECT_EQ(editor.GridCellSize(), 1u);
  EXPECT_EQ(editor.ViewportCullingMinimumItems(), 150u);
  EXPECT_EQ(editor.ViewportCullingMargin(), 800);
  EXPECT_EQ(editor.ConnectionViewportCullingMargin(), 1200);
  EXPECT_EQ(editor.RealtimeSelectionThrottleMilliseconds(), 33);
  EXPECT_TRUE(editor.CanSelectMultipleItems());
  EXPECT_EQ(MeshlyEditor::FitToScreenMargin, 30);
  EXPECT_EQ(MeshlyEditor::ScrollLineSize, 60);
  // The view's own transform stays the identity; the viewport is applied by the separate
  // ViewportTransform group, which scales first and then translates.
  EXPECT_EQ(editor.transform(), QTransform());
  EXPECT_EQ(editor.scene()->itemIndexMethod(), QGraphicsScene::NoIndex);
  EXPECT_EQ(editor.ViewportTransform(), (TransformGroup{{Matrix::Scale(1, 1), Matrix::Translation(0, 0)}}));
}

TEST(MeshlyEditorProperties, SnapToGrid) {
  MeshlyEditor editor;
  editor.SetGridCellSize(16);
  const struct {
    double value;
    double snapped;
  } cases[] = {{23.7, 16}, {-20, -16}, {-5, 0}, {std::nan(""), 0}, {32, 32}, {1e12, 2147483632}, {-1e12, -2147483648}};
  for (const auto& c : cases) {
    EXPECT_EQ(editor.SnapToGrid(c.value), c.snapped) << c.value;
  }
}

TEST(MeshlyEditorProperties, OverlaysStackAboveTheGraphWithTheDecoratorsOnTop) {
  MeshlyEditor editor;
  // Siblings of the graph layer (items and connections, z 0), bottom to top.
  const qreal order[] = {0,
                         editor.PendingConnectionPreview().zValue(),
                         editor.SelectionRectangle().zValue(),
                         editor.PushedAreaRectangle().zValue(),
                         editor.CuttingLineItem().zValue(),
                         editor.DecoratorsLayer().zValue()};
  // The order must be strict, because Qt stacks siblings of equal z by insertion order and a tie
  // would hide a mistake.
  for (std::size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
}

TEST(MeshlyEditorProperties, ConnectionsOnTopIsAPseudoClassAndALayerOrder) {
  MeshlyEditor editor;
  EXPECT_FALSE(editor.HasPseudoClass(":connections-on-top"));
  EXPECT_LT(editor.ConnectionsLayer().zValue(), editor.ItemsHost().zValue());
  editor.SetDisplayConnectionsOnTop(true);
  EXPECT_TRUE(editor.HasPseudoClass(":connections-on-top"));
  // Equal z values leave the choice to sibling order, in which Qt draws the item inserted later on
  // top.
  EXPECT_EQ(editor.ConnectionsLayer().zValue(), editor.ItemsHost().zValue());
  editor.SetDisplayConnectionsOnTop(false);
  EXPECT_FALSE(editor.HasPseudoClass(":connections-on-top"));
}

TEST_F(Editor, ThreeZoomInsReachTwoKeepingTheCentre) {
  editor.SetViewportLocation({-50, 20});
  // The centre is (−50 + 300, 20 + 200) = (250, 220). At zoom 2 the viewport spans 300 × 200
  // units, so keeping that centre moves its location to (100, 120).
  const Point centre = editor.ViewportLocation() + ToVector(editor.ViewportSize()) / 2;
  for (int i = 0; i < 3; ++i) {
    editor.ZoomIn();
    ExpectNear(editor.ViewportLocation() + ToVector(editor.ViewportSize()) / 2, centre);
  }
  EXPECT_NEAR(editor.ViewportZoom(), 2, kEps);
  // Repeated multiplication may stop a hair short of 2, and the next step would then still move
  // the viewport slightly.
  editor.SetViewportZoom(2);  // exact, so the fourth step is clamped away
  const Point before = editor.ViewportLocation();
  editor.ZoomIn();
  EXPECT_EQ(editor.ViewportZoom(), 2);
  // A step that cannot change the zoom must not shift the location either, or zooming at the limit
  // would make the view drift.
  EXPECT_EQ(editor.ViewportLocation(), before);
  EXPECT_EQ(editor.ViewportSize(), (Size{300, 200}));
}

TEST_F(Editor, ZoomIsRefusedWhileDisabled) {
  editor.SetDisableZooming(true);
  editor.ZoomIn();
  EXPECT_EQ(editor.ViewportZoom(), 1);
}

TEST_F(Editor, WheelNotchZoomsAboutThePointer) {
  editor.SetViewportLocation({100, 100});
  const QPointF pointer(150, 80);
  const Point graphPoint{100 + 150, 100 + 80};
  // An angle delta of 120 is one notch. The event goes to the view's viewport widget, which is
  // where a scroll area receives its input.
  QWheelEvent notch(pointer, editor.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(editor.viewport(), &notch);
  // One notch multiplies the zoom by about 1.47. To keep (250, 180) under the pointer at (150,
  // 80), the location moves from (100, 100) to roughly (147.9, 125.6).
  EXPECT_NEAR(editor.ViewportZoom(), std::pow(2.0, 200.0 / 360.0), kEps);
  // The graph point under the pointer stays under it.
  ExpectNear(editor.ViewportLocation() + Vector{pointer.x(), pointer.y()} / editor.ViewportZoom(), graphPoint);

  const double zoom = editor.ViewportZoom();
  // The zoom gesture needs its modifiers to match exactly, so the same notch with Shift held
  // leaves the zoom alone.
  QWheelEvent shifted(pointer, editor.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(editor.viewport(), &shifted);
  EXPECT_EQ(editor.ViewportZoom(), zoom);
}

TEST_F(Editor, TouchPadMagnifyZoomsFourTimesAsFastAboutThePointer) {
  const QPointF pointer(100, 100);
  QNativeGestureEvent magnify(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pointer, pointer,
                              editor.viewport()->mapToGlobal(pointer), 0.2, QPointF(0.2, 0.2));
  QCoreApplication::sendEvent(editor.viewport(), &magnify);
  // The exponent works out at about 0.444, a factor of some 1.36 for a magnification of 0.2.
  EXPECT_NEAR(editor.ViewportZoom(), std::pow(2.0, 0.2 / 3 / 120 * 200 * 4), kEps);
  ExpectNear(editor.ViewportLocation() + Vector{100, 100} / editor.ViewportZoom(), Point{100, 100});
}

TEST_F(Editor, PointerMovesUpdateTheGraphLocation) {
  editor.SetViewportZoom(2);
  editor.SetViewportLocation({10, 20});
  QTest::mouseMove(editor.viewport(), QPoint(40, 60));
  // The view offset (40, 60) is halved by the zoom and added to the location (10, 20). The wait
  // allows for the move arriving through the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return editor.MouseLocation() == (Point{30, 50}); }, 5000));
}

TEST(BringIntoView, Durations) {
  const struct {
    double distance;
    double seconds;
  } cases[] = {{1000, 1000.0 / 1100.0}, {10, 0.1}, {5000, 1}};
  // At speed 1000, a distance of 1000 takes about 0.909 s. A distance of 10 would be over too soon
  // and is raised to 0.1 s; 5000 is cut to the maximum of 1 s.
  for (const auto& c : cases) {
    EXPECT_NEAR(BringIntoViewSeconds(c.distance, 1000, 1, 1), c.seconds, kEps) << c.distance;
  }
  // No distance at no speed is 0 / 0, and the limits let the NaN through, so a caller has to deal
  // with it.
  EXPECT_TRUE(std::isnan(BringIntoViewSeconds(0, 0, 1, 1)));
}

TEST_F(Editor, AnimatedBringIntoViewLocksUntilItArrives) {
  bool finished = false;
  // The argument is the point to centre, so the location to reach is (1300 − 300, 200 − 200) =
  // (1000, 0). Panning and zooming stay locked on the way, as either would fight the animation.
  editor.BringIntoView({1300, 200}, true, [&] { finished = true; });  // 1000 units away: about 0.91 s
  EXPECT_TRUE(editor.IsPanning());
  EXPECT_TRUE(editor.DisablePanning());
  EXPECT_TRUE(editor.DisableZooming());
  const auto tasks = editor.findChildren<AnimationTask*>();
  ASSERT_EQ(tasks.size(), 1);
  // The 0.90909 s are cut to whole milliseconds.
  EXPECT_EQ(tasks.front()->Animation().duration(), 909);
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
  EXPECT_EQ(editor.ViewportLocation(), (Point{1000, 0}));
  EXPECT_FALSE(editor.IsPanning());
  EXPECT_FALSE(editor.DisablePanning());
  EXPECT_FALSE(editor.DisableZooming());
}

TEST_F(Editor, CancelledBringIntoViewReleasesItsLocks) {
  bool firstFinished = false;
  editor.BringIntoView({5300, 200}, true, [&] { firstFinished = true; });
  ASSERT_TRUE(editor.DisableZooming());
  bool secondFinished = false;
  // The jump without animation replaces the running one and finishes inside the call. It also has
  // to release the locks the first call took, because that call will no longer arrive to do so.
  editor.BringIntoView({300, 700}, false, [&] { secondFinished = true; });
  EXPECT_TRUE(secondFinished);
  EXPECT_EQ(editor.ViewportLocation(), (Point{0, 500}));
  EXPECT_FALSE(editor.IsPanning());
  EXPECT_FALSE(editor.DisablePanning());
  EXPECT_FALSE(editor.DisableZooming());
  // Gives a leftover animation time for a few steps, which would move the location or run the
  // first callback.
  QTest::qWait(50);
  EXPECT_FALSE(firstFinished);
  EXPECT_EQ(editor.ViewportLocation(), (Point{0, 500}));
  editor.ZoomIn();
  EXPECT_GT(editor.ViewportZoom(), 1);
}

TEST_F(Editor, BringIntoViewOfTheCentreFinishesAtOnce) {
  bool finished = false;
  // The point is already the centre, so the distance is zero: the callback runs inside the call
  // and no animation is created.
  editor.BringIntoView({300, 200}, true, [&] { finished = true; });
  EXPECT_TRUE(finished);
  EXPECT_FALSE(editor.IsPanning());
  EXPECT_TRUE(editor.findChildren<AnimationTask*>().isEmpty());
}

TEST_F(Editor, FitToScreenWithoutItemsCentresTheOrigin) {
  // With nothing to fit, the zoom goes to its maximum of 2. The viewport then spans 300 × 200
  // units and its location is (−150, −100).
  editor.FitToScreen();
  EXPECT_EQ(editor.ViewportZoom(), 2);
  ExpectNear(editor.ViewportLocation() + ToVector(editor.ViewportSize()) / 2, Point{0, 0});
}

TEST_F(Editor, FitToScreenFitsTheArea) {
  // The tighter axis decides: 600 / 1200 = 0.5 against 400 / 400 = 1. At 0.5 the view spans 1200 ×
  // 800, and centring it on (570, 170) gives (−30, −230).
  editor.FitToScreen(Rect{0, 0, 1140, 340});  // 1200 × 400 with the margin
  EXPECT_NEAR(editor.ViewportZoom(), 0.5, kEps);
  ExpectNear(editor.ViewportLocation(), Point{-30, -230});
}

TEST_F(Editor, LogicalScrollValues) {
  editor.resize(800, 600);
  EXPECT_TRUE(QTest::qWaitFor([&] { return editor.ViewportSize() == (Size{800, 600}); }, 5000));
  editor.SetItemsExtent({0, 0, 2000, 1000});
  editor.SetViewportLocation({-100, 50});
  // The scrollable extent joins the items with the viewport. The viewport starts 100 left of them,
  // so the width is 2100, and the offset is measured from the joined corner (−100, 0).
  EXPECT_EQ(editor.Extent(), (Size{2100, 1000}));
  EXPECT_EQ(editor.Offset(), (Vector{0, 50}));
  EXPECT_EQ(editor.ScrollSize(), (Size{60, 60}));
  EXPECT_EQ(editor.PageScrollSize(), (Size{800, 600}));

  // A scroll gesture moves from the cached origin and keeps it until the gesture's values are recomputed.
  editor.SetOffset({300, 50});
  EXPECT_EQ(editor.ViewportLocation(), (Point{200, 50}));
  // Measured from the cached origin (−100, 0), the offset (400, 100) means (300, 100). An origin
  // recomputed after the first step would be (0, 0), and the content would jump by 100 in
  // mid-gesture.
  editor.SetOffset({400, 100});
  EXPECT_EQ(editor.ViewportLocation(), (Point{300, 100}));
  EXPECT_EQ(editor.Offset(), (Vector{400, 100}));
  EXPECT_FALSE(editor.BringIntoView(nullptr, Rect{}));
}

TEST_F(Editor, ViewportUpdatedOnEveryViewportChange) {
  int updates = 0;
  QObject::connect(&editor, &MeshlyEditor::ViewportUpdated, [&] { ++updates; });
  editor.SetViewportLocation({1, 2});
  editor.SetViewportZoom(1.5);
  editor.resize(500, 300);
  // Resizing may arrive later and in more than one event, so at least three updates are awaited.
  EXPECT_TRUE(QTest::qWaitFor([&] { return updates >= 3; }, 5000));
  EXPECT_EQ(editor.ViewportSize(), (Size{500 / 1.5, 300 / 1.5}));
}

}  // namespace
}  // namespace quorb::canvas
