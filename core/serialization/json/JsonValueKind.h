// The kinds of JSON value shared by the document and the node model.
#pragma once

#include <string_view>

namespace quorb::json {

// What a JSON value is. `Undefined` is the kind of an empty handle (a default-constructed JsonElement), never
// of a parsed value or a node.
enum class JsonValueKind { Undefined, Object, Array, String, Number, True, False, Null };

// The kind's name ("object", "array", "string", "number", "true", "false", "null", "undefined"), for
// messages. Thread-safe.
std::string_view KindName(JsonValueKind kind) noexcept;

}  // namespace quorb::json
