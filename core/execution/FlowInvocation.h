// The values handed to a flow's flow.input node.
#pragma once

#include "core/abstractions/Message.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorb {

// A record: artifact name (ordinal, case-sensitive) → the message carrying its value.
struct FlowInvocation {
  std::map<std::string, Message, std::less<>> Artifacts;

  // The shared invocation with no artifacts. Thread-safe.
  static const FlowInvocation& Empty();

  // An invocation mapping each name to a message with that value and the empty metadata; a repeated name
  // keeps its last value. Thread-safe.
  static FlowInvocation FromValues(const std::vector<std::pair<std::string, Value>>& values);

  friend bool operator==(const FlowInvocation&, const FlowInvocation&) = default;
};

}  // namespace quorb
