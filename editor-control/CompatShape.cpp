// Lazy geometry, stroke outline and painting of the shape base.
#include "editor-control/CompatShape.h"

#include "editor-control/GraphDrawList.h"


#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>
#include <array>

namespace quorb::canvas {
namespace {

// A miter may reach five stroke widths from its join point before it is cut off.
constexpr double kMiterLimit = 5.0;

QPainterPath Stretched(const QPainterPath& path, Stretch stretch, QSizeF size) {
  const QRectF box = path.boundingRect();
  if (stretch == Stretch::None || size.isEmpty() || box.width() <= 0 || box.height() <= 0) {
    return path;
  }
  double sx = size.width() / box.width();
  double sy = size.height() / box.height();
  if (stretch == Stretch::Uniform) {
    sx = sy = std::min(sx, sy);
  } else if (stretch == Stretch::UniformToFill) {
    sx = sy = std::max(sx, sy);
  }
  QTransform fit;
  fit.scale(sx, sy);
  fit.translate(-box.left(), -box.top());
  return fit.map(path);
}

// One shared copy of equal cosmetic pens. Zoomed out, thousands of connections of a few colours are drawn in
// one frame and each is compared with the pen of the run before it: pens sharing their data compare at once,
// and their data stays in the cache instead of being fetched anew for every connection.
const QPen& SharedCosmeticPen(const QPen& pen) {
  static std::array<QPen, 16> recent;
  static std::size_t next = 0;
  for (const QPen& known : recent) {
    if (known == pen) return known;
  }
  QPen& slot = recent[next];
  next = (next + 1) % recent.size();
  slot = pen;
  return slot;
}

}  // namespace

CompatShape::CompatShape(QGraphicsItem* parent) : GraphicsElement(parent) {}

void CompatShape::SetFill(const BrushValue& value) {
  fill_ = value;
  InvalidateOutline();
}

void CompatShape::SetStretch(canvas::Stretch value) {
  if (stretch_ != value) {
    stretch_ = value;
    InvalidateGeometry();
  }
}

void CompatShape::SetStroke(const BrushValue& value) {
  stroke_ = value;
  InvalidateOutline();
}

void CompatShape::SetStrokeDashArray(const QVector<qreal>& value) {
  if (dashArray_ != value) {
    dashArray_ = value;
    InvalidateRender();
  }
}

void CompatShape::SetStrokeDashOffset(double value) {
  if (dashOffset_ != value) {
    dashOffset_ = value;
    InvalidateRender();
  }
}

void CompatShape::SetStrokeThickness(double value) {
  thicknessIsLocal_ = true;
  if (thickness_ != value) {
    thickness_ = value;
    InvalidateOutline();
  }
}

void CompatShape::SetStrokeLineCap(Qt::PenCapStyle value) {
  if (lineCap_ != value) {
    lineCap_ = value;
    InvalidateOutline();
  }
}

void CompatShape::SetStrokeJoin(Qt::PenJoinStyle value) {
  if (lineJoin_ != value) {
    lineJoin_ = value;
    InvalidateOutline();
  }
}

void CompatShape::SetBounds(const QRectF& bounds) {
  setPos(bounds.topLeft());
  if (bounds.size() != size_) {
    size_ = bounds.size();
    InvalidateGeometry();
  }
}

void CompatShape::InvalidateGeometry() {
  prepareGeometryChange();
  geometryStale_ = true;
  outlineStale_ = true;
  update();
}

void CompatShape::InvalidateRender() {
  penVersion_ = ~std::uint64_t{0};
  // The zoomed-out drawing keeps the pen.
  GraphDrawList::ReportContentChanged(*this);
  update();
}

void CompatShape::InvalidateOutline() {
  prepareGeometryChange();
  penVersion_ = ~std::uint64_t{0};
  GraphDrawList::ReportContentChanged(*this);
  outlineStale_ = true;
  update();
}

QPen CompatShape::StrokePen() const {
  if (stroke_.Get().style() == Qt::NoBrush) {
    return Qt::NoPen;
  }
  QPen pen(stroke_.Get(), thickness_, Qt::SolidLine, lineCap_, lineJoin_);
  pen.setMiterLimit(kMiterLimit);
  if (!dashArray_.isEmpty()) {
    pen.setDashPattern(dashArray_);
    pen.setDashOffset(dashOffset_);
  }
  return pen;
}

const QPen& CompatShape::CachedStrokePen() const {
  const std::uint64_t version = ThemeResources::Application().Version();
  if (penVersion_ != version) {
    pen_ = StrokePen();
    QPen cosmetic = pen_;
    if (cosmetic.style() != Qt::NoPen) {
      cosmetic.setWidthF(0);
      cosmetic.setStyle(Qt::SolidLine);
    }
    cosmeticPen_ = SharedCosmeticPen(cosmetic);
    penVersion_ = version;
  }
  return pen_;
}

const QPen& CompatShape::CachedCosmeticPen() const {
  CachedStrokePen();
  return cosmeticPen_;
}

void CompatShape::EnsureGeometry() const {
  if (geometryStale_) {
    rendered_ = Stretched(CreateDefiningGeometry(), stretch_, size_);
    geometryStale_ = false;
    outlineStale_ = true;
  }
  if (outlineStale_) {
    hitShape_ = QPainterPath();
    if (fill_.Get().style() != Qt::NoBrush) {
      hitShape_ = rendered_;
    }
    if (stroke_.Get().style() != Qt::NoBrush && thickness_ > 0) {
      QPainterPathStroker stroker;
      stroker.setWidth(thickness_);
      stroker.setCapStyle(lineCap_);
      stroker.setJoinStyle(lineJoin_);
      stroker.setMiterLimit(kMiterLimit);
      hitShape_ = hitShape_.united(stroker.createStroke(rendered_));
    }
    // The bounds keep room for a stroke whatever its brush.
    const double margin = thickness_ > 0 ? thickness_ * kMiterLimit / 2 : 0;
    bounds_ = rendered_.controlPointRect().adjusted(-margin, -margin, margin, margin);
    outlineStale_ = false;
  }
}

const QPainterPath& CompatShape::RenderedGeometry() const {
  EnsureGeometry();
  return rendered_;
}

QRectF CompatShape::boundingRect() const {
  EnsureGeometry();
  return bounds_;
}

QPainterPath CompatShape::shape() const {
  EnsureGeometry();
  return hitShape_;
}

void CompatShape::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  EnsureGeometry();
  painter->setPen(CachedStrokePen());
  painter->setBrush(fill_.Get());
  painter->drawPath(rendered_);
  Render(*painter);
}

}  // namespace quorb::canvas
