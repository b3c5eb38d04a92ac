// The one-pass painter of item trees.
#include "editor-control/ItemTreePainter.h"

#include "editor-control/Connections.h"
#include "editor-control/MeshlyEditor.h"

namespace quorb::canvas {

bool item_tree::LocalTransform(const QGraphicsItem& item, QTransform& local) {
  if (item.rotation() != 0 || item.scale() != 1 || (item.flags() & QGraphicsItem::ItemIgnoresTransformations) ||
      !item.transformations().isEmpty()) {
    return false;
  }
  const QPointF pos = item.pos();
  local = item.transform();
  if (!pos.isNull()) {
    local *= QTransform::fromTranslate(pos.x(), pos.y());
  }
  return true;
}

ItemTreePainter::ItemTreePainter(QPainter& painter, const QRectF& exposed, QWidget* widget)
    : painter_(painter), exposed_(exposed), widget_(widget) {
  painter_.save();
  base_ = painter_.worldTransform();
}

ItemTreePainter::~ItemTreePainter() {
  FlushLineRun();
  painter_.restore();
}

void ItemTreePainter::PaintChildren(const QGraphicsItem& root) {
  const double opacity = root.effectiveOpacity();
  QTransform transform = root.sceneTransform();
  transform *= base_;
  for (QGraphicsItem* child : root.childItems()) {
    item_tree::Walk(*child, opacity, transform, *this);
  }
}

void ItemTreePainter::PaintTree(QGraphicsItem& item, double parentOpacity, const QTransform& parentTransform) {
  item_tree::Walk(item, parentOpacity, parentTransform, *this);
}

bool ItemTreePainter::SceneTransform(const QGraphicsItem& item, QTransform& transform) {
  transform = item.sceneTransform();
  transform *= base_;
  return true;
}

void ItemTreePainter::Clip(const QGraphicsItem& item, const QTransform& transform) {
  FlushLineRun();
  painter_.save();
  painter_.setWorldTransform(transform);
  painter_.setClipPath(item.shape(), Qt::IntersectClip);
}

void ItemTreePainter::Unclip() {
  FlushLineRun();
  painter_.restore();
}

void ItemTreePainter::PaintContents(QGraphicsItem& item, const QTransform& transform, double opacity,
                                    bool clipsSelf) {
  if (AddToLineRun(item, transform, opacity)) {
    return;
  }
  // The view draws an item whose aligned bounds, grown by a pixel, meet the exposed area.
  const QRectF bounds = transform.mapRect(item.boundingRect()).adjusted(-2, -2, 2, 2);
  if (!bounds.intersects(exposed_)) {
    return;
  }
  if (clipsSelf) Clip(item, transform);
  PaintItem(item, transform, opacity);
  if (clipsSelf) Unclip();
}

void ItemTreePainter::PaintItem(QGraphicsItem& item, const QTransform& transform, double opacity) {
  FlushLineRun();
  painter_.setWorldTransform(transform);
  painter_.setOpacity(opacity);
  const QRectF bounds = item.boundingRect();
  option_.state = QStyle::State_None;
  if (item.isEnabled()) option_.state |= QStyle::State_Enabled;
  if (item.isSelected()) option_.state |= QStyle::State_Selected;
  option_.rect = bounds.toRect();
  option_.exposedRect = bounds;
  option_.styleObject = item.toGraphicsObject();
  item.paint(&painter_, &option_, widget_);
}

bool ItemTreePainter::AddToLineRun(QGraphicsItem& item, const QTransform& transform, double opacity) {
  // Only what BaseConnection::paint draws as one opaque bare line (the zoomed-out form); the stroker clips
  // what lies outside, so such a line needs no bounds test.
  if (item.type() != BaseConnection::Type || opacity != 1.0 || (item.flags() & QGraphicsItem::ItemClipsToShape) ||
      QStyleOptionGraphicsItem::levelOfDetailFromTransform(transform) >= MeshlyEditor::SimplifyBelowZoom) {
    return false;
  }
  const auto& connection = static_cast<const BaseConnection&>(item);
  const QPen& pen = connection.CachedCosmeticPen();
  if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255) {
    return false;
  }
  if (running_ && (pen != runPen_ || transform != runTransform_)) {
    FlushLineRun();
  }
  if (!running_) {
    running_ = true;
    runPen_ = pen;
    runTransform_ = transform;
  }
  run_.addPath(connection.ZoomedOutLineGeometry());
  return true;
}

void ItemTreePainter::FlushLineRun() {
  if (!running_) {
    return;
  }
  running_ = false;
  DrawLines(run_, runPen_, runTransform_);
  run_.clear();
}

void ItemTreePainter::PaintLines(const QPainterPath& lines, const QPen& pen, const QTransform& transform) {
  FlushLineRun();
  DrawLines(lines, pen, transform);
}

void ItemTreePainter::DrawLines(const QPainterPath& lines, const QPen& pen, const QTransform& transform) {
  // Under a clip rectangle of its own the raster engine writes one-pixel lines straight to the image; under
  // the widget's clip alone it buffers and re-sorts their pixels. The rectangle (the exposed area and a margin)
  // cuts nothing that would show.
  bool invertible = false;
  const QTransform toBase = base_.inverted(&invertible);
  painter_.save();
  if (invertible) {
    painter_.setWorldTransform(base_);
    painter_.setClipRect(toBase.mapRect(exposed_.adjusted(-4, -4, 4, 4)), Qt::IntersectClip);
  }
  painter_.setWorldTransform(transform);
  painter_.setOpacity(1.0);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPath(lines);
  painter_.restore();
}

}  // namespace quorb::canvas
