// The id of a message and the ids it was merged from, stored under "msg:id".
#pragma once

#include "core/abstractions/HashCombine.h"

#include <string>
#include <vector>

namespace quorb {

// An immutable record; members in this order.
struct MessageId {
  // For example "m7".
  std::string Id;
  // The ids of the messages it was merged from; empty when it has none.
  std::vector<std::string> Parents;

  friend bool operator==(const MessageId&, const MessageId&) = default;
};

}  // namespace quorb

template <>
struct std::hash<quorb::MessageId> {
  std::size_t operator()(const quorb::MessageId& id) const noexcept {
    std::size_t seed = std::hash<std::string>{}(id.Id);
    for (const std::string& parent : id.Parents) quorb::HashCombine(seed, parent);
    return seed;
  }
};
