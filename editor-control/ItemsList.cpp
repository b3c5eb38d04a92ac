// The observable item list and collection subscriptions.
#include "editor-control/ItemsList.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quorb::canvas {

// Holds the default list operations, a list that announces its edits, and the owner of one
// listener's connection. ObservableItemList changes items_ first and raises changed_ last, so a
// handler already sees the new contents. A CollectionSubscription ties a handler to that signal
// and shares ownership of the list until Reset. ApplySelectionChange uses the interface alone, so
// the list's own AddRange and RemoveRange decide how many notices go out.
int IItemsList::IndexOf(const QObject* item) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    if (At(i) == item) {
      return i;
    }
  }
  return -1;
}

void ApplySelectionChange(IItemsList& list, const std::vector<QObject*>& added, const std::vector<QObject*>& removed) {
  if (!added.empty()) {
    std::unordered_set<const QObject*> present;
    for (int i = 0, n = list.Count(); i < n; ++i) {
      present.insert(list.At(i));
    }
    std::vector<QObject*> missing;
    for (QObject* item : added) {
      // The set holds the list's items and then each added one, so both an item already present
      // and a repeat within added are skipped: list {A} with added {A, B, B} appends B once.
      if (present.insert(item).second) {
        missing.push_back(item);
      }
    }
    list.AddRange(missing);
  }
  if (!removed.empty()) {
    list.RemoveRange(removed);
  }
}

// Falls back to one Add per item; a list that notifies must override this to raise a single
// change.
void IItemsList::AddRange(const std::vector<QObject*>& items) {
  for (QObject* item : items) {
    Add(item);
  }
}

void IItemsList::RemoveRange(const std::vector<QObject*>& items) {
  for (QObject* item : items) {
    Remove(item);
  }
}

void ObservableItemList::RemoveRange(const std::vector<QObject*>& items) {
  if (items.empty()) {
    return;
  }
  // How many occurrences of each item are still to go.
  std::unordered_map<const QObject*, int> wanted;
  for (QObject* item : items) {
    ++wanted[item];
  }
  std::vector<QObject*> kept, removed;
  kept.reserve(items_.size());
  // Walking from the front spends the counts on the earliest occurrences: {A, B, A, A} with A
  // wanted twice keeps {B, A}.
  for (QObject* item : items_) {
    const auto it = wanted.find(item);
    if (it != wanted.end() && it->second > 0) {
      --it->second;
      removed.push_back(item);
    } else {
      kept.push_back(item);
    }
  }
  if (removed.empty()) {
    return;
  }
  items_ = std::move(kept);
  changed_({CollectionChangeAction::Remove, {}, -1, removed, -1});
}

// The limit is inclusive. Insert passes Count() so that appending is allowed; the others pass
// Count() - 1, which is -1 for an empty list and rejects every index.
void ObservableItemList::CheckIndex(int index, int limit) const {
  if (index < 0 || index > limit) {
    throw std::out_of_range("index " + std::to_string(index) + " is outside the list of " +
                            std::to_string(items_.size()) + " items");
  }
}

void ObservableItemList::Add(QObject* item) { Insert(Count(), item); }

void ObservableItemList::AddRange(const std::vector<QObject*>& items) {
  if (items.empty()) {
    return;
  }
  // Read before the insertion, when the old count is the index of the first new item.
  const int start = Count();
  items_.insert(items_.end(), items.begin(), items.end());
  changed_({CollectionChangeAction::Add, items, start, {}, -1});
}

void ObservableItemList::Insert(int index, QObject* item) {
  CheckIndex(index, Count());
  items_.insert(items_.begin() + index, item);
  changed_({CollectionChangeAction::Add, {item}, index, {}, -1});
}

bool ObservableItemList::Remove(QObject* item) {
  const int index = IndexOf(item);
  if (index < 0) {
    return false;
  }
  RemoveAt(index);
  return true;
}

void ObservableItemList::RemoveAt(int index) {
  CheckIndex(index, Count() - 1);
  QObject* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  changed_({CollectionChangeAction::Remove, {}, -1, {item}, index});
}

void ObservableItemList::Replace(int index, QObject* item) {
  CheckIndex(index, Count() - 1);
  QObject* old = items_[static_cast<std::size_t>(index)];
  items_[static_cast<std::size_t>(index)] = item;
  changed_({CollectionChangeAction::Replace, {item}, index, {old}, index});
}

void ObservableItemList::Move(int from, int to) {
  CheckIndex(from, Count() - 1);
  // Both indices are checked before the erase, so a throw leaves the list untouched.
  CheckIndex(to, Count() - 1);
  QObject* item = items_[static_cast<std::size_t>(from)];
  items_.erase(items_.begin() + from);
  // The target counts positions after the erase, so it is the item's final index: Move(0, 2) turns
  // {A, B, C} into {B, C, A}.
  items_.insert(items_.begin() + to, item);
  changed_({CollectionChangeAction::Move, {item}, to, {item}, from});
}

void ObservableItemList::Clear() {
  if (items_.empty()) {
    return;
  }
  items_.clear();
  changed_({CollectionChangeAction::Reset, {}, -1, {}, -1});
}

CollectionSubscription::CollectionSubscription(std::shared_ptr<IItemsList> list,
                                               std::function<void(const CollectionChange&)> handler)
    : list_(std::move(list)) {
  // A null list or one without a signal leaves id_ at 0, which Reset takes as nothing to
  // disconnect.
  if (list_ && list_->CollectionChanged()) {
    id_ = list_->CollectionChanged()->Connect(std::move(handler));
  }
}

CollectionSubscription::CollectionSubscription(CollectionSubscription&& other) noexcept
    : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0)) {}

CollectionSubscription& CollectionSubscription::operator=(CollectionSubscription&& other) noexcept {
  if (this != &other) {
    // Drops the current connection before its id is overwritten; afterwards nothing could
    // disconnect that handler.
    Reset();
    list_ = std::move(other.list_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void CollectionSubscription::Reset() {
  if (list_ && id_ != 0 && list_->CollectionChanged()) {
    // Disconnects while list_ still holds the list, since this may be its last owner. Clearing
    // both members makes a repeated call harmless.
    list_->CollectionChanged()->Disconnect(id_);
  }
  id_ = 0;
  list_.reset();
}

}  // namespace quorb::canvas
