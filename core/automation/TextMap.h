// A map from text to text that keeps its entries in insertion order, the variables and values of automation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace quorb::automation {

// Keys compare ordinally and occur once; setting an existing key replaces its value in place, so the order is
// that of first insertion. Equality is entry by entry, in order. Building is one thread at a time; reading a
// built map is thread-safe.
class TextMap {
public:
  using Entry = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Entry>::const_iterator;

  TextMap() = default;
  TextMap(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) Set(entry.first, entry.second);
  }

  // Sets `key`: replaced in place when present, otherwise added at the end. One thread at a time.
  void Set(std::string key, std::string value) {
    if (const auto found = index_.find(key); found != index_.end()) {
      entries_[found->second].second = std::move(value);
      return;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
  }

  // The value under `key`, or null. Thread-safe.
  const std::string* Find(std::string_view key) const noexcept {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  // "{k = v, ...}" in order. Thread-safe.
  std::string ToString() const {
    std::string text = "{";
    for (const Entry& entry : entries_) {
      if (text.size() > 1) text += ", ";
      text += entry.first + " = " + entry.second;
    }
    return text + "}";
  }

  friend bool operator==(const TextMap& a, const TextMap& b) { return a.entries_ == b.entries_; }

private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

}  // namespace quorb::automation
