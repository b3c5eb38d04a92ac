// Keys of the scheduler's per-node tables for correlations other than the root: a node's slot and a correlation.
#pragma once

#include "core/abstractions/HashCombine.h"
#include "core/dataflow/Correlation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quorb {

// A (slot, correlation) pair; equal when both are.
struct SlotKey {
  std::int32_t Slot = -1;
  Correlation Corr;
  friend bool operator==(const SlotKey&, const SlotKey&) = default;
};

struct SlotKeyHash {
  std::size_t operator()(const SlotKey& key) const noexcept { return Of(key.Slot, key.Corr); }
  // The hash of the key (slot, correlation), without making one. Thread-safe.
  static std::size_t Of(std::int32_t slot, const Correlation& correlation) noexcept {
    std::size_t seed = std::hash<std::int32_t>{}(slot);
    HashCombine(seed, correlation);
    return seed;
  }
};

// Looks up text-keyed maps by string_view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

}  // namespace quorb
