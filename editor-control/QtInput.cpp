// Qt input events translated into the control's input vocabulary.
#include "editor-control/QtInput.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace quorb::canvas {
namespace {

// Turns Qt's mouse, hover, wheel and key events into the control's own event structs, and finds
// the Element an event belongs to. Scene events and widget events have parallel converters that
// share one helper for modifiers, buttons, position, source and pointer; scene events bring their
// own scene position, whereas widget events need the root position from the caller. ScenePointer
// maps pointer capture onto the scene's mouse grabber.
template <class T>
void FillPointer(T& out, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, QPointF rootPosition,
                 Element* source, Pointer* pointer) {
  out.Modifiers = ToKeyModifiers(modifiers);
  out.Buttons = ToPointerButtons(buttons);
  out.RootPosition = ToPoint(rootPosition);
  out.Source = source;
  out.Pointer = pointer;
}

}  // namespace

// Qt's keypad flag has no counterpart here and is dropped; ToKey has to read it from the Qt
// modifiers.
KeyModifiers ToKeyModifiers(Qt::KeyboardModifiers modifiers) {
  KeyModifiers result = KeyModifiers::None;
  if (modifiers & Qt::AltModifier) result = result | KeyModifiers::Alt;
  if (modifiers & Qt::ControlModifier) result = result | KeyModifiers::Control;
  if (modifiers & Qt::ShiftModifier) result = result | KeyModifiers::Shift;
  if (modifiers & Qt::MetaModifier) result = result | KeyModifiers::Meta;
  return result;
}

// The order is left, middle, right. Back and forward buttons are not part of this state and show
// up only through PressedKind and ReleasedKind.
PointerButtons ToPointerButtons(Qt::MouseButtons buttons) {
  return {buttons.testFlag(Qt::LeftButton), buttons.testFlag(Qt::MiddleButton), buttons.testFlag(Qt::RightButton)};
}

PointerUpdateKind PressedKind(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return PointerUpdateKind::LeftButtonPressed;
    case Qt::MiddleButton: return PointerUpdateKind::MiddleButtonPressed;
    case Qt::RightButton: return PointerUpdateKind::RightButtonPressed;
    case Qt::BackButton: return PointerUpdateKind::XButton1Pressed;
    case Qt::ForwardButton: return PointerUpdateKind::XButton2Pressed;
    default: return PointerUpdateKind::Other;
  }
}

PointerUpdateKind ReleasedKind(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return PointerUpdateKind::LeftButtonReleased;
    case Qt::MiddleButton: return PointerUpdateKind::MiddleButtonReleased;
    case Qt::RightButton: return PointerUpdateKind::RightButtonReleased;
    case Qt::BackButton: return PointerUpdateKind::XButton1Released;
    case Qt::ForwardButton: return PointerUpdateKind::XButton2Released;
    default: return PointerUpdateKind::Other;
  }
}

// The three ranges are mapped by offset, so Key must keep its letters, digits and function keys
// contiguous and in Qt's order: Key_C is Key_A + 2 and becomes Key::A + 2. Anything unmapped, such
// as F13, gives Key::None.
Key ToKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    return static_cast<Key>(static_cast<int>(Key::A) + (qtKey - Qt::Key_A));
  }
  // Keypad digits fail this test and match no case below, so they end as Key::None rather than as
  // D0 to D9.
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9 && !keypad) {
    return static_cast<Key>(static_cast<int>(Key::D0) + (qtKey - Qt::Key_0));
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
    return static_cast<Key>(static_cast<int>(Key::F1) + (qtKey - Qt::Key_F1));
  }
  switch (qtKey) {
    case Qt::Key_Escape: return Key::Escape;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::Enter;
    case Qt::Key_Tab: return Key::Tab;
    case Qt::Key_Space: return Key::Space;
    case Qt::Key_Backspace: return Key::Back;
    case Qt::Key_Delete: return Key::Delete;
    case Qt::Key_Insert: return Key::Insert;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_PageDown: return Key::PageDown;
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Down: return Key::Down;
    // The main keyboard's "=/+" key reports Equal without Shift and Plus with it.
    case Qt::Key_Plus: return keypad ? Key::Add : Key::OemPlus;
    case Qt::Key_Equal: return keypad ? Key::None : Key::OemPlus;
    case Qt::Key_Minus: return keypad ? Key::Subtract : Key::OemMinus;
    // On layouts where underscore is Shift with the minus key, this keeps both characters on the
    // same Key.
    case Qt::Key_Underscore: return Key::OemMinus;
    default: return Key::None;
  }
}

Element* ElementOfWidget(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* element = dynamic_cast<Element*>(w)) {
      return element;
    }
  }
  return nullptr;
}

// A scene can be shown by several views; the first one that is, or sits inside, an Element wins.
Element* SceneHostElement(const QGraphicsScene* scene) {
  if (!scene) {
    return nullptr;
  }
  for (QGraphicsView* view : scene->views()) {
    if (Element* element = ElementOfWidget(view)) {
      return element;
    }
  }
  return nullptr;
}

// The nearest Element wins, starting with the item itself. When no ancestor is one, the widget
// hosting the scene stands in, and an item outside any scene gives nullptr.
Element* ElementOfItem(const QGraphicsItem* item) {
  if (!item) {
    return nullptr;
  }
  for (const QGraphicsItem* i = item; i; i = i->parentItem()) {
    if (auto* element = dynamic_cast<Element*>(const_cast<QGraphicsItem*>(i))) {
      return element;
    }
  }
  return SceneHostElement(item->scene());
}

// Qt makes a pressed item the grabber by itself, so this can be non-null without a call to
// Capture. A grabber that is not an Element reads as no capture.
Element* ScenePointer::Captured() const {
  QGraphicsItem* grabber = scene_ ? scene_->mouseGrabberItem() : nullptr;
  return grabber ? dynamic_cast<Element*>(grabber) : nullptr;
}

