// The JSON text of a payload value, written as faithfully as the value holds it.
#pragma once

#include <string>

#include "core/abstractions/Value.h"

namespace quorb {

struct PayloadJson {
  // The JSON text of `value`: compact (no white space) or, with `indented`, the JSON writer's indented layout
  // (two spaces per level, one member or element per line, `{}` and `[]` for empty containers).
  // Absent → null; text → a string; booleans; integers in plain digits (uint64 in full); float and double in
  // the shortest round-trip general layout (1E+20); decimals with every digit of their scale (2.50); bytes →
  // a Base64 string; a parsed JSON element re-emitted with its member order and number texts as in its
  // source; a JSON node as it writes itself; maps → objects in insertion order; lists → arrays.
  // Strings and names are escaped strictly (JsonEscape.h). Nothing is caught: throws JsonException for a
  // non-finite float or double, invalid UTF-8, or nesting deeper than 1000 levels (also what ends a map
  // that contains itself), and InvalidOperationError for a JSON element that belongs to no document; no
  // partial text is returned. Thread-safe.
  static std::string Serialize(const Value& value, bool indented);
};

}  // namespace quorb
