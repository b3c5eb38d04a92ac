// Reading an activation's input payloads.
#include "core/abstractions/NodeExecutionInput.h"

namespace quorb {

Value NodeExecutionInput::Payload(std::string_view port) const {
  auto it = Inputs.find(port);
  return it == Inputs.end() ? Value() : it->second.Payload;
}

}  // namespace quorb
