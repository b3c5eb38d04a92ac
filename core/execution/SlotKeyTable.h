// SlotKeyTable: a map from (slot, correlation) to a value, kept in insertion order, for the run's growing tables.
#pragma once

#include "core/dataflow/FlatIndex.h"
#include "core/execution/SlotKey.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace quorb {

// Items sit in a deque (they never move, and growing copies none of them) with a FlatIndex beside it: about 40
// bytes per item for a small value, against some 70 for a node-based map, and a lookup that hashes its key once.
// Items are never removed. Not thread-safe: one owner thread.
template <class V>
class SlotKeyTable {
public:
  struct Item {
    SlotKey Key;
    V Value;
  };

  // The value under (slot, correlation), or null. Owner thread only.
  V* Find(std::int32_t slot, const Correlation& correlation) {
    const std::int64_t found = FindPosition(slot, correlation);
    return found < 0 ? nullptr : &items_[static_cast<std::size_t>(found)].Value;
  }
  const V* Find(std::int32_t slot, const Correlation& correlation) const {
    const std::int64_t found = FindPosition(slot, correlation);
    return found < 0 ? nullptr : &items_[static_cast<std::size_t>(found)].Value;
  }

  // The value under (slot, correlation), made from `value` when absent, and whether it was made. Owner thread
  // only.
  std::pair<V*, bool> TryEmplace(std::int32_t slot, const Correlation& correlation, V value) {
    const std::uint32_t tag = TagOf(slot, correlation);
    const std::int64_t found = index_.FindTag(tag, Matcher(slot, correlation));
    if (found >= 0) return {&items_[static_cast<std::size_t>(found)].Value, false};
    items_.push_back(Item{SlotKey{slot, correlation}, std::move(value)});
    index_.InsertTag(tag, static_cast<std::uint32_t>(items_.size() - 1));
    return {&items_.back().Value, true};
  }

  // Adds `value` under (slot, correlation), which the caller knows to be absent: no search. Owner thread only.
  V* EmplaceNew(std::int32_t slot, const Correlation& correlation, V value) {
    items_.push_back(Item{SlotKey{slot, correlation}, std::move(value)});
    index_.InsertTag(TagOf(slot, correlation), static_cast<std::uint32_t>(items_.size() - 1));
    return &items_.back().Value;
  }

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  // The items in insertion order. Owner thread only.
  const std::deque<Item>& Items() const noexcept { return items_; }

  void Clear() {
    items_.clear();
    index_.Clear();
  }

private:
  // The correlation's tag plus the slot: one correlation's keys sit side by side (see FlatIndex::FindTag).
  static std::uint32_t TagOf(std::int32_t slot, const Correlation& correlation) noexcept {
    return FlatIndex::TagOf(correlation.Hash()) + static_cast<std::uint32_t>(slot);
  }

  auto Matcher(std::int32_t slot, const Correlation& correlation) const {
    return [this, slot, &correlation](std::size_t position) {
      const SlotKey& key = items_[position].Key;
      return key.Slot == slot && key.Corr == correlation;
    };
  }

  std::int64_t FindPosition(std::int32_t slot, const Correlation& correlation) const {
    if (items_.empty()) return -1;
    return index_.FindTag(TagOf(slot, correlation), Matcher(slot, correlation));
  }

  std::deque<Item> items_;
  FlatIndex index_;
};

}  // namespace quorb
