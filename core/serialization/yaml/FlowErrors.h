// The flow-format errors that several readers and writers raise with the same text.
#pragma once

#include <string_view>

#include "core/graph/FlowFormatException.h"

namespace quorb {

// Both file syntaxes keep flow text within this many UTF-8 bytes (8 MiB); exactly the limit is allowed.
inline constexpr std::size_t kMaxFlowTextBytes = 8u * 1024u * 1024u;

struct FlowErrors {
  // "node '<id>': ui coordinate is not a finite number." Thread-safe.
  static FlowFormatException NonFiniteUi(std::string_view nodeId);

  // "document exceeds the 8 MiB limit." Thread-safe.
  static FlowFormatException DocumentTooLarge();
};

}  // namespace quorb
