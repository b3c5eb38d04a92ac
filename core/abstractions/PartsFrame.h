// Which scatter a message is a part of and where, stored under "parts".
#pragma once

#include "core/abstractions/HashCombine.h"

#include <cstdint>
#include <string>

namespace quorb {

// An immutable record; equal when Id, Index and Count are.
struct PartsFrame {
  // The scatter the part belongs to.
  std::string Id;
  // The part's position.
  std::int32_t Index = 0;
  // The number of parts.
  std::int32_t Count = 0;

  friend bool operator==(const PartsFrame&, const PartsFrame&) = default;
};

}  // namespace quorb

template <>
struct std::hash<quorb::PartsFrame> {
  std::size_t operator()(const quorb::PartsFrame& frame) const noexcept {
    std::size_t seed = std::hash<std::string>{}(frame.Id);
    quorb::HashCombine(seed, frame.Index);
    quorb::HashCombine(seed, frame.Count);
    return seed;
  }
};
