// Rectangle fills that spare the paint engine a brush change when the brush is a plain colour.
#pragma once

#include <QBrush>
#include <QMarginsF>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quorb::canvas {

// Fills `rect` with `brush`. A solid brush is filled through its colour: the raster engine then fills with
// its own solid filler instead of switching its brush state (and back for the next item), which is most of
// a small rectangle's cost; both fill the same pixels with the same premultiplied colour. UI thread only.
inline void FillRect(QPainter& painter, const QRectF& rect, const QBrush& brush) {
  if (brush.style() == Qt::SolidPattern) {
    painter.fillRect(rect, brush.color());
  } else {
    painter.fillRect(rect, brush);
  }
}

// Fills the border of thickness `border` just inside `rect`, as four bands. Scaled by a fractional zoom, a thin
// band can fall between two pixel centres and vanish: under a plain scale the bands are laid on whole device
// pixels instead, each at least one pixel thick. UI thread only.
inline void FillBorder(QPainter& painter, const QRectF& r, const QMarginsF& border, const QBrush& brush) {
  const QTransform& device = painter.deviceTransform();
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) {
    FillRect(painter, QRectF(r.left(), r.top(), r.width(), border.top()), brush);
    FillRect(painter, QRectF(r.left(), r.bottom() - border.bottom(), r.width(), border.bottom()), brush);
    FillRect(painter, QRectF(r.left(), r.top() + border.top(), border.left(),
                             r.height() - border.top() - border.bottom()), brush);
    FillRect(painter, QRectF(r.right() - border.right(), r.top() + border.top(), border.right(),
                             r.height() - border.top() - border.bottom()), brush);
    return;
  }
  const double sx = device.m11(), sy = device.m22(), dx = device.dx(), dy = device.dy();
  const double left = std::round(r.left() * sx + dx), right = std::round(r.right() * sx + dx);
  const double top = std::round(r.top() * sy + dy), bottom = std::round(r.bottom() * sy + dy);
  const auto pixels = [](double thickness, double scale) {
    return thickness > 0 ? std::max(1.0, std::round(thickness * scale)) : 0.0;
  };
  const double t = pixels(border.top(), sy), b = pixels(border.bottom(), sy);
  const double l = pixels(border.left(), sx), rr = pixels(border.right(), sx);
  const auto fill = [&](double x0, double y0, double x1, double y1) {
    if (x1 > x0 && y1 > y0) FillRect(painter, QRectF((x0 - dx) / sx, (y0 - dy) / sy, (x1 - x0) / sx, (y1 - y0) / sy), brush);
  };
  fill(left, top, right, top + t);
  fill(left, bottom - b, right, bottom);
  fill(left, top + t, left + l, bottom - b);
  fill(right - rr, top + t, right, bottom - b);
}

// Whether `brush` fills nothing on `painter`: no brush, or a fully transparent colour blended over what is
// there (the paint engine would skip each fill). UI thread only.
inline bool FillsNothing(const QPainter& painter, const QBrush& brush) {
  if (brush.style() == Qt::NoBrush) return true;
  return brush.style() == Qt::SolidPattern && brush.color().rgba64().alpha() == 0 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

}  // namespace quorb::canvas
