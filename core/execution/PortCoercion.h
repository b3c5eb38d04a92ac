// PortCoercion: a structured payload reaching a text input port arrives as its JSON text.
#pragma once

#include "core/abstractions/Message.h"
#include "core/abstractions/PortDescriptor.h"
#include "core/abstractions/Value.h"

#include <string>

namespace quorb {

class PortCoercion {
public:
  PortCoercion() = delete;

  // The message as an input port of that kind receives it: unchanged for a port that is not Text and for an
  // absent or text payload; otherwise a message with the same metadata whose payload is RenderJson(payload).
  // Throws what RenderJson throws. Thread-safe.
  static Message ForInput(const PortDescriptor& port, const Message& message);
  // The same, taking the message over when it needs no change.
  static Message ForInput(const PortDescriptor& port, Message&& message);

  // The text of a payload: for an element of a parsed JSON document, a string's value (unquoted), the empty
  // text for null, and the element's source text for any other element (1.50 stays 1.50); for any other
  // payload its compact payload JSON, whose errors propagate. Thread-safe.
  static std::string RenderJson(const Value& payload);
};

}  // namespace quorb
