// A rectangle over the graph layers (the rubber band, the pushed area): placed in graph space, drawn in screen
// units so that its stroke keeps its thickness at every zoom, looking as its control theme says.
#pragma once

#include "editor-control/Geometry.h"
#include "editor-control/Templates.h"
#include "editor-control/Theme.h"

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
  // Takes Stroke (a colour, brush or theme brush), StrokeThickness (a number) and Fill from the theme
  // and the themes it is based on; without a theme nothing is drawn. UI thread only.
  void SetTheme(const std::shared_ptr<const ControlTheme>& theme);

  // The rectangle in its own, screen-scaled coordinates.
  QRectF Rectangle() const { return rect_; }
  // The pen of the stroke (its brush read now) and the fill.
  QPen Pen() const;
  const QBrush& Brush() const { return brush_.Get(); }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
  QRectF rect_;
  BrushValue stroke_;
  double thickness_ = 0;
  BrushValue brush_;
  CachedPen pen_;
};

}  // namespace quorb::canvas
