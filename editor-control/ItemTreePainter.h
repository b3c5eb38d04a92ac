// Paints trees of graphics items in one pass, as the graphics view would, without its per-item bookkeeping.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

class QGraphicsItem;
class QWidget;

namespace quorb::canvas {

// Draws the visible items below a root in stacking order: children stacked behind their parent first, then
// the item, then its other children; each item with its scene transform (then the painter's transform on
// entry), its combined opacity, and its shape's clip when it clips itself or its children. Items whose bounds
// miss `exposed` (device units) are not painted. Connections drawn as their bare zoomed-out line are gathered
// into runs of one pen and painted as one path each.
// What it leaves out: graphics effects, item caches and the focus, hover and pressed states of the style
// option (no item of the canvas uses them). UI thread only.
class ItemTreePainter {
public:
  ItemTreePainter(QPainter& painter, const QRectF& exposed, QWidget* widget);
  ItemTreePainter(const ItemTreePainter&) = delete;
  ItemTreePainter& operator=(const ItemTreePainter&) = delete;

  // Paints the children of `root` (not `root` itself), leaving the painter as it found it. UI thread only.
  void PaintChildren(const QGraphicsItem& root);

private:
  void Paint(QGraphicsItem& item, double parentOpacity, const QTransform& parentTransform);
  void PaintItem(QGraphicsItem& item, const QTransform& transform, double opacity);
  bool AddToLineRun(QGraphicsItem& item, const QTransform& transform, double opacity);
  void FlushLineRun();

  QPainter& painter_;
  QRectF exposed_;
  QWidget* widget_;
  QTransform base_;
  QStyleOptionGraphicsItem option_;
  // The run of bare connection lines waiting to be drawn with one pen.
  QPainterPath run_;
  QPen runPen_;
  QTransform runTransform_;
  bool running_ = false;
};

}  // namespace quorb::canvas
