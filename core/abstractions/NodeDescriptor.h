// What a node type says about itself: its registry key, titles, help and palette place.
#pragma once

#include "core/abstractions/HashCombine.h"

#include <string>

namespace quorb {

// An immutable record; all members text, in this order.
struct NodeDescriptor {
  // The registry key, lower case, as a rule family, dot, name ("shell.run"; "delay" is a single word).
  std::string TypeId;
  // The palette and canvas title.
  std::string DisplayName;
  // One sentence of help.
  std::string Description;
  // The palette group, e.g. "Logic".
  std::string Category;
  // The key of the icon the editor shows.
  std::string IconKey;

  friend bool operator==(const NodeDescriptor&, const NodeDescriptor&) = default;
};

}  // namespace quorb

template <>
struct std::hash<quorb::NodeDescriptor> {
  std::size_t operator()(const quorb::NodeDescriptor& d) const noexcept {
    std::size_t seed = std::hash<std::string>{}(d.TypeId);
    quorb::HashCombine(seed, d.DisplayName);
    quorb::HashCombine(seed, d.Description);
    quorb::HashCombine(seed, d.Category);
    quorb::HashCombine(seed, d.IconKey);
    return seed;
  }
};
