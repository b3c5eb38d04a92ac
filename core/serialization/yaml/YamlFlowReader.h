// The strict YAML reader of flow files.
//
// Accepts the canonical writer's text and hand-edited YAML in any scalar style, with keys in any order,
// comments and unknown keys (ignored, though their values pass the filter). Refuses anchors, aliases,
// tags, several documents and nesting deeper than 32 collections (StrictYamlParser) before any tree is
// built. Every value is text, except that a plain empty, ~, null, Null or NULL is absent; only ui.x, ui.y
// and capacity are read as numbers and createdAt and modifiedAt as times. Limit: 8 MiB of UTF-8 text,
// checked before parsing.
#pragma once

#include <optional>
#include <string_view>

#include "core/serialization/yaml/FlowDto.h"

namespace quorb {

struct YamlFlowReader {
  // The flow record of `text`, or nothing when the text holds no YAML document (empty, or only white space
  // and comments). Raises FlowFormatException: "document exceeds the 8 MiB limit."; "malformed YAML: " and
  // the parser's description (position included) for a syntax error or a mapping that repeats a key, the
  // parser's error kept as inner error; the filter's refusals; "root must be a mapping." and the shape
  // errors of each member. Values are not checked for sense here (the assembler does). Thread-safe.
  static std::optional<FlowDto> Read(std::string_view text);

  // Read without the size check, for callers that bounded the text themselves (and for measuring the reading
  // of larger texts). Thread-safe.
  static std::optional<FlowDto> ReadUnchecked(std::string_view text);
};

}  // namespace quorb
