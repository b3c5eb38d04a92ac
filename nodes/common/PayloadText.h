// The text form of a message payload, as nodes read a payload that stands for text.
#pragma once

#include "core/abstractions/Value.h"

#include <optional>
#include <string>

namespace quorb {

// The payload's text form, or nothing when it has none:
//   text: itself; integers: decimal; booleans: "True" / "False"; floats and doubles: the shared number
//   layout ("1E-05"); decimals: their digits ("1.50");
//   JSON (parsed element or node): a string's content without quotes, "" for null, "True" / "False" for the
//   literals, and for a number, object or array its JSON text (a parsed element exactly as in its document);
//   bytes: Base64; absent, maps and lists: nothing.
// Thread-safe.
std::optional<std::string> PayloadText(const Value& payload);

}  // namespace quorb
