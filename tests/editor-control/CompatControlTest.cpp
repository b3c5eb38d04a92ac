// The control base under real pointer input on an offscreen view: callbacks, capture, context menus.
#include "editor-control/CompatControl.h"
#include "editor-control/Errors.h"
#include "editor-control/QtFixtures.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QGraphicsSceneContextMenuEvent>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <functional>

namespace quorb::canvas {
namespace {

using testing::EditorView;

// Records the control's pointer callbacks in the order they arrive, so tests can compare whole
// sequences. The two hooks run inside the callback itself, which matters because the capture
// helpers throw when called from anywhere else.
class Connector : public CompatControl {
public:
  QRectF boundingRect() const override { return {0, 0, 40, 40}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

  // Both hooks start empty and are tested before the call, so a test sets just the one it needs.
  std::function<void(MouseButtonEventArgs&)> onDown;
  std::function<void(MouseButtonEventArgs&)> onUp;
  std::vector<std::string> calls;
  std::vector<int> clickCounts;
  std::vector<Point> positions;  // one per pressed or moved call
  int contextMenus = 0;

protected:
  // The call is recorded before the hook runs, so the log is complete even if the hook throws.
  // Positions are relative to this control: with the control at (100, 50), a press at scene point
  // (110, 60) is stored as (10, 10).
  void OnMouseDown(MouseButtonEventArgs& args) override {
    calls.push_back("down");
    clickCounts.push_back(args.ClickCount());
    positions.push_back(args.GetPosition(this));
    if (onDown) onDown(args);
  }
  // Hover moves and captured moves land in the same list, so a test can't assume that the first
  // entry is the press.
  void OnMouseMove(MouseEventArgs& args) override {
    calls.push_back("move");
    positions.push_back(args.GetPosition(this));
  }
  // A release adds no position. An index into the calls therefore matches the same index in the
  // positions only up to the first release.
  void OnMouseUp(MouseButtonEventArgs& args) override {
    calls.push_back("up");
    if (onUp) onUp(args);
  }
  // The override just counts the request, so no menu opens that would block the test or grab
  // input.
  void OnContextMenuRequested(QGraphicsSceneContextMenuEvent&) override { ++contextMenus; }
};

class CompatControlOnView : public ::testing::Test {
protected:
  void SetUp() override {
    connector = new Connector;  // owned by the scene
    connector->setPos(100, 50);
    scene.addItem(connector);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // The view may centre or scroll the scene, so scene points are mapped to viewport pixels at the
  // moment of use rather than hard-coded.
  QPoint At(double x, double y) const { return view.mapFromScene(QPointF(x, y)); }

  QGraphicsScene scene;
  // The view is built from the scene's address, so the scene has to be declared first; it is then
  // also destroyed last, taking the connector with it.
  EditorView view{&scene};
  Connector* connector = nullptr;
};

TEST_F(CompatControlOnView, CallbacksCarryPositionsAndClickCounts) {
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, At(110, 60));
  QTest::mouseMove(view.viewport(), At(120, 70));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, At(120, 70));
  // Hover moves may come first; then the press, the captured move and the release, in order.
  const auto down = std::find(connector->calls.begin(), connector->calls.end(), "down");
  ASSERT_NE(down, connector->calls.end());
  // No release precedes the first press here, so this index is valid for both the calls and the
  // positions.
  const auto at = static_cast<std::size_t>(down - connector->calls.begin());
  ASSERT_GE(connector->calls.end() - down, 3);
  EXPECT_EQ(std::vector<std::string>(down, down + 3), (std::vector<std::string>{"down", "move", "up"}));
  EXPECT_EQ(connector->positions[at], (Point{10, 10}));
  EXPECT_EQ(connector->positions[at + 1], (Point{20, 20}));
  EXPECT_EQ(connector->clickCounts, (std::vector<int>{1}));

