// The kept draw list of the zoomed-out graph.
#include "editor-control/GraphDrawList.h"

#include "editor-control/Connections.h"
#include "editor-control/GraphicsElement.h"
#include "editor-control/ItemTreePainter.h"
#include "editor-control/MeshlyEditor.h"

#include <QGraphicsScene>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <utility>

namespace quorb::canvas {
namespace {

// The lists of the open editors' scenes (a handful at most).
std::vector<std::pair<const QGraphicsScene*, GraphDrawList*>>& Lists() {
  static std::vector<std::pair<const QGraphicsScene*, GraphDrawList*>> lists;
  return lists;
}

GraphDrawList* ListOf(const QGraphicsScene* scene) {
  if (!scene) {
    return nullptr;
  }
  for (const auto& [listed, list] : Lists()) {
    if (listed == scene) return list;
  }
  return nullptr;
}

bool ChangesTheTree(QGraphicsItem::GraphicsItemChange change) {
  switch (change) {
    case QGraphicsItem::ItemPositionHasChanged:
    case QGraphicsItem::ItemTransformHasChanged:
    case QGraphicsItem::ItemRotationHasChanged:
    case QGraphicsItem::ItemScaleHasChanged:
    case QGraphicsItem::ItemTransformOriginPointHasChanged:
    case QGraphicsItem::ItemVisibleHasChanged:
    case QGraphicsItem::ItemOpacityHasChanged:
    case QGraphicsItem::ItemFlagsHaveChanged:
    case QGraphicsItem::ItemChildAddedChange:
    case QGraphicsItem::ItemChildRemovedChange:
    case QGraphicsItem::ItemParentHasChanged:
    case QGraphicsItem::ItemZValueHasChanged:
    case QGraphicsItem::ItemSceneHasChanged:
      return true;
    default:
      return false;
  }
}

// Changes of a group's top that move it among its siblings or out of its parent.
bool MovesAmongSiblings(QGraphicsItem::GraphicsItemChange change) {
  return change == QGraphicsItem::ItemZValueHasChanged || change == QGraphicsItem::ItemFlagsHaveChanged ||
         change == QGraphicsItem::ItemParentHasChanged || change == QGraphicsItem::ItemSceneHasChanged;
}

// Whether the pen draws what ItemTreePainter gathers into runs of bare lines.
bool IsPlainLinePen(const QPen& pen) {
  return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255;
}

// The rectangle covering both, empty ones included (QRectF::united passes over them, but the painter grows each
// item's rectangle by a pixel or two before it tests it).
QRectF Cover(const QRectF& a, const QRectF& b) {
  return QRectF(QPointF(std::min({a.left(), a.right(), b.left(), b.right()}),
                        std::min({a.top(), a.bottom(), b.top(), b.bottom()})),
                QPointF(std::max({a.left(), a.right(), b.left(), b.right()}),
                        std::max({a.top(), a.bottom(), b.top(), b.bottom()})));
}

bool ReportsItsChanges(const QGraphicsItem& item) {
  return dynamic_cast<const GraphicsElement*>(&item) || dynamic_cast<const PlainItem*>(&item);
}

}  // namespace

// Records a group's items as the painter would visit them, with transforms to the root. Gives up on what the
// list cannot keep.
class GraphDrawList::Recorder {
public:
  explicit Recorder(GraphDrawList& list) : list_(list) {}
  bool Failed() const { return failed_; }

