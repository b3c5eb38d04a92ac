// A rectangle over the graph layers (the rubber band, the pushed area): placed in graph space, drawn in screen
// units so that its stroke keeps its thickness at every zoom, looking as its control theme says.
#pragma once

#include "editor-control/Geometry.h"
#include "editor-control/Templates.h"

#include <QBrush>
#include <QGraphicsItem>
#include <QPen>

namespace quorb::canvas {

class AreaRectangle final : public QGraphicsItem {
public:
  explicit AreaRectangle(QGraphicsItem* parent = nullptr);

  // Shows the graph-space `area` at `zoom`: positioned at its top-left corner in graph units, sized and
  // stroked in screen units. UI thread only.
  void SetArea(const Rect& area, double zoom);
  // Takes Stroke (a colour or brush), StrokeThickness (a number) and Fill (a colour or brush) from the theme
  // and the themes it is based on; without a theme nothing is drawn. UI thread only.
  void SetTheme(const std::shared_ptr<const ControlTheme>& theme);

  // The rectangle in its own, screen-scaled coordinates.
  QRectF Rectangle() const { return rect_; }
  const QPen& Pen() const { return pen_; }
  const QBrush& Brush() const { return brush_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
  QRectF rect_;
  QPen pen_;
  QBrush brush_;
};

}  // namespace quorb::canvas
