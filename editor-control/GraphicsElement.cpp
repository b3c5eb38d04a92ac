// Visual-tree face of the control's scene items.
#include "editor-control/GraphicsElement.h"

#include "editor-control/GraphDrawList.h"
#include "editor-control/QtInput.h"

#include <QGraphicsScene>

namespace quorb::canvas {
namespace {

// Walks depth-first in childItems order and stops descending at the first element on each branch,
// so an element nested in another is left to that one's own VisualChildren. With a plain layer
// holding A, and A holding B, the result is A alone.
void CollectChildren(const QGraphicsItem* item, std::vector<Element*>& out) {
  for (QGraphicsItem* child : item->childItems()) {
    if (auto* element = dynamic_cast<Element*>(child)) {
      out.push_back(element);
    } else {
      CollectChildren(child, out);
    }
  }
}

}  // namespace

QVariant GraphicsElement::itemChange(GraphicsItemChange change, const QVariant& value) {
  GraphDrawList::Report(*this, change);
  return QGraphicsObject::itemChange(change, value);
}

QVariant PlainItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  GraphDrawList::Report(*this, change);
  return QGraphicsItem::itemChange(change, value);
}

// QGraphicsItem's function is not virtual, so only calls that resolve to this name reach the list;
// a call through a QGraphicsItem pointer would skip the report. As with Qt's own, call it before
// the bounds change.
void GraphicsElement::prepareGeometryChange() {
  GraphDrawList::ReportBoundsChanged(*this);
  QGraphicsObject::prepareGeometryChange();
}

void PlainItem::prepareGeometryChange() {
  GraphDrawList::ReportBoundsChanged(*this);
  QGraphicsItem::prepareGeometryChange();
}

Element* GraphicsElement::VisualParent() const {
  return parentItem() ? ElementOfItem(parentItem()) : SceneHostElement(scene());
}

std::vector<Element*> GraphicsElement::VisualChildren() const {
  std::vector<Element*> children;
  CollectChildren(this, children);
  return children;
}

Element* GraphicsElement::InputHitTest(Point point) const {
  const QGraphicsScene* owner = scene();
  if (!owner) {
    return nullptr;
  }
  const QPointF scenePoint = mapToScene(ToQPointF(point));
  // Descending order puts the topmost item first, so the first acceptable carrier is the answer.
  for (QGraphicsItem* item : owner->items(scenePoint, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
    if (item != this && !isAncestorOf(item)) {
      continue;
    }
    // A plain item inside an element is part of that element.
    QGraphicsItem* carrier = item;
    // The item is this one or a descendant, so the climb ends here at the latest and never reaches
    // a null parent.
    while (carrier != this && !dynamic_cast<Element*>(carrier)) {
      carrier = carrier->parentItem();
    }
    auto* element = dynamic_cast<Element*>(carrier);
    // A refused carrier does not pass the hit to its parent; the search goes on with the next item
    // under the point.
    if (element && carrier->isVisible() && element->IsEnabled() && element->IsHitTestVisible()) {
      return element;
    }
  }
  return nullptr;
}

Point GraphicsElement::PointFromRoot(Point rootPoint) const { return ToPoint(mapFromScene(ToQPointF(rootPoint))); }

}  // namespace quorb::canvas
