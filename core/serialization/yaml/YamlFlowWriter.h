// The canonical YAML writer of flow files: one flow record always gives the same text, byte for byte.
//
// Fixed key order and two-space indentation, no comments, no blank lines between entries, one style per
// scalar (YamlScalar), maps and lists written in the order the record holds them (the assembler sorts
// them). The text is at most 8 MiB in UTF-8.
#pragma once

#include <string>

#include "core/serialization/yaml/FlowDto.h"

namespace quorb {

struct YamlFlowWriter {
  // The canonical text of `dto`, every line ending in a line feed. Raises FlowFormatException for a
  // coordinate that is infinite or not a number ("node '<id>': ui coordinate is not a finite number.", the
  // first such node in list order, x before y) and for a text of more than 8 MiB ("document exceeds the 8
  // MiB limit."); nothing is returned then. Thread-safe.
  static std::string Write(const FlowDto& dto);
};

}  // namespace quorb
