// The text form of a payload, as templates insert it.
#pragma once

#include "core/abstractions/Value.h"

#include <string>

namespace quorb {

class PayloadText {
public:
  PayloadText() = delete;

  // The text form of `value`: text is itself; absent is empty; an integer its decimal text; a boolean "True" or
  // "False"; a float or double the general number layout ("NaN", "Infinity", "-Infinity" when not finite); a
  // decimal its plain text with its scale; a JSON string its content, JSON null empty, JSON true/false "True"/
  // "False", any other JSON value its JSON text (as written in its document for a parsed element); bytes their
  // Base64 text; maps and lists compact JSON. Throws JsonException only for nesting beyond the JSON writer's
  // depth limit. Thread-safe.
  static std::string Of(const Value& value);
};

}  // namespace quorb
