// Container bookkeeping of an items panel.
#include "editor-control/ItemContainerGenerator.h"

#include "editor-control/GraphDrawList.h"
#include "editor-control/MeshlyCanvas.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quorb::canvas {
namespace {

// The children of a graphics item are stacked by Z value, then in the order they were added: containers made
// ahead of their turn lie above those made in order until the sweep reaches them.
constexpr double kAheadZ = 1;

void InvalidateHostArrange(QGraphicsItem& host) {
  if (auto* element = dynamic_cast<Element*>(&host)) {
    element->InvalidateArrange();
  }
}

// Puts `container` last among its siblings of the same Z value: re-parenting adds it anew.
void Reappend(QGraphicsItem& container, QGraphicsItem& host) {
  container.setParentItem(nullptr);
  container.setParentItem(&host);
}

}  // namespace

ItemContainerGenerator::ItemContainerGenerator(QGraphicsItem& host, Factory factory, IsOwnContainer isOwnContainer)
    : host_(host), factory_(std::move(factory)), isOwnContainer_(std::move(isOwnContainer)) {
  if (!isOwnContainer_) {
    isOwnContainer_ = [](QObject* item) {
      return dynamic_cast<QGraphicsItem*>(item) && dynamic_cast<IMeshlyCanvasItem*>(item);
    };
  }
}

ItemContainerGenerator::~ItemContainerGenerator() {
  subscription_.Reset();
  timer_.reset();
  Clear();
}

void ItemContainerGenerator::SetSource(std::shared_ptr<IItemsList> source) {
  subscription_.Reset();
  source_ = std::move(source);
  subscription_ = CollectionSubscription(source_, [this](const CollectionChange& change) { OnSourceChanged(change); });
  Rebuild();
  Changed({});
}

void ItemContainerGenerator::SetDeferral(Deferral deferral) { deferral_ = std::move(deferral); }

int ItemContainerGenerator::IndexOf(const QObject* item) const {
  if (!indexValid_) {
    index_.clear();
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      index_.emplace(entries_[i].item, static_cast<int>(i));  // keeps the first of duplicates
    }
    indexValid_ = true;
  }
  const auto it = index_.find(item);
  return it == index_.end() ? -1 : it->second;
}

std::vector<QObject*> ItemContainerGenerator::Items() const {
  std::vector<QObject*> items;
  items.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    items.push_back(entry.item);
  }
  return items;
}

QGraphicsItem* ItemContainerGenerator::ContainerFromIndex(int index) const {
  if (index < 0 || index >= Count()) {
    return nullptr;
  }
  return entries_[static_cast<std::size_t>(index)].container;
}

void ItemContainerGenerator::OnSourceChanged(const CollectionChange& change) {
  if (Apply(change)) {
    Changed(change);
  } else {
    Rebuild();
    Changed({});
  }
}

