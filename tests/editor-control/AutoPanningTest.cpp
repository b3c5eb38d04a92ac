// Auto-panning: direction and step at the edges on a manual tick, its gates, the pointer position a press
// leaves, the timer's start and stop rules.
#include "editor-control/Errors.h"
#include "editor-control/MeshlyEditor.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace quorb::canvas {
namespace {

// Counts the ticks the current state is told about.
class RecordingState : public EditorState {
public:
  using EditorState::EditorState;
  void HandleAutoPanning(MouseEventArgs* args) override {
    ++ticks;
    sawEvent = sawEvent || args != nullptr;
  }
  int ticks = 0;
  bool sawEvent = false;
};

// A 400 × 300 editor whose own timer is stopped, so that each test drives the ticks itself.
class AutoPanning : public ::testing::Test {
protected:
  void SetUp() override {
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.SetDisableAutoPanning(true);
    editor.SetIsMouseCaptureWithin(true);
  }
  void TearDown() override {
    MeshlyEditor::AutoPanTickMilliseconds = 16;
    editor.SetIsMouseCaptureWithin(false);
  }

  // Moves the pointer to a position in the editor (screen units).
  void PointerAt(QPointF position) {
    QMouseEvent move(QEvent::MouseMove, position, editor.viewport()->mapToGlobal(position), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor.viewport(), &move);
  }

  MeshlyEditor editor;
};

TEST_F(AutoPanning, StepAndDirectionAtTheEdges) {
  const struct {
    const char* name;
    QPointF pointer;
    double zoom;
    double speed;
    Vector moved;
  } cases[] = {
      {"left band", {5, 150}, 1, 15, {-7.5, 0}},
      {"left band boundary included", {15, 150}, 1, 15, {-7.5, 0}},
      {"just inside the left band", {16, 150}, 1, 15, {0, 0}},
      {"right band boundary included", {385, 150}, 1, 15, {7.5, 0}},
      {"top band", {200, 3}, 1, 15, {0, -7.5}},
      {"bottom band", {200, 290}, 1, 15, {0, 7.5}},
      {"top-left corner", {2, 2}, 1, 15, {-7.5, -7.5}},
      {"bottom-right corner at half zoom", {398, 298}, 0.5, 15, {15, 15}},
      {"middle", {200, 150}, 1, 15, {0, 0}},
      {"negative speed pans away, sixteen times faster", {5, 150}, 1, -1, {8, 0}},
      {"zoom 2 halves the step", {5, 150}, 2, 15, {-3.75, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor.SetViewportZoom(c.zoom);
    editor.SetAutoPanSpeed(c.speed);
    editor.SetViewportLocation({100, 100});
    PointerAt(c.pointer);
    const Point mouse = editor.MouseLocation();
    editor.HandleAutoPanning();
    EXPECT_EQ(editor.ViewportLocation(), (Point{100, 100} + c.moved));
    // The pointer stays put on screen, so its graph location moves with the viewport.
    EXPECT_EQ(editor.MouseLocation(), mouse + c.moved);
  }
}

TEST_F(AutoPanning, GatesAndTheStateFollows) {
  auto state = std::make_unique<RecordingState>(editor);
  RecordingState& recording = *state;
  editor.PushState(std::move(state));
  PointerAt({5, 5});

  editor.SetIsMouseCaptureWithin(false);
  editor.HandleAutoPanning();
  editor.SetIsMouseCaptureWithin(true);
  editor.SetIsPanning(true);
  editor.HandleAutoPanning();
  editor.SetIsPanning(false);
  EXPECT_EQ(editor.ViewportLocation(), (Point{0, 0}));
  EXPECT_EQ(recording.ticks, 0);

  editor.HandleAutoPanning();
  EXPECT_EQ(editor.ViewportLocation(), (Point{-7.5, -7.5}));
  EXPECT_EQ(recording.ticks, 1);
  EXPECT_FALSE(recording.sawEvent);

  // A tick that moves nothing still lets the state follow the pointer.
  PointerAt({200, 150});
  editor.HandleAutoPanning();
  EXPECT_EQ(recording.ticks, 2);
  editor.PopState();
}

TEST_F(AutoPanning, APressWithNoMoveBeforeItIsWhereThePointerIs) {
  // A tap, or a press in a window that appeared under a still pointer, comes with no move before it: the
  // tick goes by the press, not by the last move (at first none at all, which reads as the top-left corner).
  const struct {
    const char* name;
    QPoint press;
    Vector moved;
  } cases[] = {
      {"first press, in the middle", {200, 150}, {0, 0}},
      {"a press in the left band", {5, 150}, {-7.5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor.SetViewportLocation({0, 0});
    QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, c.press);
    ASSERT_TRUE(editor.IsMouseCaptureWithin());
    editor.HandleAutoPanning();
    EXPECT_EQ(editor.ViewportLocation(), (Point{0, 0} + c.moved));
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, c.press);
  }
}

TEST_F(AutoPanning, TimerStartsAndStops) {
  const QTimer* timer = editor.AutoPanTimer();
  ASSERT_NE(timer, nullptr);  // created when the editor was built, then stopped by the fixture
  EXPECT_FALSE(timer->isActive());

  editor.SetDisableAutoPanning(false);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 16);

  editor.SetDisablePanning(true);
  EXPECT_FALSE(timer->isActive());
  editor.SetDisableAutoPanning(true);
  editor.SetDisablePanning(false);  // auto-panning is still disabled
  EXPECT_FALSE(timer->isActive());
  editor.SetDisablePanning(true);
  editor.SetDisableAutoPanning(false);  // only the new value counts on this path
  EXPECT_TRUE(timer->isActive());
  editor.SetDisablePanning(false);

  MeshlyEditor::AutoPanTickMilliseconds = 40;
  editor.OnDisableAutoPanningChanged(false);
  EXPECT_EQ(timer->interval(), 40);
  EXPECT_EQ(editor.AutoPanTimer(), timer);  // kept, not made anew

  MeshlyEditor::AutoPanTickMilliseconds = std::nan("");
  EXPECT_THROW(editor.OnDisableAutoPanningChanged(false), ArgumentError);
  EXPECT_NO_THROW(editor.OnDisableAutoPanningChanged(true));
}

TEST_F(AutoPanning, AnimatedBringIntoViewPausesTheTimer) {
  editor.SetDisableAutoPanning(false);
  editor.BringIntoView({400, 150}, true);  // 200 units: about 0.2 s
  EXPECT_FALSE(editor.AutoPanTimer()->isActive());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.IsPanning(); }, 10000));
  EXPECT_TRUE(editor.AutoPanTimer()->isActive());
}

TEST_F(AutoPanning, TheTimerPansOnItsOwn) {
  PointerAt({395, 150});
  editor.SetDisableAutoPanning(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return editor.ViewportLocation().X >= 30; }, 10000));
  EXPECT_EQ(editor.ViewportLocation().Y, 0);
  editor.SetIsMouseCaptureWithin(false);
  const Point stopped = editor.ViewportLocation();
  QTest::qWait(100);
  EXPECT_EQ(editor.ViewportLocation(), stopped);
}

}  // namespace
}  // namespace quorb::canvas
