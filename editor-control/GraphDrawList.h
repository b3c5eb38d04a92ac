// The zoomed-out graph kept as a flat list of what to paint, so that a frame replays the list instead of walking
// tens of thousands of items.
#pragma once

#include <QGraphicsItem>
#include <QHash>
#include <QPainterPath>
#include <QPen>
#include <QSet>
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
// Connections drawn as their bare zoomed-out line are kept as their line and pen, and runs of them (up to a few
// hundred connections of one pen) as one path, so that a frame reads no connection at all; a connection reports
// a change of its line or pen (ReportContentChanged), and a change of the theme forgets everything.
// Each group and run also keeps its bounds, so that a frame passes over what lies outside the exposed area
// without reading its items; items report a change of their bounds (ReportBoundsChanged, which GraphicsElement
// and PlainItem call from prepareGeometryChange).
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
  // Tells the list that what `item` draws as a bare connection line (its line or its pen) changed. UI thread only.
  static void ReportContentChanged(QGraphicsItem& item);
  // Tells the list that the bounding rectangle or the place of `item` is about to change. UI thread only.
  static void ReportBoundsChanged(QGraphicsItem& item);
  // Everything is recorded again at the next frame (the theme changed). UI thread only.
  void Invalidate() {
    stale_ = true;
    ++changes_;
  }

  // How many changes the hosts and the items below them have reported, active or not: the editor's culling
  // passes keep what they decided while this stands. The tree changes a culling pass makes itself (showing, hiding and placing what
  // it culls) are not counted; it keeps those in its memo. UI thread only.
  std::uint64_t ChangeCount() const { return changes_; }
  class CullingPass {
  public:
    explicit CullingPass(GraphDrawList& list) : list_(list), was_(list.culling_) { list_.culling_ = true; }
    ~CullingPass() { list_.culling_ = was_; }
    CullingPass(const CullingPass&) = delete;
    CullingPass& operator=(const CullingPass&) = delete;

  private:
    GraphDrawList& list_;
    bool was_;
  };

  // Tests set this: every frame checks the kept lines and pens against the connections' own, and the kept bounds
  // against the items'. UI thread only.
  static inline bool VerifyKeptLines = false;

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
    // The run of lines the group's entries belong to, when they are all bare lines of one pen.
    std::uint32_t run = kNone;
    bool walk = false;
    bool dirty = true;
    // What the entries' bounding rectangles cover, in the root's coordinates (degenerate rectangles included).
    QRectF bounds;
  };
  struct Entry {
    QGraphicsItem* item;
    // The transform to the root: a translation, or transforms_[full] when full is not kNone.
    double dx, dy;
    double opacity;
    std::uint32_t full;
    bool clipsSelf;
    // A connection drawn as its bare line: the line and the pen.
    bool isLine = false;
    QPainterPath line;
    QPen pen;
  };
  // Consecutive groups whose entries are bare lines of one pen and one transform (hidden groups among them draw
  // nothing), drawn as one path.
  struct LineRun {
    std::uint32_t firstGroup, endGroup;
    QPen pen;
    double dx, dy;
    QPainterPath path;
    // The groups' bounds, in the root's coordinates.
    QRectF bounds;
    bool stale = true;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::uint32_t kRunGroups = 256;
  class Recorder;

  void Count(const QGraphicsItem& item);
  void OnChange(QGraphicsItem& item, QGraphicsItem::GraphicsItemChange change);
  void Forget();
  void Rebuild();
  bool Structure(QGraphicsItem& item, double opacity, const QTransform& transform, bool isRoot);
  void Keep(QGraphicsItem& item, const QTransform& transform, double opacity, bool clipsSelf);
  void AddGroup(QGraphicsItem* top, std::uint32_t parent);
  void Record(Group& group);
  QRectF Bounds(const Group& group) const;
  void Compact();
  bool LinesOnly(const Group& group, const QPen*& pen, double& dx, double& dy) const;
  void FormRuns();
  void FillRun(LineRun& run);
  void Replay(ItemTreePainter& painter);
  void CheckKept() const;

  QGraphicsItem& root_;
  std::vector<const QGraphicsItem*> hosts_;
  std::uint64_t changes_ = 0;
  bool culling_ = false;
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
  std::vector<LineRun> runs_;
  bool runsStale_ = true;
  // Entries no group uses any more (a group recorded again appends its new ones).
  std::size_t garbage_ = 0;
  QHash<const QGraphicsItem*, std::uint32_t> groupOf_;
  // The items from the root down to the hosts.
  QSet<const QGraphicsItem*> structural_;
};

}  // namespace quorb::canvas
