// InsertionMap: a map by text id that enumerates in insertion order and reuses the slots of removed entries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorb {

// Entries sit in slots enumerated in slot order. A new entry takes the most recently freed slot when there is
// one, otherwise a new slot at the end, so after removals an addition lands where the last removed entry was;
// the graph's finding and engine orders depend on it. Entries keep their addresses until removed. Ids compare
// ordinally. Not thread-safe: one writer at a time, readers only while nobody writes.
template <class T>
class InsertionMap {
public:
  template <bool Const>
  class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const T&, T&>;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using Slots = std::conditional_t<Const, const std::vector<std::unique_ptr<T>>, std::vector<std::unique_ptr<T>>>;

    Iterator() = default;
    Iterator(Slots* slots, std::size_t at) : slots_(slots), at_(at) { SkipFree(); }

    reference operator*() const { return *(*slots_)[at_]; }
    pointer operator->() const { return (*slots_)[at_].get(); }
    Iterator& operator++() {
      ++at_;
      SkipFree();
      return *this;
    }
    Iterator operator++(int) {
      Iterator copy = *this;
      ++*this;
      return copy;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

  private:
    void SkipFree() {
      while (slots_ != nullptr && at_ < slots_->size() && !(*slots_)[at_]) ++at_;
    }
    Slots* slots_ = nullptr;
    std::size_t at_ = 0;
  };

  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  iterator begin() { return iterator(&slots_, 0); }
  iterator end() { return iterator(&slots_, slots_.size()); }
  const_iterator begin() const { return const_iterator(&slots_, 0); }
  const_iterator end() const { return const_iterator(&slots_, slots_.size()); }

  std::size_t size() const noexcept { return index_.size(); }
  bool empty() const noexcept { return index_.empty(); }
  bool Contains(std::string_view id) const { return index_.find(id) != index_.end(); }

  T* Find(std::string_view id) {
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : slots_[found->second].get();
  }
  const T* Find(std::string_view id) const {
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : slots_[found->second].get();
  }

  // Adds `value` under `id`, which must be new. Returns the stored entry.
  T& Add(std::string id, T value) {
    auto entry = std::make_unique<T>(std::move(value));
    T& stored = *entry;
    const bool reuse = !free_.empty();
    const std::size_t slot = reuse ? free_.back() : slots_.size();
    // Everything that may throw happens before the first change; growth is geometric so that adding n
    // entries copies O(n) slots in all.
    if (!reuse) Reserve(slots_, slots_.size() + 1);
    index_.emplace(std::move(id), slot);
    if (reuse) {
      free_.pop_back();
      slots_[slot] = std::move(entry);
    } else {
      slots_.push_back(std::move(entry));
    }
    return stored;
  }

  // Removes the entry under `id` and returns it, or null when there is none.
  std::unique_ptr<T> Remove(std::string_view id) {
    const auto found = index_.find(id);
    if (found == index_.end()) return nullptr;
    const std::size_t slot = found->second;
    Reserve(free_, free_.size() + 1);
    index_.erase(found);
    free_.push_back(slot);
    return std::move(slots_[slot]);
  }

  // A deep copy: the same entries in the same slots and the same free slots, so the copy enumerates and
  // reuses slots exactly as this map does.
  InsertionMap Clone() const {
    InsertionMap copy;
    copy.slots_.reserve(slots_.size());
    for (const auto& slot : slots_) copy.slots_.push_back(slot ? std::make_unique<T>(*slot) : nullptr);
    copy.free_ = free_;
    copy.index_ = index_;
    return copy;
  }

private:
  // Room for `wanted` elements, doubling the capacity when it must grow.
  template <class V>
  static void Reserve(V& vector, std::size_t wanted) {
    if (wanted <= vector.capacity()) return;
    vector.reserve(std::max(wanted, vector.capacity() * 2));
  }

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
  };

  std::vector<std::unique_ptr<T>> slots_;
  // Freed slots, the most recently freed last.
  std::vector<std::size_t> free_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace quorb
