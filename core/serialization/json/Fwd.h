// Forward declarations of the JSON module's types.
#pragma once

namespace quorb::json {
enum class JsonValueKind;
class JsonDocument;        // a parsed, read-only JSON text
class JsonElement;         // one element of a JsonDocument (keeps its document alive)
struct JsonMember;         // one member of an object element: name and value
class JsonNode;            // the mutable JSON node model
class JsonWriter;          // the one JSON writer (strict escaping, compact or indented)
struct JsonReaderOptions;  // the reader's limits
struct JsonWriterOptions;  // the writer's layout and depth limit
class JsonException;       // every error of the reader and the writer
}  // namespace quorb::json
