// Placement and look of an area rectangle.
#include "editor-control/AreaRectangle.h"

#include <QPainter>

namespace quorb::canvas {
namespace {

QBrush BrushOf(const QVariant& value) {
  if (value.userType() == QMetaType::QBrush) {
    return value.value<QBrush>();
  }
  if (value.userType() == QMetaType::QColor) {
    return QBrush(value.value<QColor>());
  }
  return Qt::NoBrush;
}

}  // namespace

AreaRectangle::AreaRectangle(QGraphicsItem* parent) : QGraphicsItem(parent), pen_(Qt::NoPen), brush_(Qt::NoBrush) {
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
  pen_ = QPen(Qt::NoPen);
  brush_ = QBrush(Qt::NoBrush);
  if (theme) {
    const QBrush stroke = BrushOf(FindSetter(*theme, "Stroke"));
    const QVariant thickness = FindSetter(*theme, "StrokeThickness");
    if (stroke.style() != Qt::NoBrush) {
      pen_ = QPen(stroke, thickness.isValid() ? thickness.toDouble() : 1.0);
      pen_.setJoinStyle(Qt::MiterJoin);
    }
    brush_ = BrushOf(FindSetter(*theme, "Fill"));
  }
  update();
}

QRectF AreaRectangle::boundingRect() const {
  const double half = pen_.style() == Qt::NoPen ? 0 : pen_.widthF() / 2;
  return rect_.adjusted(-half, -half, half, half);
}

void AreaRectangle::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  painter->setPen(pen_);
  painter->setBrush(brush_);
  painter->drawRect(rect_);
}

}  // namespace quorb::canvas
