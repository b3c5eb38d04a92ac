// Reading a value that a wired input may give and a parameter of the same name otherwise.
#pragma once

#include "core/abstractions/NodeExecutionInput.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorb {

class NodeInputExtensions {
public:
  NodeInputExtensions() = delete;

  // The text form of the payload on input port `name` when it has a non-empty one; otherwise the parameter
  // `name`, or nothing when there is no such parameter. Thread-safe.
  static std::optional<std::string> WiredOrParam(const NodeExecutionInput& input, std::string_view name);
};

}  // namespace quorb
