// Paints trees of graphics items in one pass, as the graphics view would, without its per-item bookkeeping.
#pragma once

#include <QGraphicsItem>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

class QWidget;

namespace quorb::canvas {

namespace item_tree {

inline bool IsOpacityNull(double opacity) { return opacity < 0.001; }

// The opacity an item is drawn with under a parent drawn with `parentOpacity`.
inline double CombinedOpacity(const QGraphicsItem& item, double parentOpacity) {
  const QGraphicsItem* parent = item.parentItem();
  if (parent && !(item.flags() & QGraphicsItem::ItemIgnoresParentOpacity) &&
      !(parent->flags() & QGraphicsItem::ItemDoesntPropagateOpacityToChildren)) {
    return parentOpacity * item.opacity();
  }
  return item.opacity();
}

// The item's transform to its parent's coordinates when it is a plain matrix and a position; else false.
bool LocalTransform(const QGraphicsItem& item, QTransform& local);

// Visits the visible items of the tree below and including `item` in stacking order, as the view draws them:
// children stacked behind their parent first, then the item, then its other children. `parentTransform` maps
// the parent's coordinates to the visitor's. The visitor answers:
//   bool Enter(item)                          — false skips the item and its subtree;
//   bool SceneTransform(item, transform)      — the transform of an item whose own is not a plain matrix and
//                                               a position; false skips it;
//   void Clip(item, transform), Unclip()      — around children an item clips, and around the item's contents
//                                               when it clips itself (`clipsSelf` in Contents);
//   void Contents(item, transform, opacity, clipsSelf) — an item with contents, not fully transparent.
template <class Visitor>
void Walk(QGraphicsItem& item, double parentOpacity, const QTransform& parentTransform, Visitor& visitor) {
  if (!item.isVisible() || !visitor.Enter(item)) {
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
  } else if (!visitor.SceneTransform(item, transform)) {
    return;
  }
  const bool clipsChildren = (flags & QGraphicsItem::ItemClipsChildrenToShape) && !children.isEmpty();

  // Stacking order: the children's list holds those stacked behind their parent first.
  qsizetype i = 0;
  if (clipsChildren) visitor.Clip(item, transform);
  for (; i < children.size() && (children[i]->flags() & QGraphicsItem::ItemStacksBehindParent); ++i) {
    Walk(*children[i], opacity, transform, visitor);
  }
  if (clipsChildren) visitor.Unclip();
  if (hasContents && !IsOpacityNull(opacity)) {
    visitor.Contents(item, transform, opacity, (flags & QGraphicsItem::ItemClipsToShape) != 0);
  }
  if (i < children.size()) {
    if (clipsChildren) visitor.Clip(item, transform);
    for (; i < children.size(); ++i) {
      Walk(*children[i], opacity, transform, visitor);
    }
    if (clipsChildren) visitor.Unclip();
  }
}

}  // namespace item_tree

// Draws the visible items below a root in stacking order: children stacked behind their parent first, then
// the item, then its other children; each item with its scene transform (then the painter's transform on
// entry), its combined opacity, and its shape's clip when it clips itself or its children. Items whose bounds
// miss `exposed` (device units) are not painted. Connections drawn as their bare zoomed-out line are gathered
// into runs of one pen and painted as one path each.
// What it leaves out: graphics effects, item caches and the focus, hover and pressed states of the style
// option (no item of the canvas uses them). The painter is left as it was found when this goes. UI thread only.
class ItemTreePainter {
public:
  ItemTreePainter(QPainter& painter, const QRectF& exposed, QWidget* widget);
  ~ItemTreePainter();
  ItemTreePainter(const ItemTreePainter&) = delete;
  ItemTreePainter& operator=(const ItemTreePainter&) = delete;

  // The painter's transform on entry, which every item's transform ends with. UI thread only.
  const QTransform& Base() const { return base_; }
  // The exposed area (device units). UI thread only.
  const QRectF& Exposed() const { return exposed_; }

  // Paints the children of `root` (not `root` itself). UI thread only.
  void PaintChildren(const QGraphicsItem& root);
  // Paints `item` and the tree below it under a parent drawn with `parentOpacity` and `parentTransform`
  // (to device units). UI thread only.
  void PaintTree(QGraphicsItem& item, double parentOpacity, const QTransform& parentTransform);
  // Paints the item's own contents with `transform` (to device units) and `opacity`, unless its bounds miss the
  // exposed area; `clipsSelf` clips them to the item's shape. UI thread only.
  void PaintContents(QGraphicsItem& item, const QTransform& transform, double opacity, bool clipsSelf);
  // Paints bare connection lines gathered beforehand, as a run of them would be painted. UI thread only.
  void PaintLines(const QPainterPath& lines, const QPen& pen, const QTransform& transform);

  // The walk's visitor interface (see item_tree::Walk).
  bool Enter(const QGraphicsItem&) { return true; }
  bool SceneTransform(const QGraphicsItem& item, QTransform& transform);
  void Clip(const QGraphicsItem& item, const QTransform& transform);
  void Unclip();
  void Contents(QGraphicsItem& item, const QTransform& transform, double opacity, bool clipsSelf) {
    PaintContents(item, transform, opacity, clipsSelf);
  }

private:
  void PaintItem(QGraphicsItem& item, const QTransform& transform, double opacity);
  bool AddToLineRun(QGraphicsItem& item, const QTransform& transform, double opacity);
  void FlushLineRun();
  void DrawLines(const QPainterPath& lines, const QPen& pen, const QTransform& transform);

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