  bool Enter(const QGraphicsItem& item) {
    if (!ReportsItsChanges(item)) failed_ = true;
    return !failed_;
  }
  bool SceneTransform(const QGraphicsItem&, QTransform&) {
    failed_ = true;
    return false;
  }
  void Clip(const QGraphicsItem&, const QTransform&) { failed_ = true; }
  void Unclip() {}
  void Contents(QGraphicsItem& item, const QTransform& transform, double opacity, bool clipsSelf) {
    if (failed_) {
      return;
    }
    list_.Keep(item, transform, opacity, clipsSelf);
  }

private:
  GraphDrawList& list_;
  bool failed_ = false;
};

GraphDrawList::GraphDrawList(QGraphicsScene& scene, QGraphicsItem& root) : root_(root) {
  Lists().emplace_back(&scene, this);
}

GraphDrawList::~GraphDrawList() {
  auto& lists = Lists();
  lists.erase(std::remove_if(lists.begin(), lists.end(), [this](const auto& listed) { return listed.second == this; }),
              lists.end());
}

void GraphDrawList::SetHosts(std::vector<const QGraphicsItem*> hosts) {
  hosts.erase(std::remove(hosts.begin(), hosts.end(), nullptr), hosts.end());
  hosts_ = std::move(hosts);
  ++changes_;
  Forget();
}

void GraphDrawList::SetActive(bool active) {
  active_ = active;
  Forget();
}

void GraphDrawList::Forget() {
  stale_ = true;
  parents_.clear();
  groups_.clear();
  entries_.clear();
  transforms_.clear();
  groupOf_.clear();
  structural_.clear();
  garbage_ = 0;
  anyDirty_ = false;
  walkAll_ = false;
  runs_.clear();
  runsStale_ = true;
}

void GraphDrawList::Report(QGraphicsItem& item, QGraphicsItem::GraphicsItemChange change) {
  if (!ChangesTheTree(change)) {
    return;
  }
  if (GraphDrawList* list = ListOf(item.scene())) {
    if (!list->culling_) list->Count(item);
    list->OnChange(item, change);
  }
}

void GraphDrawList::ReportContentChanged(QGraphicsItem& item) {
  if (GraphDrawList* list = ListOf(item.scene())) {
    list->Count(item);
    list->OnChange(item, QGraphicsItem::ItemOpacityHasChanged);
  }
}

void GraphDrawList::ReportBoundsChanged(QGraphicsItem& item) {
  if (GraphDrawList* list = ListOf(item.scene())) {
    list->Count(item);
    list->OnChange(item, QGraphicsItem::ItemOpacityHasChanged);
  }
}

void GraphDrawList::ReportChildrenReordered(QGraphicsItem& parent) {
  if (GraphDrawList* list = ListOf(parent.scene())) {
    list->Count(parent);
    list->OnChange(parent, QGraphicsItem::ItemChildAddedChange);
  }
}

void GraphDrawList::Count(const QGraphicsItem& item) {
  // Only the hosts and what they hold: the viewport's own transform changes at every pan step.
  for (const QGraphicsItem* at = &item; at; at = at->parentItem()) {
    if (std::find(hosts_.begin(), hosts_.end(), at) != hosts_.end()) {
      ++changes_;
      return;
    }
  }
}

void GraphDrawList::OnChange(QGraphicsItem& item, QGraphicsItem::GraphicsItemChange change) {
  if (!active_ || stale_) {
    return;
  }
  // The group the item belongs to; a change on the way to the root changes the structure.
  for (const QGraphicsItem* at = &item; at; at = at->parentItem()) {
    if (at == &root_) {
      stale_ = true;
      return;
    }
    if (const auto found = groupOf_.constFind(at); found != groupOf_.cend()) {
      if (at == &item && MovesAmongSiblings(change)) {
        stale_ = true;
      } else {
        groups_[found.value()].dirty = true;
        anyDirty_ = true;
      }
      return;
    }
  }
  // An item outside the graph (an overlay of the editor).
}

void GraphDrawList::Rebuild() {
  Forget();
  stale_ = false;
  for (const QGraphicsItem* host : hosts_) {
    for (const QGraphicsItem* at = host; at && at != &root_; at = at->parentItem()) structural_.insert(at);
  }
  if (!Structure(root_, 1.0, QTransform(), true)) {
    walkAll_ = true;
    return;
  }
  for (Group& group : groups_) Record(group);
}

bool GraphDrawList::Structure(QGraphicsItem& item, double opacity, const QTransform& transform, bool isRoot) {
  // A structural item lays out its children as groups (or more structure) around its own contents.
  const QGraphicsItem::GraphicsItemFlags flags = item.flags();
  if (!isRoot && (!ReportsItsChanges(item) ||
                  (flags & (QGraphicsItem::ItemClipsChildrenToShape | QGraphicsItem::ItemClipsToShape)))) {
    return false;
  }
  const auto parent = static_cast<std::uint32_t>(parents_.size());
  parents_.push_back({transform, opacity});
  const QList<QGraphicsItem*> children = item.childItems();
  const auto place = [&](QGraphicsItem& child) {
    if (!structural_.contains(&child)) {
      AddGroup(&child, parent);
      return true;
    }
    if (!child.isVisible()) {
      return true;
    }
    QTransform local;
    if (!item_tree::LocalTransform(child, local)) {
      return false;
    }
    return Structure(child, item_tree::CombinedOpacity(child, opacity), local * transform, false);
  };
  qsizetype i = 0;
  for (; i < children.size() && (children[i]->flags() & QGraphicsItem::ItemStacksBehindParent); ++i) {
    if (!place(*children[i])) return false;
  }
  if (!isRoot && !(flags & QGraphicsItem::ItemHasNoContents) && !item_tree::IsOpacityNull(opacity)) {
    // Kept as a group of its own whose single entry is recorded with everything.
    AddGroup(nullptr, parent);
    Group& own = groups_.back();
    own.dirty = false;
    own.first = static_cast<std::uint32_t>(entries_.size());
    own.count = 1;
    Keep(item, transform, opacity, false);
    own.bounds = Bounds(own);
  }
  for (; i < children.size(); ++i) {
    if (!place(*children[i])) return false;
  }
  return true;
}

void GraphDrawList::Keep(QGraphicsItem& item, const QTransform& transform, double opacity, bool clipsSelf) {
  Entry entry{&item, transform.dx(), transform.dy(), opacity, kNone, clipsSelf};
  if (transform.type() > QTransform::TxTranslate) {
    entry.full = static_cast<std::uint32_t>(transforms_.size());
    transforms_.push_back(transform);
  } else if (item.type() == BaseConnection::Type && opacity == 1.0 && !clipsSelf) {
    // Kept as its line: the connection reports when line or pen change.
    const auto& connection = static_cast<const BaseConnection&>(item);
    if (IsPlainLinePen(connection.CachedCosmeticPen())) {
      entry.isLine = true;
      entry.line = connection.ZoomedOutLineGeometry();
      entry.pen = connection.CachedCosmeticPen();
    }
  }
  entries_.push_back(std::move(entry));
}

void GraphDrawList::AddGroup(QGraphicsItem* top, std::uint32_t parent) {
  if (top) groupOf_.insert(top, static_cast<std::uint32_t>(groups_.size()));
  groups_.push_back({top, 0, 0, parent, false, true});
}

void GraphDrawList::Record(Group& group) {
  if (!group.dirty || !group.top) {
    return;
  }
  group.dirty = false;
  garbage_ += group.count;
  const std::size_t entries = entries_.size();
  const std::size_t transforms = transforms_.size();
  Recorder recorder(*this);
  const Parent& parent = parents_[group.parent];
  item_tree::Walk(*group.top, parent.opacity, parent.transform, recorder);
  group.walk = recorder.Failed();
  if (group.walk) {
    entries_.resize(entries);
    transforms_.resize(transforms);
  }
  group.first = static_cast<std::uint32_t>(entries);
  group.count = static_cast<std::uint32_t>(entries_.size() - entries);
  group.bounds = Bounds(group);
  if (runsStale_) {
    return;
  }
  // Its run draws it again; if it no longer fits the run (or could join one), the runs are formed again.
  const QPen* pen = nullptr;
  double dx = 0, dy = 0;
  const bool hidden = !group.walk && group.count == 0;
  const bool lines = !group.walk && LinesOnly(group, pen, dx, dy);
  if (group.run != kNone) {
    LineRun& run = runs_[group.run];
    if (hidden || (lines && *pen == run.pen && dx == run.dx && dy == run.dy)) {
      run.stale = true;
    } else {
      runsStale_ = true;
    }
  } else if (lines) {
    runsStale_ = true;
  }
}

QRectF GraphDrawList::Bounds(const Group& group) const {
  QRectF bounds;
  for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) {
    const Entry& entry = entries_[k];
    const QRectF own = entry.item->boundingRect();
    const QRectF rect = entry.full == kNone ? own.translated(entry.dx, entry.dy) : transforms_[entry.full].mapRect(own);
    bounds = k == group.first ? rect.normalized() : Cover(bounds, rect);
  }
  return bounds;
}

