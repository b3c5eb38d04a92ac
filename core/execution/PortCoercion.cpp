// Port coercion: structured payloads reaching text inputs as their JSON text.
#include "core/execution/PortCoercion.h"

#include "core/serialization/PayloadJson.h"
#include "core/serialization/json/JsonElement.h"

namespace quorb {

// Turns structured payloads into text for text ports and passes other messages through. The
// copying overload hands its copy to the moving one, which either returns it as it came or pairs
// the text from RenderJson with the old metadata.
Message PortCoercion::ForInput(const PortDescriptor& port, const Message& message) {
  return ForInput(port, Message(message));
}

Message PortCoercion::ForInput(const PortDescriptor& port, Message&& message) {
  if (port.Kind != PortKind::Text) return std::move(message);
  const ValueKind kind = message.Payload.Kind();
  if (kind == ValueKind::Absent || kind == ValueKind::Text) return std::move(message);
  return Message{Value(RenderJson(message.Payload)), std::move(message.Metadata)};
}

std::string PortCoercion::RenderJson(const Value& payload) {
  if (payload.Kind() == ValueKind::JsonElement) {
    const json::JsonElement& element = *payload.AsJsonElement();
    switch (element.Kind()) {
      case json::JsonValueKind::String: return element.GetString();
      case json::JsonValueKind::Null: return {};
      case json::JsonValueKind::Undefined: break;  // belongs to no document: the JSON writer refuses it
      default: return std::string(element.RawText());
    }
  }
  // Reached by payloads that are not parsed elements and by Undefined elements, which leave the
  // switch through break so that the serializer reports the error.
  return PayloadJson::Serialize(payload, false);
}

}  // namespace quorb
