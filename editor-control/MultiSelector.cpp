// Selection bookkeeping of the multi-selection base.
#include "editor-control/MultiSelector.h"

namespace quorb::canvas {

// The result refers to the live slots, so a later change to the selection shows through it, and a
// removal may leave nulls there until the next call.
const std::vector<QObject*>& MultiSelector::Selection() const {
  if (holes_ > 0) {
    Compact();
  }
  return slots_;
}

// Squeezes in place: the write position never passes the read position, so no unread item is
// overwritten. {A, null, B} becomes {A, B}, with B's index going from 2 to 1.
void MultiSelector::Compact() const {
  std::size_t next = 0;
  for (QObject* item : slots_) {
    if (item) {
      index_[item] = next;
      slots_[next++] = item;
    }
  }
  slots_.resize(next);
  holes_ = 0;
}

void MultiSelector::SetSelectionMode(SelectionMode mode) {
  mode_ = mode;
  if (mode_ == SelectionMode::Single && index_.size() > 1) {
    // Selection() compacts first, so front() is the oldest selected item and not a hole.
    SetSelection({Selection().front()});
  }
}

// Expects a non-null, unselected item and an open batch, whose end reports the change.
void MultiSelector::Add(QObject* item) {
  index_.emplace(item, slots_.size());
  slots_.push_back(item);
  // The count before the increment is tested: an item removed earlier in the batch goes from -1 to
  // 0 and is not queued as added.
  if (pending_[item]++ == 0) {
    pendingAdded_.push_back(item);
  }
}

// The item must be selected, because the lookup result is used unchecked.
void MultiSelector::Remove(QObject* item) {
  const auto it = index_.find(item);
  slots_[it->second] = nullptr;
  index_.erase(it);
  ++holes_;
  if (pending_[item]-- == 0) {
    pendingRemoved_.push_back(item);
  }
  // Holes are squeezed out once they are the majority, so removing stays O(1) amortised.
  if (holes_ > 32 && holes_ * 2 > slots_.size()) {
    Compact();
  }
}

void MultiSelector::RemoveAll() {
  for (QObject* item : slots_) {
    if (item && pending_[item]-- == 0) {
      pendingRemoved_.push_back(item);
    }
  }
  slots_.clear();
  index_.clear();
  holes_ = 0;
}

void MultiSelector::SelectItem(QObject* item) {
  if (!item || IsSelected(item)) {
    return;
  }
  // The batch makes the removal and the addition in Single mode arrive as one notification.
  BatchUpdate batch(*this);
  if (mode_ == SelectionMode::Single) {
    RemoveAll();
  }
  Add(item);
}

void MultiSelector::UnselectItem(QObject* item) {
  if (!item || !IsSelected(item)) {
    return;
  }
  BatchUpdate batch(*this);
  Remove(item);
}

void MultiSelector::ClearSelection() {
  if (index_.empty()) {
    return;
  }
  BatchUpdate batch(*this);
  RemoveAll();
}

void MultiSelector::SetSelection(const std::vector<QObject*>& items) {
  BatchUpdate batch(*this);
  // Items that are in both the old and the new selection cancel out: going from {A, B} to {B, C}
  // reports A removed and C added, with B back at 0.
  RemoveAll();
  if (mode_ == SelectionMode::Single) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (*it) {
        Add(*it);
        break;
      }
    }
    return;
  }
  for (QObject* item : items) {
    if (item && !IsSelected(item)) {
      Add(item);
    }
  }
}

void MultiSelector::EndUpdate() {
  if (--updateDepth_ > 0) {
    return;
  }
  SelectionChangedEventArgs args;
  for (QObject* item : pendingAdded_) {
    if (auto it = pending_.find(item); it != pending_.end() && it->second > 0) {
      args.AddedItems.push_back(item);
      // Zeroing the count keeps an item queued twice, by select, deselect and select again, from
      // being reported twice.
      it->second = 0;
    }
  }
  for (QObject* item : pendingRemoved_) {
    if (auto it = pending_.find(item); it != pending_.end() && it->second < 0) {
      args.RemovedItems.push_back(item);
      it->second = 0;
    }
  }
  // The pending state is emptied before the callback, so a selection change made inside
  // OnSelectionChanged starts a fresh batch.
  pending_.clear();
  pendingAdded_.clear();
  pendingRemoved_.clear();
  if (!args.AddedItems.empty() || !args.RemovedItems.empty()) {
    OnSelectionChanged(args);
  }
}

}  // namespace quorb::canvas
