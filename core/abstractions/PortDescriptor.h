// One input or output port of a node type.
#pragma once

#include "core/abstractions/HashCombine.h"
#include "core/abstractions/PortKind.h"

#include <cstdint>
#include <string>

namespace quorb {

// An immutable record; members in this order. Names compare ordinally.
struct PortDescriptor {
  // Unique among the node type's inputs and, separately, among its outputs.
  std::string Name;
  PortKind Kind = PortKind::Text;
  // For an input: whether the default activation policy waits for it. For an output of the flow-input node:
  // whether a run must be given a value for that artifact.
  bool Required = false;
  // For an output: the most messages one activation may emit on it (the engine keeps that much room free in
  // every queue the port feeds).
  std::int32_t MaxBurst = 1;
  // For an input: whether a connection into it may close a loop (the loop's back edge).
  bool AcceptsBackEdge = false;
  // For an output: the fewest messages a successful activation emits on it.
  std::int32_t MinBurst = 0;

  // True exactly when a successful activation emits one message on this output (MinBurst and MaxBurst 1).
  // Thread-safe.
  constexpr bool IsExactlyOneOnSuccess() const noexcept { return MinBurst == 1 && MaxBurst == 1; }

  friend bool operator==(const PortDescriptor&, const PortDescriptor&) = default;
};

}  // namespace quorb

template <>
struct std::hash<quorb::PortDescriptor> {
  std::size_t operator()(const quorb::PortDescriptor& port) const noexcept {
    std::size_t seed = std::hash<std::string>{}(port.Name);
    quorb::HashCombine(seed, static_cast<std::int32_t>(port.Kind));
    quorb::HashCombine(seed, port.Required);
    quorb::HashCombine(seed, port.MaxBurst);
    quorb::HashCombine(seed, port.AcceptsBackEdge);
    quorb::HashCombine(seed, port.MinBurst);
    return seed;
  }
};
