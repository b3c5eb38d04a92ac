// The zoomed-out graph kept as a flat list of what to paint, so that a frame replays the list instead of walking
// tens of thousands of items.
#pragma once

#include <QGraphicsItem>
#include <QHash>
#include <QTransform>

#include <cstdint>
#include <vector>

class QGraphicsScene;
class QPainter;
class QWidget;

namespace quorb::canvas {

class ItemTreePainter;

// Keeps, for the tree below `root`, the items with contents in stacking order with their transform to the root
// and their opacity, grouped per child of a host (an item container or a connection's container, whose subtree
// changes on its own). The contents themselves are painted from the items at every frame, so colours, selection,
// text and geometry need no tracking; what the list keeps — which items paint, in which order, where and how
// transparent — changes only through the items' tree changes, which every item of the control reports
// (GraphicsElement, PlainItem). A change inside a group records that group again; a change of the groups'
// order or of the structure above them records everything. Subtrees the list cannot keep (items that clip,
// are rotated or scaled by their own properties, or do not report their changes) are walked at each frame.
// The list follows changes only while active. UI thread only.
class GraphDrawList {
public:
  // Follows the tree below `root` in `scene` (both outlive the list). UI thread only.
  GraphDrawList(QGraphicsScene& scene, QGraphicsItem& root);
  ~GraphDrawList();
  GraphDrawList(const GraphDrawList&) = delete;
  GraphDrawList& operator=(const GraphDrawList&) = delete;

  // The items whose children are groups of their own (null entries are ignored); everything is recorded again.
  // UI thread only.
  void SetHosts(std::vector<const QGraphicsItem*> hosts);
  // While inactive nothing is kept and changes are not followed. UI thread only.
  void SetActive(bool active);
  bool IsActive() const { return active_; }

  // Paints the root's children as ItemTreePainter::PaintChildren would, from the kept list. UI thread only.
  void Paint(QPainter& painter, const QRectF& exposed, QWidget* widget);

  // Tells the list of the scene `item` is in (if any follows it) that the item's place in the tree, its
  // position, transform, visibility, opacity, stacking or children changed. Items call this from itemChange;
  // other changes are ignored. UI thread only.
  static void Report(QGraphicsItem& item, QGraphicsItem::GraphicsItemChange change);
  // The same for a change of the children's order that Qt does not announce (QGraphicsItem::stackBefore).
  // UI thread only.
  static void ReportChildrenReordered(QGraphicsItem& parent);

private:
  // What a group's or structural item's children are drawn under: their parent's transform to the root and
  // its opacity.
  struct Parent {
    QTransform transform;
    double opacity;
  };
  struct Group {
    // Null for the contents of a structural item, which change only with everything.
    QGraphicsItem* top;
    std::uint32_t first = 0, count = 0;
    std::uint32_t parent = 0;
    bool walk = false;
    bool dirty = true;
  };
  struct Entry {
    QGraphicsItem* item;
    // The transform to the root: a translation, or transforms_[full] when full is not kNoFull.
    double dx, dy;
    double opacity;
    std::uint32_t full;
    bool clipsSelf;
  };
  static constexpr std::uint32_t kNoFull = UINT32_MAX;
  class Recorder;

  void OnChange(QGraphicsItem& item, QGraphicsItem::GraphicsItemChange change);
  void Forget();
  void Rebuild();
  bool Structure(QGraphicsItem& item, double opacity, const QTransform& transform, bool isRoot);
  void AddGroup(QGraphicsItem* top, std::uint32_t parent);
  void Record(Group& group);
  void Compact();
  void Replay(ItemTreePainter& painter);

  QGraphicsScene& scene_;
  QGraphicsItem& root_;
  std::vector<const QGraphicsItem*> hosts_;
  bool active_ = false;
  // Nothing kept yet, or everything must be recorded again.
  bool stale_ = true;
  // The structure cannot be kept: every frame walks the tree.
  bool walkAll_ = false;
  bool anyDirty_ = false;
  std::vector<Parent> parents_;
  std::vector<Group> groups_;
  std::vector<Entry> entries_;
  std::vector<QTransform> transforms_;
  // Entries no group uses any more (a group recorded again appends its new ones).
  std::size_t garbage_ = 0;
  QHash<const QGraphicsItem*, std::uint32_t> groupOf_;
  // The items from the root down to the hosts.
  QHash<const QGraphicsItem*, bool> structural_;
};

}  // namespace quorb::canvas
