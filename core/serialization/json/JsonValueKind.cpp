// Names of the JSON value kinds.
#include "core/serialization/json/JsonValueKind.h"

namespace quorb::json {

// Gives each kind a fixed lower-case name; Undefined leaves the switch and shares the last return
// with values outside the enumeration, so the result is never empty.
std::string_view KindName(JsonValueKind kind) noexcept {
  switch (kind) {
    case JsonValueKind::Object: return "object";
    case JsonValueKind::Array: return "array";
    case JsonValueKind::String: return "string";
    case JsonValueKind::Number: return "number";
    case JsonValueKind::True: return "true";
    case JsonValueKind::False: return "false";
    case JsonValueKind::Null: return "null";
    case JsonValueKind::Undefined: break;
  }
  return "undefined";
}

}  // namespace quorb::json
