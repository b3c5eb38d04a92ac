// What one activation of a node receives.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/abstractions/INodeOutput.h"
#include "core/abstractions/Message.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quorb {

// A record; members in this order.
struct NodeExecutionInput {
  // Input port name → the one message the activation consumed on it; a port with nothing for this activation
  // is absent.
  std::map<std::string, Message, std::less<>> Inputs;
  // Parameter name → its text after template resolution; a parameter without an entry counts as absent.
  ParameterMap Parameters;
  // Where the node writes live output lines.
  std::shared_ptr<INodeOutput> Output = NodeOutput::NoOutput();

  // The payload of the message on input `port`, or the absent value when the port has none (not an error).
  // Thread-safe.
  Value Payload(std::string_view port) const;
};

}  // namespace quorb
