// OrderedIdMap: a map keyed by text id that enumerates in the order keys were first added.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorb {

// The analyses report maps whose order is the order in which they first met each key; keys compare
// ordinally. Not thread-safe while it is filled; read-only afterwards.
template <class V>
class OrderedIdMap {
public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  // The value under `id`, or null. Thread-safe for readers.
  const V* Find(std::string_view id) const {
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  V* Find(std::string_view id) {
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  // Thread-safe for readers.
  bool Contains(std::string_view id) const { return index_.find(id) != index_.end(); }

  // The value under `id`, appended default-made at the end on first use. One writer at a time.
  V& GetOrAdd(std::string_view id) {
    const auto found = index_.find(id);
    if (found != index_.end()) return entries_[found->second].second;
    entries_.emplace_back(std::string(id), V{});
    index_.emplace(entries_.back().first, entries_.size() - 1);
    return entries_.back().second;
  }

  // The entries in the order their keys were first added. Thread-safe for readers.
  const std::vector<Entry>& Entries() const noexcept { return entries_; }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  // Same entries in the same order. Thread-safe for readers.
  friend bool operator==(const OrderedIdMap& a, const OrderedIdMap& b) { return a.entries_ == b.entries_; }

private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
  };

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace quorb
