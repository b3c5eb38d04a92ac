// The shape base of connections and the cutting line: an item that paints a path built by the subclass.
#pragma once

#include "editor-control/GraphicsElement.h"
#include "editor-control/Theme.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QVector>

namespace quorb::canvas {

// How the defining geometry is fitted into the shape's size.
enum class Stretch { None, Fill, Uniform, UniformToFill };

// Paints its defining geometry with the stroke and fill properties, then whatever Render adds. The geometry
// is built lazily and only when invalidated: moving the shape without resizing it never rebuilds it.
class CompatShape : public GraphicsElement {
  Q_OBJECT

public:
  explicit CompatShape(QGraphicsItem* parent = nullptr);

  // Stroke and fill. Changes of the brushes and dashes repaint; changes of the width, cap, join and stretch
  // also update the outline. UI thread only.
  // A brush of its own or a theme brush, read at paint time.
  const QBrush& Fill() const { return fill_.Get(); }
  void SetFill(const BrushValue& value);
  canvas::Stretch Stretch() const { return stretch_; }
  void SetStretch(canvas::Stretch value);
  const QBrush& Stroke() const { return stroke_.Get(); }
  void SetStroke(const BrushValue& value);
  const QVector<qreal>& StrokeDashArray() const { return dashArray_; }
  void SetStrokeDashArray(const QVector<qreal>& value);
  double StrokeDashOffset() const { return dashOffset_; }
  void SetStrokeDashOffset(double value);
  double StrokeThickness() const { return thickness_; }
  void SetStrokeThickness(double value);
  // Whether StrokeThickness was set on the shape itself (a theme's value does not replace it). UI thread only.
  bool HasLocalStrokeThickness() const { return thicknessIsLocal_; }
  Qt::PenCapStyle StrokeLineCap() const { return lineCap_; }
  void SetStrokeLineCap(Qt::PenCapStyle value);
  Qt::PenJoinStyle StrokeJoin() const { return lineJoin_; }
  void SetStrokeJoin(Qt::PenJoinStyle value);

  // The shape's bounds in its parent's coordinates. A change of size rebuilds the geometry; a pure move only
  // moves the item. UI thread only.
  QRectF Bounds() const { return QRectF(pos(), size_); }
  void SetBounds(const QRectF& bounds);

  // Marks the defining geometry stale; it is rebuilt once, when next needed. Subclasses call it when a
  // property that shapes the geometry changes. UI thread only.
  void InvalidateGeometry();

  // Repaints without rebuilding the geometry. UI thread only.
  void InvalidateRender();

  // The painted geometry (the defining geometry after stretching), rebuilt first when stale. UI thread only.
  const QPainterPath& RenderedGeometry() const;

  // The pen the stroke is drawn with (no pen without a stroke brush). UI thread only.
  QPen StrokePen() const;
  // The same pen, kept between paints and remade only after a change of the stroke or of the theme. UI thread only.
  const QPen& CachedStrokePen() const;
  // The cached pen as a one-pixel cosmetic line, for shapes drawn zoomed out. UI thread only.
  const QPen& CachedCosmeticPen() const;

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  // The geometry to paint, in item coordinates; the base has none. UI thread only.
  virtual QPainterPath CreateDefiningGeometry() const { return {}; }

  // Extra drawing after the geometry; the base draws nothing. UI thread only.
  virtual void Render(QPainter& /*painter*/) const {}

private:
  void EnsureGeometry() const;
  void InvalidateOutline();

  BrushValue fill_;
  canvas::Stretch stretch_ = canvas::Stretch::None;
  BrushValue stroke_;
  QVector<qreal> dashArray_;
  double dashOffset_ = 0;
  double thickness_ = 1;
  bool thicknessIsLocal_ = false;
  Qt::PenCapStyle lineCap_ = Qt::FlatCap;
  Qt::PenJoinStyle lineJoin_ = Qt::MiterJoin;
  QSizeF size_;

  mutable bool geometryStale_ = true;
  mutable bool outlineStale_ = true;
  mutable QPainterPath rendered_;
  mutable QPainterPath hitShape_;
  mutable QRectF bounds_;
  mutable QPen pen_, cosmeticPen_;
  mutable std::uint64_t penVersion_ = ~std::uint64_t{0};
};

}  // namespace quorb::canvas
