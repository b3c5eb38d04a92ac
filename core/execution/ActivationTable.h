// A table keyed by activation id that allocates nothing per entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorb {

// Entries keyed by a non-negative 64-bit id; the scheduler holds the activations running at once: open
// addressing with linear probing, the table at most half full, removal by shifting the probe run back (no
// tombstones). Scheduler loop only.
template <class T>
class ActivationTable {
public:
  // Adds `value` under `id`, which must be absent; returns the stored value.
  T& Emplace(std::int64_t id, T value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = slots_[FreeSlotFor(id)];
    slot.Id = id;
    slot.Value.emplace(std::move(value));
    ++count_;
    return *slot.Value;
  }

  T* Find(std::int64_t id) {
    const std::size_t at = IndexOf(id);
    return at == kNone ? nullptr : &*slots_[at].Value;
  }
  const T* Find(std::int64_t id) const {
    const std::size_t at = IndexOf(id);
    return at == kNone ? nullptr : &*slots_[at].Value;
  }

  // Removes the entry under `id` and returns it; none when absent.
  std::optional<T> Take(std::int64_t id) {
    const std::size_t at = IndexOf(id);
    if (at == kNone) return std::nullopt;
    std::optional<T> taken(std::move(slots_[at].Value));
    RemoveAt(at);
    return taken;
  }

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // The ids held, ascending.
  std::vector<std::int64_t> SortedIds() const {
    std::vector<std::int64_t> ids;
    ids.reserve(count_);
    for (const Slot& slot : slots_) {
      if (slot.Id >= 0) ids.push_back(slot.Id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  void Clear() {
    for (Slot& slot : slots_) {
      slot.Id = -1;
      slot.Value.reset();
    }
    count_ = 0;
  }

private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Slot {
    std::int64_t Id = -1;
    std::optional<T> Value;
  };

  // Sequential ids would fill one long run of slots, which every removal would then walk to its end; a
  // multiplicative hash scatters them.
  std::size_t Home(std::int64_t id) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  std::size_t Next(std::size_t at) const noexcept { return (at + 1) & (slots_.size() - 1); }

  std::size_t IndexOf(std::int64_t id) const noexcept {
    if (slots_.empty()) return kNone;
    for (std::size_t at = Home(id);; at = Next(at)) {
      if (slots_[at].Id == id) return at;
      if (slots_[at].Id < 0) return kNone;
    }
  }

  std::size_t FreeSlotFor(std::int64_t id) const noexcept {
    std::size_t at = Home(id);
    while (slots_[at].Id >= 0) at = Next(at);
    return at;
  }

  void RemoveAt(std::size_t hole) {
    slots_[hole].Id = -1;
    slots_[hole].Value.reset();
    --count_;
    // Move back every later entry of the probe run that may live in the hole, so lookups never stop early.
    for (std::size_t at = Next(hole); slots_[at].Id >= 0; at = Next(at)) {
      const std::size_t home = Home(slots_[at].Id);
      const bool reachable = hole <= at ? (home <= hole || home > at) : (home <= hole && home > at);
      if (!reachable) continue;
      slots_[hole].Id = slots_[at].Id;
      slots_[hole].Value = std::move(slots_[at].Value);
      slots_[at].Id = -1;
      slots_[at].Value.reset();
      hole = at;
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(old.empty() ? 16 : old.size() * 2);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
    for (Slot& slot : old) {
      if (slot.Id < 0) continue;
      Slot& target = slots_[FreeSlotFor(slot.Id)];
      target.Id = slot.Id;
      target.Value = std::move(slot.Value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  unsigned shift_ = 60;
};

}  // namespace quorb
