// Reading a value that a wired input may give and a parameter of the same name otherwise.
#include "nodes/common/NodeInputExtensions.h"

#include "nodes/common/PayloadText.h"

namespace quorb {

std::optional<std::string> NodeInputExtensions::WiredOrParam(const NodeExecutionInput& input,
                                                             std::string_view name) {
  if (std::optional<std::string> wired = PayloadText(input.Payload(name)); wired && !wired->empty()) {
    return wired;
  }
  const auto parameter = input.Parameters.find(name);
  if (parameter == input.Parameters.end()) {
    return std::nullopt;
  }
  return parameter->second;
}

}  // namespace quorb