void ScenePointer::Capture(Element* element) {
  if (!scene_) {
    return;
  }
  if (element) {
    // Qt refuses a grab by an item outside a scene, and an item of another scene would grab there
    // instead. Elements that are widgets fail the cast, so the call does nothing for them.
    if (auto* item = dynamic_cast<QGraphicsItem*>(element); item && item->scene() == scene_) {
      item->grabMouse();
    }
  } else if (QGraphicsItem* grabber = scene_->mouseGrabberItem()) {
    // Capture(nullptr) releases whichever item holds the mouse, even one that Captured reports as
    // nullptr.
    grabber->ungrabMouse();
  }
}

PointerPressedEvent ToPressedEvent(const QGraphicsSceneMouseEvent& event, Element* source, Pointer* pointer) {
  PointerPressedEvent out;
  FillPointer(out, event.modifiers(), event.buttons(), event.scenePos(), source, pointer);
  out.UpdateKind = PressedKind(event.button());
  // Qt sends the second press of a double click as its own event type, so the count is 1 or 2 and
  // does not go higher.
  out.ClickCount = event.type() == QEvent::GraphicsSceneMouseDoubleClick ? 2 : 1;
  return out;
}

PointerReleasedEvent ToReleasedEvent(const QGraphicsSceneMouseEvent& event, Element* source, Pointer* pointer) {
  PointerReleasedEvent out;
  FillPointer(out, event.modifiers(), event.buttons(), event.scenePos(), source, pointer);
  // On release, buttons() no longer contains the button that went up; only button() still names
  // it.
  out.UpdateKind = ReleasedKind(event.button());
  return out;
}

PointerEvent ToMovedEvent(const QGraphicsSceneMouseEvent& event, Element* source, Pointer* pointer) {
  PointerEvent out;
  FillPointer(out, event.modifiers(), event.buttons(), event.scenePos(), source, pointer);
  return out;
}

PointerEvent ToMovedEvent(const QGraphicsSceneHoverEvent& event, Element* source, Pointer* pointer) {
  PointerEvent out;
  // A hover event carries no button state, so all three buttons read as up.
  FillPointer(out, event.modifiers(), Qt::NoButton, event.scenePos(), source, pointer);
  return out;
}

PointerWheelEvent ToWheelEvent(const QGraphicsSceneWheelEvent& event, Element* source) {
  PointerWheelEvent out;
  FillPointer(out, event.modifiers(), event.buttons(), event.scenePos(), source, nullptr);
  // Qt counts 120 per wheel notch: 240 gives 2 and -60 gives -0.5, the floating divisor keeping
  // the fraction. A scene wheel event has a single orientation, so the other axis is 0.
  out.Delta = event.orientation() == Qt::Horizontal ? Vector{event.delta() / 120.0, 0}
                                                    : Vector{0, event.delta() / 120.0};
  return out;
}

PointerPressedEvent ToPressedEvent(const QMouseEvent& event, Point rootPosition, Element* source, Pointer* pointer) {
  PointerPressedEvent out;
  // The event's own position is relative to the receiving widget, hence the position passed in by
  // the caller.
  FillPointer(out, event.modifiers(), event.buttons(), ToQPointF(rootPosition), source, pointer);
  out.UpdateKind = PressedKind(event.button());
  out.ClickCount = event.type() == QEvent::MouseButtonDblClick ? 2 : 1;
  return out;
}

PointerReleasedEvent ToReleasedEvent(const QMouseEvent& event, Point rootPosition, Element* source,
                                     Pointer* pointer) {
  PointerReleasedEvent out;
  FillPointer(out, event.modifiers(), event.buttons(), ToQPointF(rootPosition), source, pointer);
  out.UpdateKind = ReleasedKind(event.button());
  return out;
}

PointerEvent ToMovedEvent(const QMouseEvent& event, Point rootPosition, Element* source, Pointer* pointer) {
  PointerEvent out;
  FillPointer(out, event.modifiers(), event.buttons(), ToQPointF(rootPosition), source, pointer);
  return out;
}

PointerWheelEvent ToWheelEvent(const QWheelEvent& event, Point rootPosition, Element* source) {
  PointerWheelEvent out;
  FillPointer(out, event.modifiers(), event.buttons(), ToQPointF(rootPosition), source, nullptr);
  // Unlike the scene's wheel event, angleDelta holds both axes at once.
  out.Delta = WheelNotches(event.angleDelta());
  return out;
}

KeyEvent ToKeyEvent(const QKeyEvent& event, Element* source) {
  KeyEvent out;
  // ToKey gets the unmodified flags, since it needs the keypad bit to tell Add from OemPlus.
  out.Key = ToKey(event.key(), event.modifiers());
  Qt::KeyboardModifiers modifiers = event.modifiers();
  // Where "+" shares a key with "=", Shift only picks the character: Ctrl with "+" is Ctrl+plus, as users
  // and menus write it, not Ctrl+Shift+plus.
  if (event.key() == Qt::Key_Plus && !modifiers.testFlag(Qt::KeypadModifier)) {
    // Only the local copy loses Shift. Keypad plus needs no Shift to be typed, so a Shift held
    // with it is kept.
    modifiers &= ~Qt::KeyboardModifiers(Qt::ShiftModifier);
  }
  out.Modifiers = ToKeyModifiers(modifiers);
  // Everything but a release counts as down, including the ShortcutOverride that Qt sends ahead of
  // a key press.
  out.IsDown = event.type() != QEvent::KeyRelease;
  out.Source = source;
  return out;
}

}  // namespace quorb::canvas
