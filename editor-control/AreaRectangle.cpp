// Placement and look of an area rectangle.
#include "editor-control/AreaRectangle.h"

#include <QPainter>

namespace quorb::canvas {

AreaRectangle::AreaRectangle(QGraphicsItem* parent) : QGraphicsItem(parent) {
  setVisible(false);
}

void AreaRectangle::SetArea(const Rect& area, double zoom) {
  prepareGeometryChange();
  setPos(area.X, area.Y);
  // Undo the viewport's scale here and scale the size instead: one unit of this item is one screen unit.
  setTransform(QTransform::fromScale(1 / zoom, 1 / zoom));
  rect_ = QRectF(0, 0, area.Width * zoom, area.Height * zoom);
}

void AreaRectangle::SetTheme(const std::shared_ptr<const ControlTheme>& theme) {
  prepareGeometryChange();
  stroke_ = BrushValue();
  brush_ = BrushValue();
  thickness_ = 0;
  if (theme) {
    stroke_ = BrushSetter(FindSetter(*theme, "Stroke"));
    const QVariant thickness = FindSetter(*theme, "StrokeThickness");
    thickness_ = stroke_.IsNone() ? 0 : (thickness.isValid() ? thickness.toDouble() : 1.0);
    brush_ = BrushSetter(FindSetter(*theme, "Fill"));
  }
  update();
}

QPen AreaRectangle::Pen() const {
  if (stroke_.IsNone()) return Qt::NoPen;
  QPen pen(stroke_.Get(), thickness_);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

QRectF AreaRectangle::boundingRect() const {
  const double half = thickness_ / 2;
  return rect_.adjusted(-half, -half, half, half);
}

void AreaRectangle::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  if (stroke_.IsNone()) {
    painter->setPen(Qt::NoPen);
  } else {
    painter->setPen(pen_.Get(stroke_.Get(), thickness_));
  }
  painter->setBrush(brush_.Get());
  painter->drawRect(rect_);
}

}  // namespace quorb::canvas
