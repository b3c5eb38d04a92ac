// Building flow invocations.
#include "core/execution/FlowInvocation.h"

namespace quorb {

// Builds flow invocations, either one shared empty instance or a fresh map filled from name and
// value pairs.
const FlowInvocation& FlowInvocation::Empty() {
  static const FlowInvocation empty{};
  return empty;
}

FlowInvocation FlowInvocation::FromValues(const std::vector<std::pair<std::string, Value>>& values) {
  FlowInvocation invocation;
  for (const auto& [name, value] : values) {
    // Assigning over an existing name makes ("a", 1), ("a", 2) end as 2.
    invocation.Artifacts.insert_or_assign(name, Message{value, MessageMetadata::Empty()});
  }
  return invocation;
}

}  // namespace quorb
