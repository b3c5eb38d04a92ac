// The control base of the connectors: mouse-style press, move and release callbacks with pointer capture.
#pragma once

#include "editor-control/GraphicsElement.h"
#include "editor-control/MouseEventArgs.h"

class QGraphicsSceneContextMenuEvent;

namespace quorb::canvas {

// Turns the scene's pointer events into OnMouseDown / OnMouseMove / OnMouseUp calls. A press is always
// taken, so the release of that press reaches this control as well. An unhandled right release asks for the
// context menu (OnContextMenuRequested); the toolkit's own press-time request is dropped so that a handled
// release keeps the menu closed.
class CompatControl : public GraphicsElement {
  Q_OBJECT

public:
  explicit CompatControl(QGraphicsItem* parent = nullptr);

  // Captures the pointer to this control and marks the capture on the enclosing editors. Throws
  // InvalidOperationError outside a pointer callback. UI thread only.
  void CaptureMouseSafe();

  // Releases the capture and clears the mark. Throws InvalidOperationError outside a pointer callback.
  // UI thread only.
  void ReleaseMouseCapture();

  // Whether the pointer is captured by this control. Throws InvalidOperationError outside a pointer
  // callback. UI thread only.
  bool IsMouseCaptured() const;

protected:
  // Whether one of the pointer callbacks below is running. UI thread only.
  bool InPointerCallback() const { return current_ != nullptr; }

  virtual void OnMouseMove(MouseEventArgs& /*args*/) {}
  virtual void OnMouseDown(MouseButtonEventArgs& /*args*/) {}
  virtual void OnMouseUp(MouseButtonEventArgs& /*args*/) {}

  // A context menu is asked for at `event`'s position; the base does nothing. UI thread only.
  virtual void OnContextMenuRequested(QGraphicsSceneContextMenuEvent& /*event*/) {}

  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
  // Remembers the event while a callback runs.
  class Current;

  PointerEvent& RequireEvent(const char* message) const;
  void HandlePress(QGraphicsSceneMouseEvent* event);

  PointerEvent* current_ = nullptr;
  bool deliveringContextMenu_ = false;
};

}  // namespace quorb::canvas
