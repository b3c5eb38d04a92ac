// Pointer callbacks and capture helpers of the control base.
#include "editor-control/CompatControl.h"

#include "editor-control/Errors.h"
#include "editor-control/QtInput.h"

#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>

namespace quorb::canvas {

// Turns the scene's mouse and hover events into the OnMouse callbacks and gives those callbacks
// access to pointer capture. The press, move and release handlers build a pointer and an event on
// the stack, and a Current object keeps current_ on that event while the callback runs. The
// capture methods reach the pointer through RequireEvent, which throws when current_ is null.
// After an unhandled right release the control sends itself a context menu request through the
// scene.
class CompatControl::Current {
public:
  Current(CompatControl& control, PointerEvent& event) : control_(control), previous_(control.current_) {
    control_.current_ = &event;
  }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;
  // Putting back the previous event instead of null lets an outer callback go on using capture
  // after a nested one has ended.
  ~Current() { control_.current_ = previous_; }

private:
  CompatControl& control_;
  PointerEvent* previous_;
};

namespace {

constexpr const char* kCaptureOutside =
    "You may only call CaptureMouseSafe from within a OnMouseUp or OnMouseDown event handler.";
constexpr const char* kReleaseOutside =
    "You may only call ReleaseMouseCapture from within a OnMouseUp or OnMouseDown event handler.";
constexpr const char* kQueryOutside =
    "You may only call IsMouseCaptured from within a OnMouseUp or OnMouseDown event handler.";

}  // namespace

CompatControl::CompatControl(QGraphicsItem* parent) : GraphicsElement(parent) { setAcceptHoverEvents(true); }

PointerEvent& CompatControl::RequireEvent(const char* message) const {
  if (!current_ || !current_->Pointer) {
    throw InvalidOperationError(message);
  }
  // The event and its pointer live on the calling handler's stack, so the reference must not be
  // kept beyond the callback.
  return *current_;
}

void CompatControl::CaptureMouseSafe() {
  RequireEvent(kCaptureOutside).Pointer->Capture(this);
  // The mark follows the capture, so a call outside a callback throws before anything is marked.
  PropagateMouseCapturedWithin(this, true);
}

void CompatControl::ReleaseMouseCapture() {
  canvas::Pointer* pointer = RequireEvent(kReleaseOutside).Pointer;
  // A capture that another element holds by now is left alone; the mark of this control is cleared
  // either way.
  if (pointer->Captured() == this) {
    pointer->Capture(nullptr);
  }
  PropagateMouseCapturedWithin(this, false);
}

bool CompatControl::IsMouseCaptured() const {
  return RequireEvent(kQueryOutside).Pointer->Captured() == static_cast<const Element*>(this);
}

void CompatControl::HandlePress(QGraphicsSceneMouseEvent* event) {
  ScenePointer pointer(scene());
  PointerPressedEvent press = ToPressedEvent(*event, this, &pointer);
  {
    Current current(*this, press);
    MouseButtonEventArgs args(press);
    OnMouseDown(args);
  }
  // Taking every press keeps the press and its release on this control, as the callbacks expect.
  event->accept();
}

void CompatControl::mousePressEvent(QGraphicsSceneMouseEvent* event) { HandlePress(event); }

// Qt delivers the second press of a double click as this event, so treating it as a press keeps
// the calls paired: down, up, down, up.
void CompatControl::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) { HandlePress(event); }

void CompatControl::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  ScenePointer pointer(scene());
  PointerEvent move = ToMovedEvent(*event, this, &pointer);
  Current current(*this, move);
  MouseEventArgs args(&move);
  OnMouseMove(args);
}

void CompatControl::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  ScenePointer pointer(scene());
  PointerEvent move = ToMovedEvent(*event, this, &pointer);
  Current current(*this, move);
  MouseEventArgs args(&move);
  OnMouseMove(args);
}

void CompatControl::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  ScenePointer pointer(scene());
  PointerReleasedEvent release = ToReleasedEvent(*event, this, &pointer);
  {
    // The inner scope puts current_ back before the menu request below is sent, so the menu
    // callback does not run as part of this release.
    Current current(*this, release);
    MouseButtonEventArgs args(release);
    OnMouseUp(args);
  }
  if (release.Handled()) {
    return;
  }
  GraphicsElement::mouseReleaseEvent(event);
  // The scene is checked again because OnMouseUp may have taken the item out of it.
  if (event->button() == Qt::RightButton && scene()) {
    QGraphicsSceneContextMenuEvent request(QEvent::GraphicsSceneContextMenu);
    request.setReason(QGraphicsSceneContextMenuEvent::Mouse);
    request.setPos(event->pos());
    request.setScenePos(event->scenePos());
    request.setScreenPos(event->screenPos());
    request.setModifiers(event->modifiers());
    request.setWidget(event->widget());
    // The request carries the same Mouse reason as the toolkit's own, and contextMenuEvent lets it
    // through only while this flag is set.
    deliveringContextMenu_ = true;
    scene()->sendEvent(this, &request);
    deliveringContextMenu_ = false;
  }
}

void CompatControl::hoverEnterEvent(QGraphicsSceneHoverEvent* /*event*/) { current_ = nullptr; }

void CompatControl::hoverLeaveEvent(QGraphicsSceneHoverEvent* /*event*/) { current_ = nullptr; }

void CompatControl::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
  // A request with another reason, such as the keyboard, has no release to wait for and goes
  // straight to the callback.
  if (event->reason() == QGraphicsSceneContextMenuEvent::Mouse && !deliveringContextMenu_) {
    event->accept();  // the right release decides
    return;
  }
  OnContextMenuRequested(*event);
}

}  // namespace quorb::canvas
