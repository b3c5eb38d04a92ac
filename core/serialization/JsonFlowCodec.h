// The JSON syntax of flow files: indented JSON carrying the same records, keys and order as the YAML syntax.
//
// Reading accepts what the strict JSON reader accepts (no comments, no trailing commas, no byte order mark,
// nesting at most 64 levels) and then maps the record members, matched exactly and case-sensitively; unknown
// members are ignored with their values. A member that occurs twice in one object is refused, as the YAML
// syntax refuses a repeated key. `null` means absent for texts, maps, lists, map values, `ui` and `capacity`,
// and is refused for `x`, `y`, `createdAt` and `modifiedAt`. No limit on the text's size.
#pragma once

#include <string>
#include <string_view>

#include "core/serialization/yaml/FlowDto.h"

namespace quorb {

struct JsonFlowCodec {
  // The indented JSON text of `dto` (two spaces per level, line feeds only, `{}` and `[]` for empty maps and
  // lists), members in the record order, absent members left out, absent map values as null, times as
  // "2025-03-04T05:06:07.12+00:00", coordinates in the shortest round-trip layout; then one line feed.
  // Throws JsonException for a coordinate that is infinite or not a number, and for text that is not valid
  // UTF-8. Thread-safe.
  static std::string Write(const FlowDto& dto);

  // The record of `text`. Raises FlowFormatException "malformed JSON: " and the JSON error ("<what> at line
  // L, column C") for malformed JSON, a member of the wrong JSON type, a number out of range for its member
  // (a coordinate beyond the double range, a capacity beyond 32 bits or not an integer), a date and time it
  // does not read, or a repeated member; the JsonException is kept as inner error. Required members, the
  // schema version and ids are left to the assembler. Thread-safe.
  static FlowDto Read(std::string_view text);
};

}  // namespace quorb
