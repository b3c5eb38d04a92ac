// The base of the control's scene items: a graphics object that is also an element of the visual tree.
#pragma once

#include "editor-control/Element.h"

#include <QGraphicsObject>

namespace quorb::canvas {

// Every item reports changes to its place in the item tree (position, transform, visibility, opacity, stacking,
// children) to the editor's kept drawing; positions are reported too, so the item sends geometry changes.
class GraphicsElement : public QGraphicsObject, public Element {
  Q_OBJECT

public:
  explicit GraphicsElement(QGraphicsItem* parent = nullptr) : QGraphicsObject(parent) {
    setFlag(ItemSendsGeometryChanges);
  }

  // The nearest enclosing element item, else the scene's view element. UI thread only.
  Element* VisualParent() const override;

  // The nearest element items below this one (items that are not elements are looked through). UI thread only.
  std::vector<Element*> VisualChildren() const override;

  // The topmost visible, enabled, hit-test-visible element item at `point` (item coordinates) within this
  // item; items that are not elements count as part of their nearest element. UI thread only.
  Element* InputHitTest(Point point) const override;

  bool IsHitTestVisible() const override { return isVisible() && hitTestVisible_; }
  void SetIsHitTestVisible(bool value) { hitTestVisible_ = value; }
  bool IsEnabled() const override { return isEnabled(); }
  Point PointFromRoot(Point rootPoint) const override;

protected:
  // Overrides call this one for every change.
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  // QGraphicsItem's, which this hides so that every item of the control also tells the zoomed-out draw list
  // (it keeps the items' bounds). UI thread only.
  void prepareGeometryChange();

private:
  bool hitTestVisible_ = true;
};

// A plain item of the control (no element: a layer, a column of rows, a frame) that reports its tree changes
// as every GraphicsElement does.
class PlainItem : public QGraphicsItem {
public:
  explicit PlainItem(QGraphicsItem* parent = nullptr) : QGraphicsItem(parent) { setFlag(ItemSendsGeometryChanges); }

protected:
  // Overrides call this one for every change.
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  // As GraphicsElement's. UI thread only.
  void prepareGeometryChange();
};

}  // namespace quorb::canvas
