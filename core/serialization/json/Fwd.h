// Forward declarations of the JSON module's types.
#pragma once

namespace quorb::json {
class JsonDocument;  // a parsed, read-only JSON text
class JsonElement;   // one element of a JsonDocument (keeps its document alive)
class JsonNode;      // the mutable JSON node model
}  // namespace quorb::json