bool GraphDrawList::LinesOnly(const Group& group, const QPen*& pen, double& dx, double& dy) const {
  if (group.count == 0) {
    return false;
  }
  const Entry& head = entries_[group.first];
  for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) {
    const Entry& entry = entries_[k];
    if (!entry.isLine || entry.dx != head.dx || entry.dy != head.dy || entry.pen != head.pen) return false;
  }
  pen = &head.pen;
  dx = head.dx;
  dy = head.dy;
  return true;
}

void GraphDrawList::FormRuns() {
  // Runs end at every kRunGroups-th group, so a change re-forms only its neighbourhood's paths; a run formed
  // as before keeps its path.
  std::vector<LineRun> previous = std::move(runs_);
  runs_.clear();
  std::uint32_t open = kNone;
  for (std::uint32_t i = 0, n = static_cast<std::uint32_t>(groups_.size()); i < n; ++i) {
    Group& group = groups_[i];
    group.run = kNone;
    if (open != kNone && i % kRunGroups == 0) open = kNone;
    if (group.walk) {
      open = kNone;
      continue;
    }
    if (group.count == 0) {
      // Hidden: draws nothing, so it does not break a run.
      if (open != kNone) {
        group.run = open;
        runs_[open].endGroup = i + 1;
      }
      continue;
    }
    const QPen* pen = nullptr;
    double dx = 0, dy = 0;
    if (!LinesOnly(group, pen, dx, dy)) {
      open = kNone;
      continue;
    }
    if (open == kNone || runs_[open].pen != *pen || runs_[open].dx != dx || runs_[open].dy != dy) {
      open = static_cast<std::uint32_t>(runs_.size());
      runs_.push_back({i, i + 1, *pen, dx, dy, {}, {}, true});
    }
    group.run = open;
    runs_[open].endGroup = i + 1;
  }
  std::size_t p = 0;
  for (LineRun& run : runs_) {
    while (p < previous.size() && previous[p].firstGroup < run.firstGroup) ++p;
    if (p < previous.size()) {
      LineRun& old = previous[p];
      if (!old.stale && old.firstGroup == run.firstGroup && old.endGroup == run.endGroup && old.pen == run.pen &&
          old.dx == run.dx && old.dy == run.dy) {
        run.path = std::move(old.path);
        run.stale = false;
      }
    }
  }
  runsStale_ = false;
}

