// Container bookkeeping of an items panel.
#include "editor-control/ItemContainerGenerator.h"

#include "editor-control/GraphDrawList.h"
#include "editor-control/MeshlyCanvas.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

namespace quorb::canvas {
namespace {

void InvalidateHostArrange(QGraphicsItem& host) {
  if (auto* element = dynamic_cast<Element*>(&host)) {
    element->InvalidateArrange();
  }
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
  Clear();
}

void ItemContainerGenerator::SetSource(std::shared_ptr<IItemsList> source) {
  subscription_.Reset();
  source_ = std::move(source);
  subscription_ = CollectionSubscription(source_, [this](const CollectionChange& change) { OnSourceChanged(change); });
  Rebuild();
  Changed({});
}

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
      for (std::size_t i = 0; i < change.NewItems.size(); ++i) {
        Insert(start + static_cast<int>(i), change.NewItems[i]);
      }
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
        for (Entry& entry : entries_) {
          const auto it = wanted.find(entry.item);
          if (it != wanted.end() && it->second > 0) {
            --it->second;
            ++removed;
            Release(entry);
          } else {
            kept.push_back(entry);
          }
        }
        entries_ = std::move(kept);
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
        Insert(index, change.NewItems[i]);
      }
      break;
    }
    case CollectionChangeAction::Move: {
      if (!holds(change.OldStartingIndex, change.OldItems) ||
          !fits(change.NewStartingIndex, change.OldItems.size(), count)) {
        return false;
      }
      std::vector<Entry> moved(entries_.begin() + change.OldStartingIndex,
                               entries_.begin() + change.OldStartingIndex + static_cast<int>(change.OldItems.size()));
      entries_.erase(entries_.begin() + change.OldStartingIndex,
                     entries_.begin() + change.OldStartingIndex + static_cast<int>(moved.size()));
      entries_.insert(entries_.begin() + change.NewStartingIndex, moved.begin(), moved.end());
      InvalidateIndex();
      for (std::size_t i = 0; i < moved.size(); ++i) {
        Restack(change.NewStartingIndex + static_cast<int>(i));
      }
      break;
    }
    case CollectionChangeAction::Reset:
      return false;
  }
  InvalidateHostArrange(host_);
  return true;
}

void ItemContainerGenerator::Rebuild() {
  Clear();
  if (source_) {
    const int n = source_->Count();
    entries_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      entries_.push_back(Realize(source_->At(i)));
    }
  }
  InvalidateIndex();
  InvalidateHostArrange(host_);
}

ItemContainerGenerator::Entry ItemContainerGenerator::Realize(QObject* item) {
  Entry entry{item, nullptr, false};
  if (item && isOwnContainer_(item)) {
    entry.container = dynamic_cast<QGraphicsItem*>(item);
  } else if (factory_) {
    if (auto made = factory_(item)) {
      entry.container = made.release();
      entry.owned = true;
    }
  }
  if (entry.container) {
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
    entry.container->setParentItem(nullptr);
    if (QGraphicsScene* scene = entry.container->scene()) {
      scene->removeItem(entry.container);
    }
  }
  entry.container = nullptr;
}

void ItemContainerGenerator::Insert(int index, QObject* item) {
  if (indexValid_ && index == Count()) {
    index_.emplace(item, index);  // an append keeps every earlier index
  } else {
    InvalidateIndex();
  }
  entries_.insert(entries_.begin() + index, Realize(item));
  Restack(index);
}

void ItemContainerGenerator::EraseAt(int index) {
  InvalidateIndex();
  Release(entries_[static_cast<std::size_t>(index)]);
  entries_.erase(entries_.begin() + index);
}

void ItemContainerGenerator::Restack(int index) {
  QGraphicsItem* container = entries_[static_cast<std::size_t>(index)].container;
  if (!container) {
    return;
  }
  // Children paint in insertion order: put the container just below the next one, so item order is paint order.
  for (std::size_t i = static_cast<std::size_t>(index) + 1; i < entries_.size(); ++i) {
    if (QGraphicsItem* next = entries_[i].container) {
      container->stackBefore(next);
      // Qt announces no change of the children's order.
      GraphDrawList::ReportChildrenReordered(host_);
      return;
    }
  }
  // Last in item order: re-parenting puts it on top of its siblings.
  container->setParentItem(nullptr);
  container->setParentItem(&host_);
}

void ItemContainerGenerator::Clear() {
  for (Entry& entry : entries_) {
    Release(entry);
  }
  entries_.clear();
  InvalidateIndex();
}

}  // namespace quorb::canvas
