// Qt events translated into the control's input vocabulary.
#include "editor-control/EditorGestures.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/QtInput.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace quorb::canvas {
namespace {

// The pixel delta is left null, so the translation has only the angle to work from. The position
// never varies because no test here looks at it.
QWheelEvent Wheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), angleDelta, Qt::NoButton, modifiers,
                     Qt::NoScrollPhase, false);
}

// Qt reports 120 angle units for one notch of an ordinary wheel, so the delta is angle / 120 *
// 200: -60 is half a notch and gives -100. The fraction is cut towards zero: an angle of 1 comes
// to 1.67 and gives 1, and -1 gives -1, where rounding would give 2 and -2.
TEST(QtInput, WheelDeltaIsNotchesTimes200) {
  const struct {
    int angle;
    int delta;
  } cases[] = {{120, 200}, {-60, -100}, {240, 400}, {1, 1}, {-1, -1}, {0, 0}};
  for (const auto& c : cases) {
    const QWheelEvent qt = Wheel(QPoint(0, c.angle));
    PointerWheelEvent wheel = ToWheelEvent(qt, Point{}, nullptr);
    EXPECT_EQ(MouseWheelEventArgs(&wheel).Delta(), c.delta) << c.angle;
  }
  // Qt's keypad flag has no counterpart in the control's modifiers and must drop out, or an exact
  // comparison with Control would fail.
  const QWheelEvent ctrl = Wheel(QPoint(0, 120), Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(ToWheelEvent(ctrl, Point{}, nullptr).Modifiers, KeyModifiers::Control);
}

// Qt sends MouseButtonDblClick in place of the second press, so the click count has to come from
// the event type: a plain press counts 1, a double click 2.
TEST(QtInput, DoubleClickEventIsAPressWithTwoClicks) {
  const QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 2), QPointF(1, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::ShiftModifier);
  const QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(1, 2), QPointF(1, 2), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
  // The right button goes up while the left is still held, which keeps the button that changed
  // apart from the buttons that remain down.
  const QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 2), QPointF(1, 2), Qt::RightButton,
                            Qt::LeftButton, Qt::NoModifier);

  auto first = ToPressedEvent(press, Point{7, 8}, nullptr, nullptr);
  EXPECT_EQ(MouseButtonEventArgs(first).ClickCount(), 1);
  EXPECT_EQ(first.Modifiers, KeyModifiers::Shift);
  // The root position is the point handed in by the caller, not the event's own (1, 2).
  EXPECT_EQ(first.RootPosition, (Point{7, 8}));

  auto second = ToPressedEvent(twice, Point{}, nullptr, nullptr);
  const MouseButtonEventArgs args(second);
  EXPECT_EQ(args.ClickCount(), 2);
  EXPECT_EQ(args.ChangedButton(), MouseButton::Left);
  EXPECT_TRUE(EditorGestures::Instance().Connection.Split->Matches(nullptr, args));

  auto up = ToReleasedEvent(release, Point{}, nullptr, nullptr);
  EXPECT_EQ(MouseButtonEventArgs(up).ChangedButton(), MouseButton::Right);
  EXPECT_TRUE(up.Buttons.Left);
  EXPECT_TRUE(EditorGestures::Instance().Editor.Cancel->Matches(nullptr, up));
}

// The keypad flag decides between two keys that share a Qt code: Key_Plus is Add with it and
// OemPlus without. Key_Equal and Key_Plus both become OemPlus, since they are one physical key on
// a US layout. A key without a counterpart, such as Key_Launch0, gives None.
TEST(QtInput, KeysAndModifiers) {
  const struct {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    Key key;
  } cases[] = {
      {Qt::Key_Equal, Qt::ControlModifier, Key::OemPlus},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, Key::OemPlus},
      {Qt::Key_Plus, Qt::KeypadModifier, Key::Add},
      {Qt::Key_Minus, Qt::NoModifier, Key::OemMinus},
      {Qt::Key_Minus, Qt::KeypadModifier, Key::Subtract},
      {Qt::Key_H, Qt::ControlModifier, Key::H},
      {Qt::Key_7, Qt::NoModifier, Key::D7},
      {Qt::Key_F12, Qt::NoModifier, Key::F12},
      {Qt::Key_Escape, Qt::NoModifier, Key::Escape},
      {Qt::Key_Home, Qt::ShiftModifier, Key::Home},
      {Qt::Key_Delete, Qt::NoModifier, Key::Delete},
      {Qt::Key_Return, Qt::NoModifier, Key::Enter},
      {Qt::Key_Launch0, Qt::NoModifier, Key::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToKey(c.qtKey, c.modifiers), c.key) << c.qtKey;
  }
  EXPECT_EQ(ToKeyModifiers(Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier),
            KeyModifiers::Alt | KeyModifiers::Meta);
}

TEST(QtInput, KeyEventsMatchTheZoomGestures) {
  const auto& editor = EditorGestures::Instance().Editor;
  const QKeyEvent ctrlEquals(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier);
  const QKeyEvent ctrlPlus(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  const QKeyEvent ctrlShiftMinus(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier | Qt::ShiftModifier);
  const QKeyEvent keypadPlus(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  const QKeyEvent keypadShiftPlus(QEvent::KeyPress, Qt::Key_Plus,
                                  Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
  // A release on purpose: the zoom gesture below matches it as well, so a match alone does not
  // tell a press from a release.
  const QKeyEvent keypadMinus(QEvent::KeyRelease, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
  const QKeyEvent escapeUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(editor.ZoomIn->Matches(nullptr, ToKeyEvent(ctrlEquals, nullptr)));
  EXPECT_TRUE(editor.ZoomIn->Matches(nullptr, ToKeyEvent(keypadPlus, nullptr)));
  // The Shift that types "+" on the main keyboard is not a modifier of the gesture; elsewhere it still is.
  EXPECT_TRUE(editor.ZoomIn->Matches(nullptr, ToKeyEvent(ctrlPlus, nullptr)));
  // On the keypad "+" needs no Shift, so a held Shift stays in the modifiers and Ctrl+Shift no
  // longer equals the gesture's Ctrl. Minus on the main keyboard keeps its Shift in the same way.
  EXPECT_FALSE(editor.ZoomIn->Matches(nullptr, ToKeyEvent(keypadShiftPlus, nullptr)));
  EXPECT_FALSE(editor.ZoomOut->Matches(nullptr, ToKeyEvent(ctrlShiftMinus, nullptr)));
  EXPECT_TRUE(editor.ZoomOut->Matches(nullptr, ToKeyEvent(keypadMinus, nullptr)));
  const KeyEvent up = ToKeyEvent(escapeUp, nullptr);
  EXPECT_FALSE(up.IsDown);
  EXPECT_TRUE(editor.Cancel->Matches(nullptr, up));
}

}  // namespace
}  // namespace quorb::canvas