void GraphDrawList::FillRun(LineRun& run) {
  run.path.clear();
  run.bounds = QRectF();
  bool any = false;
  for (std::uint32_t g = run.firstGroup; g < run.endGroup; ++g) {
    const Group& group = groups_[g];
    if (group.count == 0) continue;
    for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) run.path.addPath(entries_[k].line);
    // The groups' bounds are the connections' own (lines, arrows and margins), which hold the bare lines.
    run.bounds = any ? Cover(run.bounds, group.bounds) : group.bounds;
    any = true;
  }
  run.stale = false;
}

void GraphDrawList::Compact() {
  // Groups recorded again left their old entries behind: copy the live ones together in group order.
  std::vector<Entry> entries;
  std::vector<QTransform> transforms;
  entries.reserve(entries_.size() - garbage_);
  for (Group& group : groups_) {
    const auto first = static_cast<std::uint32_t>(entries.size());
    for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) {
      Entry entry = std::move(entries_[k]);
      if (entry.full != kNone) {
        transforms.push_back(transforms_[entry.full]);
        entry.full = static_cast<std::uint32_t>(transforms.size() - 1);
      }
      entries.push_back(std::move(entry));
    }
    group.first = first;
  }
  entries_ = std::move(entries);
  transforms_ = std::move(transforms);
  garbage_ = 0;
}

