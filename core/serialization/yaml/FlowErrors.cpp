// Texts of the shared flow-format errors.
#include "core/serialization/yaml/FlowErrors.h"

#include <string>

namespace quorb {

// Builds the exceptions and returns them; throwing is left to the caller.
FlowFormatException FlowErrors::NonFiniteUi(std::string_view nodeId) {
  return FlowFormatException("node '" + std::string(nodeId) + "': ui coordinate is not a finite number.");
}

// The limit is spelled out in the text, so a change to kMaxFlowTextBytes must be repeated here.
FlowFormatException FlowErrors::DocumentTooLarge() {
  return FlowFormatException("document exceeds the 8 MiB limit.");
}

}  // namespace quorb