bool ItemContainerGenerator::Apply(const CollectionChange& change) {
  const int count = Count();
  const auto fits = [&](int start, std::size_t n, int limit) {
    return start >= 0 && static_cast<std::size_t>(start) + n <= static_cast<std::size_t>(limit);
  };
  const auto holds = [&](int start, const std::vector<QObject*>& items) {
    if (!fits(start, items.size(), count)) {
      return false;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (entries_[static_cast<std::size_t>(start) + i].item != items[i]) {
        return false;
      }
    }
    return true;
  };
  switch (change.Action) {
    case CollectionChangeAction::Add: {
      const int start = change.NewStartingIndex < 0 ? count : change.NewStartingIndex;
      if (start > count) {
        return false;
      }
      const bool defer =
          deferral_.MinimumItems > 0 && change.NewItems.size() >= static_cast<std::size_t>(deferral_.MinimumItems);
      for (std::size_t i = 0; i < change.NewItems.size(); ++i) {
        Insert(start + static_cast<int>(i), change.NewItems[i], defer);
      }
      urgencyStale_ = urgencyStale_ || defer;
      break;
    }
    case CollectionChangeAction::Remove: {
      if (change.OldStartingIndex >= 0) {
        if (!holds(change.OldStartingIndex, change.OldItems)) {
          return false;
        }
        for (std::size_t i = 0; i < change.OldItems.size(); ++i) {
          EraseAt(change.OldStartingIndex);
        }
      } else {
        // Indices unknown: one pass removes the first occurrence of each, so a large removal stays linear.
        std::unordered_map<const QObject*, int> wanted;
        for (QObject* item : change.OldItems) {
          ++wanted[item];
        }
        std::vector<Entry> kept;
        kept.reserve(entries_.size());
        std::size_t removed = 0;
        int sweep = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
          Entry& entry = entries_[i];
          const auto it = wanted.find(entry.item);
          if (it != wanted.end() && it->second > 0) {
            --it->second;
            ++removed;
            pending_ -= entry.pending ? 1 : 0;
            ahead_ -= entry.ahead ? 1 : 0;
            Release(entry);
          } else {
            sweep += static_cast<int>(i) < sweep_ ? 1 : 0;
            kept.push_back(entry);
          }
        }
        entries_ = std::move(kept);
        sweep_ = sweep;
        InvalidateIndex();
        if (removed != change.OldItems.size()) {
          return false;  // something named was not there: rebuild from the source
        }
      }
      break;
    }
    case CollectionChangeAction::Replace: {
      if (!holds(change.OldStartingIndex, change.OldItems) || change.NewItems.size() != change.OldItems.size()) {
        return false;
      }
      for (std::size_t i = 0; i < change.NewItems.size(); ++i) {
        const int index = change.OldStartingIndex + static_cast<int>(i);
        EraseAt(index);
        Insert(index, change.NewItems[i], false);
      }
      break;
    }
    case CollectionChangeAction::Move: {
      if (!holds(change.OldStartingIndex, change.OldItems) ||
          !fits(change.NewStartingIndex, change.OldItems.size(), count)) {
        return false;
      }
      const int from = change.OldStartingIndex;
      const int size = static_cast<int>(change.OldItems.size());
      std::vector<Entry> moved(entries_.begin() + from, entries_.begin() + from + size);
      entries_.erase(entries_.begin() + from, entries_.begin() + from + size);
      sweep_ -= std::clamp(sweep_ - from, 0, size);
      InvalidateIndex();
      for (int i = 0; i < size; ++i) {
        entries_.insert(entries_.begin() + change.NewStartingIndex + i, moved[static_cast<std::size_t>(i)]);
        Place(change.NewStartingIndex + i, false);
      }
      break;
    }
    case CollectionChangeAction::Reset:
      return false;
  }
  if (!IsSettled()) {
    Schedule();
  }
  InvalidateHostArrange(host_);
  return true;
}

void ItemContainerGenerator::Rebuild() {
  Clear();
  if (source_) {
    const int n = source_->Count();
    const bool defer = deferral_.MinimumItems > 0 && n >= deferral_.MinimumItems;
    entries_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      Entry entry;
      entry.item = source_->At(i);
      entry.pending = true;
      entries_.push_back(entry);
    }
    pending_ = n;
    urgencyStale_ = defer || deferral_.IsReady != nullptr;
    InvalidateIndex();
    std::vector<QObject*> made;
    if (!Work(defer ? Clock::now() + deferral_.Budget : Clock::time_point::max(), made)) {
      Schedule();
    }
  }
  InvalidateIndex();
  InvalidateHostArrange(host_);
}

ItemContainerGenerator::Entry ItemContainerGenerator::Make(QObject* item, bool ahead) {
  Entry entry;
  entry.item = item;
  if (item && isOwnContainer_(item)) {
    entry.container = dynamic_cast<QGraphicsItem*>(item);
  } else if (factory_) {
    if (auto made = factory_(item)) {
      entry.container = made.release();
      entry.owned = true;
    }
  }
  if (entry.container) {
    if (ahead) {
      entry.container->setZValue(kAheadZ);
      entry.ahead = true;
    }
    entry.container->setParentItem(&host_);
  }
  return entry;
}

void ItemContainerGenerator::Release(Entry& entry) {
  if (!entry.container) {
    return;
  }
  if (entry.owned) {
    delete entry.container;
  } else {
    // The item belongs to the application: take it out of the panel and the scene, never delete it.
    if (entry.ahead) {
      entry.container->setZValue(0);
    }
    entry.container->setParentItem(nullptr);
    if (QGraphicsScene* scene = entry.container->scene()) {
      scene->removeItem(entry.container);
    }
  }
  entry.container = nullptr;
  entry.ahead = false;
}

