// Rectangle fills that spare the paint engine a brush change when the brush is a plain colour.
#pragma once

#include <QBrush>
#include <QPainter>
#include <QRectF>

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

// Whether `brush` fills nothing on `painter`: no brush, or a fully transparent colour blended over what is
// there (the paint engine would skip each fill). UI thread only.
inline bool FillsNothing(const QPainter& painter, const QBrush& brush) {
  if (brush.style() == Qt::NoBrush) return true;
  return brush.style() == Qt::SolidPattern && brush.color().rgba64().alpha() == 0 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

}  // namespace quorb::canvas