  connector->clickCounts.clear();
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, At(110, 60));
  // A double click also produces ordinary presses with a count of 1, so only the last recorded
  // count is compared.
  ASSERT_FALSE(connector->clickCounts.empty());
  EXPECT_EQ(connector->clickCounts.back(), 2);
}

TEST_F(CompatControlOnView, CaptureTakenOnPressIsGoneAfterReleasing) {
  bool capturedInDown = false;
  bool captureWithinInDown = false;
  // The answers are stored in locals because asking for the capture state after the callback has
  // returned would throw.
  connector->onDown = [&](MouseButtonEventArgs&) {
    connector->CaptureMouseSafe();
    capturedInDown = connector->IsMouseCaptured();
    captureWithinInDown = view.isMouseCaptureWithin;
  };
  connector->onUp = [&](MouseButtonEventArgs&) { connector->ReleaseMouseCapture(); };

  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, At(110, 60));
  EXPECT_TRUE(capturedInDown);
  EXPECT_TRUE(captureWithinInDown);
  // Captured: a move far outside the control still reaches it.
  QTest::mouseMove(view.viewport(), At(300, 250));
  // The control covers (100, 50) to (140, 90) in the scene, so a move at (300, 250) can reach it
  // through the capture alone.
  EXPECT_EQ(connector->calls.back(), "move");
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, At(300, 250));
  EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
  EXPECT_FALSE(view.isMouseCaptureWithin);
}

TEST_F(CompatControlOnView, CaptureHelpersRefuseOutsideCallbacks) {
  // A try block is used instead of EXPECT_THROW because the message text is checked as well as the
  // type.
  try {
    connector->ReleaseMouseCapture();
    FAIL() << "released outside a callback";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "You may only call ReleaseMouseCapture from within a OnMouseUp or OnMouseDown event handler.");
  }
  EXPECT_THROW(connector->CaptureMouseSafe(), InvalidOperationError);
  EXPECT_THROW((void)connector->IsMouseCaptured(), InvalidOperationError);
}

TEST_F(CompatControlOnView, OnlyAnUnhandledRightReleaseAsksForTheContextMenu) {
  // The click is a press and a release, and the release is what produces the request.
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, At(110, 60));
  EXPECT_EQ(connector->contextMenus, 1);

  // Marking the release as handled suppresses the request, so the count stays at 1 after the
  // second click.
  connector->onUp = [](MouseButtonEventArgs& args) { args.SetHandled(true); };
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, At(110, 60));
  EXPECT_EQ(connector->contextMenus, 1);

  // The toolkit's own pointer-made request is dropped; a keyboard-made one passes.
  QContextMenuEvent byMouse(QContextMenuEvent::Mouse, At(110, 60), view.viewport()->mapToGlobal(At(110, 60)));
  // sendEvent delivers synchronously, so the count can be checked on the next line.
  QCoreApplication::sendEvent(view.viewport(), &byMouse);
  EXPECT_EQ(connector->contextMenus, 1);
  QContextMenuEvent byKey(QContextMenuEvent::Keyboard, At(110, 60), view.viewport()->mapToGlobal(At(110, 60)));
  QCoreApplication::sendEvent(view.viewport(), &byKey);
  EXPECT_EQ(connector->contextMenus, 2);
}

TEST_F(CompatControlOnView, TreeAndHitTestReachTheView) {
  // A control with no parent item reports the view as its visual parent, which links the item tree
  // to the widget tree.
  EXPECT_EQ(connector->VisualParent(), static_cast<Element*>(&view));
  auto* inner = new Connector;
  inner->setParentItem(connector);
  inner->setPos(5, 5);
  inner->setScale(0.25);  // covers (5,5)–(15,15) of the outer control
  EXPECT_EQ(inner->VisualParent(), static_cast<Element*>(connector));
  EXPECT_EQ(connector->VisualChildren(), (std::vector<Element*>{inner}));
  // Points are in the outer control's coordinates. (10, 10) lies in both controls and the inner
  // one wins; (30, 30) lies in the outer one alone.
  EXPECT_EQ(connector->InputHitTest({10, 10}), static_cast<Element*>(inner));
  EXPECT_EQ(connector->InputHitTest({30, 30}), static_cast<Element*>(connector));
  // Turning hit testing off makes the search skip the inner control and fall through to the one
  // beneath, not return null.
  inner->SetIsHitTestVisible(false);
  EXPECT_EQ(connector->InputHitTest({10, 10}), static_cast<Element*>(connector));
  EXPECT_EQ(connector->InputHitTest({300, 300}), nullptr);
}

}  // namespace
}  // namespace quorb::canvas