void GraphDrawList::Paint(QPainter& painter, const QRectF& exposed, QWidget* widget) {
  ItemTreePainter items(painter, exposed, widget);
  if (!active_ || root_.effectiveOpacity() != 1.0) {
    items.PaintChildren(root_);
    return;
  }
  if (stale_) {
    Rebuild();
  } else if (anyDirty_) {
    anyDirty_ = false;
    for (Group& group : groups_) Record(group);
  }
  if (walkAll_) {
    items.PaintChildren(root_);
    return;
  }
  if (garbage_ > 4096 && garbage_ > entries_.size() / 2) {
    Compact();
  }
  if (VerifyKeptLines) CheckKept();
  Replay(items);
}

void GraphDrawList::Replay(ItemTreePainter& painter) {
  QTransform base = root_.sceneTransform();
  base *= painter.Base();
  // Kept lines stand for the connections only while they are drawn as bare lines (zoomed out).
  const bool lines = QStyleOptionGraphicsItem::levelOfDetailFromTransform(base) < MeshlyEditor::SimplifyBelowZoom;
  if (lines && runsStale_) FormRuns();
  // What lies wholly outside the exposed area is passed over without reading its items. The margin is wider than
  // the painter's own test (two pixels around each item) and a cosmetic line's reach beyond its path.
  const QRectF exposed = painter.Exposed();
  const auto misses = [&](const QRectF& bounds) {
    return !base.mapRect(bounds).adjusted(-4, -4, 4, 4).intersects(exposed);
  };
  for (std::uint32_t g = 0, n = static_cast<std::uint32_t>(groups_.size()); g < n; ++g) {
    const Group& group = groups_[g];
    if (group.walk) {
      const Parent& parent = parents_[group.parent];
      painter.PaintTree(*group.top, parent.opacity, parent.transform * base);
      continue;
    }
    if (lines && group.run != kNone) {
      LineRun& run = runs_[group.run];
      if (g == run.firstGroup) {
        if (run.stale) FillRun(run);
        if (!misses(run.bounds)) {
          painter.PaintLines(run.path, run.pen, QTransform::fromTranslate(run.dx, run.dy) * base);
        }
      }
      continue;
    }
    if (group.count == 0 || misses(group.bounds)) {
      continue;
    }
    for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) {
      const Entry& entry = entries_[k];
      const QTransform transform = entry.full == kNone ? QTransform::fromTranslate(entry.dx, entry.dy) * base
                                                         : transforms_[entry.full] * base;
      painter.PaintContents(*entry.item, transform, entry.opacity, entry.clipsSelf);
    }
  }
}

void GraphDrawList::CheckKept() const {
  for (const Group& group : groups_) {
    if (!group.walk && group.count > 0 && Bounds(group) != group.bounds) {
      qFatal("Kept bounds are stale: an item did not report a change of its bounding rectangle");
    }
    for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) {
      const Entry& entry = entries_[k];
      if (!entry.isLine) continue;
    const auto& connection = static_cast<const BaseConnection&>(*entry.item);
      if (entry.line != connection.ZoomedOutLineGeometry() || entry.pen != connection.CachedCosmeticPen()) {
        qFatal("A kept connection line or pen is stale: the connection did not report its change");
      }
    }
  }
}

}  // namespace quorb::canvas
