// A bounded multi-writer, multi-reader queue of small values whose pushes and pops take no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorb {

// A ring of cells, each with a sequence number that says whose turn the cell is: a writer claims the back
// position, a reader the front one, each with one compare-and-swap, and neither waits for the other. A full
// queue refuses the push; an empty one returns nothing. Items are trivially copyable (pointers, indices), so a
// refused push leaves the caller's item untouched. Thread-safe.
template <class T>
class HandOffQueue {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  // `capacity` is rounded up to a power of two (at least 2).
  explicit HandOffQueue(std::size_t capacity) : mask_(RoundUp(capacity) - 1), cells_(new Cell[mask_ + 1]) {
    for (std::size_t i = 0; i <= mask_; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
  HandOffQueue(const HandOffQueue&) = delete;
  HandOffQueue& operator=(const HandOffQueue&) = delete;

  std::size_t Capacity() const noexcept { return mask_ + 1; }

  // Appends `item`; false when the queue is full.
  bool TryPush(T item) noexcept {
    std::size_t position = back_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position & mask_];
      const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const auto turn = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
      if (turn == 0) {
        if (back_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.value = item;
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (turn < 0) {
        return false;
      } else {
        position = back_.load(std::memory_order_relaxed);
      }
    }
  }

  // Takes the front item; nothing when the queue is empty.
  std::optional<T> TryPop() noexcept {
    std::size_t position = front_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position & mask_];
      const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const auto turn = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1);
      if (turn == 0) {
        if (front_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          const T item = cell.value;
          cell.sequence.store(position + mask_ + 1, std::memory_order_release);
          return item;
        }
      } else if (turn < 0) {
        return std::nullopt;
      } else {
        position = front_.load(std::memory_order_relaxed);
      }
    }
  }

  // Whether an item may be waiting: a hint for a reader that polls, exact once writers are quiet.
  bool MayHaveItems() const noexcept {
    return back_.load(std::memory_order_acquire) != front_.load(std::memory_order_acquire);
  }

private:
  struct Cell {
    std::atomic<std::size_t> sequence{0};
    T value{};
  };

  static std::size_t RoundUp(std::size_t capacity) {
    std::size_t size = 2;
    while (size < capacity) size <<= 1;
    return size;
  }

  const std::size_t mask_;
  const std::unique_ptr<Cell[]> cells_;
  alignas(64) std::atomic<std::size_t> back_{0};
  alignas(64) std::atomic<std::size_t> front_{0};
};

}  // namespace quorb
