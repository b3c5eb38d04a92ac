// Translation of Qt's input events and values into the control's toolkit-free input vocabulary.
#pragma once

#include "editor-control/InputEvents.h"

#include <QPointF>
#include <Qt>

class QGraphicsItem;
class QGraphicsScene;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QGraphicsSceneWheelEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace quorb::canvas {

inline Point ToPoint(QPointF p) { return {p.x(), p.y()}; }
inline QPointF ToQPointF(Point p) { return {p.X, p.Y}; }

// Alt, Control, Shift and Meta; the keypad and group-switch flags are dropped. Thread-safe.
KeyModifiers ToKeyModifiers(Qt::KeyboardModifiers modifiers);

PointerButtons ToPointerButtons(Qt::MouseButtons buttons);
PointerUpdateKind PressedKind(Qt::MouseButton button);
PointerUpdateKind ReleasedKind(Qt::MouseButton button);

// The control's key for a Qt key code; the keypad plus and minus read as Add and Subtract, the main
// keyboard's plus/equals and minus keys as OemPlus and OemMinus; keys outside the set read as None.
// Thread-safe.
Key ToKey(int qtKey, Qt::KeyboardModifiers modifiers);

// Wheel notches of a Qt angle delta (eighths of a degree, 120 per notch). Thread-safe.
inline Vector WheelNotches(QPoint angleDelta) { return {angleDelta.x() / 120.0, angleDelta.y() / 120.0}; }

// The nearest element at or above a widget (through parent widgets, so a popup leads to its owner), or
// nullptr. UI thread only.
Element* ElementOfWidget(QWidget* widget);

// The element that hosts a scene: the first of its views that is or lies inside an element; nullptr when
// there is none. UI thread only.
Element* SceneHostElement(const QGraphicsScene* scene);

// The nearest element at or above a scene item, continuing into the scene's host; nullptr when there is
// none. UI thread only.
Element* ElementOfItem(const QGraphicsItem* item);

// The mouse of a graphics scene: capture is the scene's mouse grab.
class ScenePointer final : public Pointer {
public:
  explicit ScenePointer(QGraphicsScene* scene) : scene_(scene) {}
  Element* Captured() const override;
  void Capture(Element* element) override;

private:
  QGraphicsScene* scene_;
};

// Snapshots of scene events (positions in scene coordinates). A double-click event is a press with two
// clicks. UI thread only.
PointerPressedEvent ToPressedEvent(const QGraphicsSceneMouseEvent& event, Element* source, Pointer* pointer);
PointerReleasedEvent ToReleasedEvent(const QGraphicsSceneMouseEvent& event, Element* source, Pointer* pointer);
PointerEvent ToMovedEvent(const QGraphicsSceneMouseEvent& event, Element* source, Pointer* pointer);
PointerEvent ToMovedEvent(const QGraphicsSceneHoverEvent& event, Element* source, Pointer* pointer);
PointerWheelEvent ToWheelEvent(const QGraphicsSceneWheelEvent& event, Element* source);

// Snapshots of widget events; `rootPosition` is the pointer in scene coordinates. UI thread only.
PointerPressedEvent ToPressedEvent(const QMouseEvent& event, Point rootPosition, Element* source, Pointer* pointer);
PointerReleasedEvent ToReleasedEvent(const QMouseEvent& event, Point rootPosition, Element* source,
                                     Pointer* pointer);
PointerEvent ToMovedEvent(const QMouseEvent& event, Point rootPosition, Element* source, Pointer* pointer);
PointerWheelEvent ToWheelEvent(const QWheelEvent& event, Point rootPosition, Element* source);
// A "+" typed with Shift (the key it shares with "=") reports no Shift.
KeyEvent ToKeyEvent(const QKeyEvent& event, Element* source);

}  // namespace quorb::canvas