bool ItemContainerGenerator::Ready(QObject* item) const { return !deferral_.IsReady || deferral_.IsReady(item); }

void ItemContainerGenerator::Insert(int index, QObject* item, bool defer) {
  if (indexValid_ && index == Count()) {
    index_.emplace(item, index);  // an append keeps every earlier index
  } else {
    InvalidateIndex();
  }
  const bool now = !defer && Ready(item);
  Entry entry;
  if (now) {
    entry = Make(item, false);
  } else {
    entry.item = item;
    entry.pending = true;
    ++pending_;
  }
  entries_.insert(entries_.begin() + index, entry);
  Place(index, now);
}

void ItemContainerGenerator::Place(int index, bool fresh) {
  Entry& entry = entries_[static_cast<std::size_t>(index)];
  if (index > sweep_) {
    // Past the sweep: waits for it, or lies above the containers in order until it comes.
    if (entry.container && !entry.ahead) {
      entry.ahead = true;
      ++ahead_;
      entry.container->setZValue(kAheadZ);
    }
    return;
  }
  if (entry.pending) {
    // The sweep must make it before going on: what it had stacked after it is ahead again.
    for (int i = index + 1; i <= sweep_ && i < Count(); ++i) {
      Entry& later = entries_[static_cast<std::size_t>(i)];
      if (later.container && !later.ahead) {
        later.ahead = true;
        ++ahead_;
        later.container->setZValue(kAheadZ);
      }
    }
    sweep_ = index;
    return;
  }
  ++sweep_;
  QGraphicsItem* container = entry.container;
  if (!container) {
    return;
  }
  if (entry.ahead) {
    entry.ahead = false;
    --ahead_;
    container->setZValue(0);
  }
  // Children paint in insertion order: put the container just below the next one, so item order is paint order.
  for (int i = index + 1; i < sweep_; ++i) {
    if (QGraphicsItem* next = entries_[static_cast<std::size_t>(i)].container) {
      container->stackBefore(next);
      // Qt announces no change of the children's order.
      GraphDrawList::ReportChildrenReordered(host_);
      return;
    }
  }
  // Last of those in order: a container just made is already last.
  if (!fresh) {
    Reappend(*container, host_);
  }
}

void ItemContainerGenerator::EraseAt(int index) {
  InvalidateIndex();
  Entry& entry = entries_[static_cast<std::size_t>(index)];
  pending_ -= entry.pending ? 1 : 0;
  ahead_ -= entry.ahead ? 1 : 0;
  Release(entry);
  entries_.erase(entries_.begin() + index);
  if (index < sweep_) {
    --sweep_;
  }
}

void ItemContainerGenerator::Clear() {
  // Last first: a graphics item leaving its parent's child list from the end moves no other entry, so
  // clearing thousands of containers stays linear.
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    Release(*entry);
  }
  entries_.clear();
  InvalidateIndex();
  sweep_ = pending_ = ahead_ = 0;
  urgent_.clear();
  urgentNext_ = 0;
  urgencyStale_ = false;
  if (timer_) {
    timer_->stop();
  }
}

void ItemContainerGenerator::MakeAt(int index, std::vector<QObject*>& made) {
  const bool inOrder = index == sweep_;
  QObject* item = entries_[static_cast<std::size_t>(index)].item;
  const Entry entry = Make(item, !inOrder);
  entries_[static_cast<std::size_t>(index)] = entry;
  // In place at once, as the canvas's arrangement would put it: that pass goes over every container, and
  // runs only now and then while containers come in turns.
  auto* placed = dynamic_cast<IMeshlyCanvasItem*>(entry.container);
  if (placed && dynamic_cast<MeshlyCanvas*>(&host_)) {
    entry.container->setPos(placed->Location().X, placed->Location().Y);
  }
  --pending_;
  ahead_ += entry.ahead ? 1 : 0;
  if (inOrder) {
    ++sweep_;
  }
  made.push_back(item);
}

