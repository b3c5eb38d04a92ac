// The one-pass painter of item trees.
#include "editor-control/ItemTreePainter.h"

#include "editor-control/Connections.h"
#include "editor-control/MeshlyEditor.h"

#include <QGraphicsItem>

namespace quorb::canvas {
namespace {

bool IsOpacityNull(double opacity) { return opacity < 0.001; }

// The opacity an item is drawn with under a parent drawn with `parentOpacity`.
double CombinedOpacity(const QGraphicsItem& item, double parentOpacity) {
  const QGraphicsItem* parent = item.parentItem();
  if (parent && !(item.flags() & QGraphicsItem::ItemIgnoresParentOpacity) &&
      !(parent->flags() & QGraphicsItem::ItemDoesntPropagateOpacityToChildren)) {
    return parentOpacity * item.opacity();
  }
  return item.opacity();
}

// The item's transform to its parent's coordinates when it is a plain matrix and a position; else nothing.
bool LocalTransform(const QGraphicsItem& item, QTransform& local) {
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

}  // namespace

ItemTreePainter::ItemTreePainter(QPainter& painter, const QRectF& exposed, QWidget* widget)
    : painter_(painter), exposed_(exposed), widget_(widget) {}

void ItemTreePainter::PaintChildren(const QGraphicsItem& root) {
  painter_.save();
  base_ = painter_.worldTransform();
  const double opacity = root.effectiveOpacity();
  QTransform transform = root.sceneTransform();
  transform *= base_;
  for (QGraphicsItem* child : root.childItems()) {
    Paint(*child, opacity, transform);
  }
  FlushLineRun();
  painter_.restore();
}

void ItemTreePainter::Paint(QGraphicsItem& item, double parentOpacity, const QTransform& parentTransform) {
  if (!item.isVisible()) {
    return;
  }
  const QGraphicsItem::GraphicsItemFlags flags = item.flags();
  const double opacity = CombinedOpacity(item, parentOpacity);
  const QList<QGraphicsItem*> children = item.childItems();
  const bool hasContents = !(flags & QGraphicsItem::ItemHasNoContents);
  if (!hasContents && children.isEmpty()) {
    return;
  }
  // Top down, as the view does, rather than each item walking up to the scene.
  QTransform transform;
  if (LocalTransform(item, transform)) {
    transform *= parentTransform;
  } else {
    transform = item.sceneTransform();
    transform *= base_;
  }
  const bool clipsChildren = (flags & QGraphicsItem::ItemClipsChildrenToShape) && !children.isEmpty();
  const auto clipToShape = [&] {
    FlushLineRun();
    painter_.save();
    painter_.setWorldTransform(transform);
    painter_.setClipPath(item.shape(), Qt::IntersectClip);
  };
  const auto unclip = [&] {
    FlushLineRun();
    painter_.restore();
  };

  // Stacking order: the children's list holds those stacked behind their parent first.
  qsizetype i = 0;
  if (clipsChildren) clipToShape();
  for (; i < children.size() && (children[i]->flags() & QGraphicsItem::ItemStacksBehindParent); ++i) {
    Paint(*children[i], opacity, transform);
  }
  if (clipsChildren) unclip();
  if (hasContents && !IsOpacityNull(opacity) && !AddToLineRun(item, transform, opacity)) {
    // The view draws an item whose aligned bounds, grown by a pixel, meet the exposed area.
    const QRectF bounds = transform.mapRect(item.boundingRect()).adjusted(-2, -2, 2, 2);
    if (bounds.intersects(exposed_)) {
      const bool clipsSelf = flags & QGraphicsItem::ItemClipsToShape;
      if (clipsSelf) clipToShape();
      PaintItem(item, transform, opacity);
      if (clipsSelf) unclip();
    }
  }
  if (i < children.size()) {
    if (clipsChildren) clipToShape();
    for (; i < children.size(); ++i) {
      Paint(*children[i], opacity, transform);
    }
    if (clipsChildren) unclip();
  }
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
  painter_.setWorldTransform(runTransform_);
  painter_.setOpacity(1.0);
  painter_.setPen(runPen_);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPath(run_);
  run_.clear();
}

}  // namespace quorb::canvas
