// Which loop instance and iteration a message belongs to, stored under "loop:" and the loop node's id.
#pragma once

#include "core/abstractions/HashCombine.h"

#include <cstdint>
#include <string>

namespace quorb {

// An immutable record; equal when InstanceId (ordinally) and Iteration are.
struct LoopFrame {
  std::string InstanceId;
  std::int32_t Iteration = 0;

  friend bool operator==(const LoopFrame&, const LoopFrame&) = default;
};

}  // namespace quorb

template <>
struct std::hash<quorb::LoopFrame> {
  std::size_t operator()(const quorb::LoopFrame& frame) const noexcept {
    std::size_t seed = std::hash<std::string>{}(frame.InstanceId);
    quorb::HashCombine(seed, frame.Iteration);
    return seed;
  }
};