bool ItemContainerGenerator::Work(Clock::time_point deadline, std::vector<QObject*>& made) {
  const auto expired = [deadline] { return Clock::now() >= deadline; };
  if (urgencyStale_) {
    urgencyStale_ = false;
    urgent_.clear();
    urgentNext_ = 0;
    if (deferral_.Urgency && pending_ > 0) {
      std::vector<std::pair<int, int>> ranked;  // urgency, index
      for (int i = sweep_; i < Count(); ++i) {
        const Entry& entry = entries_[static_cast<std::size_t>(i)];
        if (!entry.pending) continue;
        if (const int urgency = deferral_.Urgency(entry.item); urgency > 0) ranked.emplace_back(urgency, i);
      }
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      urgent_.reserve(ranked.size());
      for (const auto& [urgency, index] : ranked) urgent_.push_back(entries_[static_cast<std::size_t>(index)].item);
    }
  }
  // The clock is read after each container made, so every turn makes at least one. An urgent item that is
  // not ready yet stays on the list (a short one) and is asked again next time.
  std::size_t kept = 0;
  while (urgentNext_ < urgent_.size()) {
    QObject* item = urgent_[urgentNext_++];
    const int index = IndexOf(item);
    if (index < 0 || !entries_[static_cast<std::size_t>(index)].pending) continue;
    if (!Ready(item)) {
      urgent_[kept++] = item;
      continue;
    }
    MakeAt(index, made);
    if (expired()) {
      urgent_.erase(urgent_.begin() + static_cast<std::ptrdiff_t>(kept),
                    urgent_.begin() + static_cast<std::ptrdiff_t>(urgentNext_));
      urgentNext_ = 0;
      return IsSettled();
    }
  }
  urgent_.resize(kept);
  urgentNext_ = 0;
  while (sweep_ < Count()) {
    Entry& entry = entries_[static_cast<std::size_t>(sweep_)];
    if (entry.pending) {
      if (!Ready(entry.item)) {
        // Waits for what makes it ready, which asks again (RealizeReady).
        break;
      }
      MakeAt(sweep_, made);
      if (expired()) return IsSettled();
      continue;
    }
    if (entry.ahead) {
      // Its turn: stacked last among those in order.
      entry.ahead = false;
      --ahead_;
      entry.container->setZValue(0);
      Reappend(*entry.container, host_);
    }
    ++sweep_;
  }
  return true;
}

void ItemContainerGenerator::RunTurn() {
  std::vector<QObject*> made;
  if (!Work(Clock::now() + deferral_.Budget, made)) {
    Schedule();
  }
  Finish(made);
}

void ItemContainerGenerator::Schedule() {
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setInterval(0);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { RunTurn(); });
  }
  if (!timer_->isActive()) {
    timer_->start();
  }
}

void ItemContainerGenerator::Finish(const std::vector<QObject*>& made) {
  if (made.empty()) {
    return;
  }
  // The host's arrangement goes over every container: while they come in turns, only now and then.
  const Clock::time_point now = Clock::now();
  if (IsSettled() || now - lastArranged_ >= kPassesEvery) {
    lastArranged_ = now;
    InvalidateHostArrange(host_);
  }
  Realized(made);
}

void ItemContainerGenerator::RealizeNow(const std::vector<QObject*>& items) {
  if (pending_ == 0) {
    return;
  }
  std::vector<QObject*> made;
  for (QObject* item : items) {
    const int index = IndexOf(item);
    if (index >= 0 && entries_[static_cast<std::size_t>(index)].pending && Ready(item)) {
      MakeAt(index, made);
    }
  }
  if (!IsSettled()) {
    Schedule();
  }
  Finish(made);
}

void ItemContainerGenerator::RealizeAll() {
  if (IsSettled()) {
    return;
  }
  std::vector<QObject*> made;
  Work(Clock::time_point::max(), made);
  Finish(made);
}

void ItemContainerGenerator::RealizeReady() {
  if (pending_ == 0) {
    return;
  }
  std::vector<QObject*> made;
  if (!Work(Clock::now() + deferral_.Budget, made)) {
    Schedule();
  }
  Finish(made);
}

void ItemContainerGenerator::InvalidateUrgency() {
  if (pending_ == 0) {
    return;
  }
  urgencyStale_ = true;
  Schedule();
}

}  // namespace quorb::canvas
