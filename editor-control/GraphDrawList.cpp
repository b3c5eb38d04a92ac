// The kept draw list of the zoomed-out graph.
#include "editor-control/GraphDrawList.h"

#include "editor-control/GraphicsElement.h"
#include "editor-control/ItemTreePainter.h"

#include <QGraphicsScene>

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
    Entry entry{&item, transform.dx(), transform.dy(), opacity, kNoFull, clipsSelf};
    if (transform.type() > QTransform::TxTranslate) {
      entry.full = static_cast<std::uint32_t>(list_.transforms_.size());
      list_.transforms_.push_back(transform);
    }
    list_.entries_.push_back(entry);
  }

private:
  GraphDrawList& list_;
  bool failed_ = false;
};

GraphDrawList::GraphDrawList(QGraphicsScene& scene, QGraphicsItem& root) : scene_(scene), root_(root) {
  Lists().emplace_back(&scene_, this);
}

GraphDrawList::~GraphDrawList() {
  auto& lists = Lists();
  lists.erase(std::remove_if(lists.begin(), lists.end(), [this](const auto& listed) { return listed.second == this; }),
              lists.end());
}

void GraphDrawList::SetHosts(std::vector<const QGraphicsItem*> hosts) {
  hosts.erase(std::remove(hosts.begin(), hosts.end(), nullptr), hosts.end());
  hosts_ = std::move(hosts);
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
}

void GraphDrawList::Report(QGraphicsItem& item, QGraphicsItem::GraphicsItemChange change) {
  if (!ChangesTheTree(change)) {
    return;
  }
  if (GraphDrawList* list = ListOf(item.scene())) list->OnChange(item, change);
}

void GraphDrawList::ReportChildrenReordered(QGraphicsItem& parent) {
  if (GraphDrawList* list = ListOf(parent.scene())) list->OnChange(parent, QGraphicsItem::ItemChildAddedChange);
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
  const bool active = active_;
  Forget();
  active_ = active;
  stale_ = false;
  for (const QGraphicsItem* host : hosts_) {
    for (const QGraphicsItem* at = host; at && at != &root_; at = at->parentItem()) structural_.insert(at, true);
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
    Entry entry{&item, transform.dx(), transform.dy(), opacity, kNoFull, false};
    if (transform.type() > QTransform::TxTranslate) {
      entry.full = static_cast<std::uint32_t>(transforms_.size());
      transforms_.push_back(transform);
    }
    entries_.push_back(entry);
  }
  for (; i < children.size(); ++i) {
    if (!place(*children[i])) return false;
  }
  return true;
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
}

void GraphDrawList::Compact() {
  // Groups recorded again left their old entries behind: copy the live ones together in group order.
  std::vector<Entry> entries;
  std::vector<QTransform> transforms;
  entries.reserve(entries_.size() - garbage_);
  for (Group& group : groups_) {
    const auto first = static_cast<std::uint32_t>(entries.size());
    for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) {
      Entry entry = entries_[k];
      if (entry.full != kNoFull) {
        transforms.push_back(transforms_[entry.full]);
        entry.full = static_cast<std::uint32_t>(transforms.size() - 1);
      }
      entries.push_back(entry);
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
  Replay(items);
}

void GraphDrawList::Replay(ItemTreePainter& painter) {
  QTransform base = root_.sceneTransform();
  base *= painter.Base();
  for (const Group& group : groups_) {
    if (group.walk) {
      const Parent& parent = parents_[group.parent];
      painter.PaintTree(*group.top, parent.opacity, parent.transform * base);
      continue;
    }
    for (std::uint32_t k = group.first, end = group.first + group.count; k < end; ++k) {
      const Entry& entry = entries_[k];
      const QTransform transform = entry.full == kNoFull ? QTransform::fromTranslate(entry.dx, entry.dy) * base
                                                         : transforms_[entry.full] * base;
      painter.PaintContents(*entry.item, transform, entry.opacity, entry.clipsSelf);
    }
  }
}

}  // namespace quorb::canvas
