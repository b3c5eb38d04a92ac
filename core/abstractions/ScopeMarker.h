// The lifecycle scope a message was produced in, stored under "scope:" and the scope id.
#pragma once

#include "core/abstractions/HashCombine.h"

#include <cstdint>
#include <string>

namespace quorb {

// An immutable record; members in this order, equal when all three are.
struct ScopeMarker {
  std::string ScopeId;
  // The process id of the scope's process; 0 when it has none.
  std::int32_t Pid = 0;
  // For example the first 12 characters of a container id.
  std::string Label;

  friend bool operator==(const ScopeMarker&, const ScopeMarker&) = default;
};

}  // namespace quorb

template <>
struct std::hash<quorb::ScopeMarker> {
  std::size_t operator()(const quorb::ScopeMarker& marker) const noexcept {
    std::size_t seed = std::hash<std::string>{}(marker.ScopeId);
    quorb::HashCombine(seed, marker.Pid);
    quorb::HashCombine(seed, marker.Label);
    return seed;
  }
};
