// BoundedBuffer<T>: the newest items of an unbounded stream, within a count cap and a size cap, numbered.
#pragma once

#include "editor/Sequenced.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace quorb::editor {

// Every added item gets the next sequence number (1 for the first); numbers never repeat for the life of the
// buffer, not even across Clear, so a reader that remembers the last number it saw can ask for what is newer
// and learn from FirstSeq and Dropped how much it missed. The oldest items are evicted until the item count is
// at most MaxCount and the summed size at most MaxSize, but the newest item always stays, so one item larger
// than MaxSize is held alone.
// Not synchronised: the owner uses it under its own lock.
template <typename T>
class BoundedBuffer {
public:
  using SizeFunction = std::function<std::int64_t(const T&)>;

  // An empty buffer: LastSeq 0, Dropped 0. `maxCount` should be at least 1. Not thread-safe.
  BoundedBuffer(std::int32_t maxCount, std::int64_t maxSize, SizeFunction sizeOf)
      : maxCount_(maxCount), maxSize_(maxSize), sizeOf_(std::move(sizeOf)) {}

  // Appends `item` under the next sequence number, then evicts the oldest items while a cap is exceeded.
  // Amortised constant time. Not thread-safe.
  void Add(T item) {
    const std::int64_t size = sizeOf_ ? sizeOf_(item) : 0;
    ++lastSeq_;
    entries_.push_back(Entry{Sequenced<T>{lastSeq_, std::move(item)}, size});
    totalSize_ += size;
    for (;;) {
      if (entries_.size() > static_cast<std::size_t>(maxCount_ < 0 ? 0 : maxCount_)) {
        EvictOldest();
      } else if (totalSize_ > maxSize_ && entries_.size() > 1) {
        EvictOldest();
      } else {
        break;
      }
    }
  }

  // The held items whose sequence number is greater than `after`, oldest first, as a new list. Not thread-safe.
  std::vector<Sequenced<T>> Since(std::int64_t after) const {
    std::vector<Sequenced<T>> out;
    const std::int64_t first = FirstSeq();
    // Held items carry consecutive numbers, so the first one wanted is found by subtraction.
    const std::int64_t skip = after < first ? 0 : after - first + 1;
    if (skip >= static_cast<std::int64_t>(entries_.size())) return out;
    out.reserve(entries_.size() - static_cast<std::size_t>(skip));
    for (auto it = entries_.begin() + static_cast<std::ptrdiff_t>(skip); it != entries_.end(); ++it) {
      out.push_back(it->item);
    }
    return out;
  }

  // Removes every item; TotalSize and Dropped become 0, LastSeq keeps its value. Not thread-safe.
  void Clear() {
    entries_.clear();
    totalSize_ = 0;
    dropped_ = 0;
  }

  // The readers below: not thread-safe.
  // Sequence number of the oldest item held; LastSeq + 1 when empty.
  std::int64_t FirstSeq() const { return entries_.empty() ? lastSeq_ + 1 : entries_.front().item.Seq; }
  // Sequence number of the newest item ever added; 0 before the first.
  std::int64_t LastSeq() const { return lastSeq_; }
  // Items evicted since construction or the last Clear.
  std::int64_t Dropped() const { return dropped_; }
  // Sum of the sizes of the items held.
  std::int64_t TotalSize() const { return totalSize_; }
  // Number of items held.
  std::size_t Count() const { return entries_.size(); }

  std::int32_t MaxCount() const { return maxCount_; }
  std::int64_t MaxSize() const { return maxSize_; }

private:
  struct Entry {
    Sequenced<T> item;
    std::int64_t size = 0;
  };

  void EvictOldest() {
    totalSize_ -= entries_.front().size;
    entries_.pop_front();
    ++dropped_;
  }

  std::int32_t maxCount_;
  std::int64_t maxSize_;
  SizeFunction sizeOf_;
  std::deque<Entry> entries_;
  std::int64_t totalSize_ = 0;
  std::int64_t lastSeq_ = 0;
  std::int64_t dropped_ = 0;
};

}  // namespace quorb::editor
