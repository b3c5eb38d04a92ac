// GraphClipboard: the graph clipboard's JSON document — written compactly, read leniently, checked before a paste.
#pragma once

#include "editor/EditorRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorb::editor {

// The document is one JSON object {"format", "version", "nodes", "connections"}; nodes are {"id", "typeId",
// "x", "y", "parameters"} and connections {"fromNode", "fromPort", "toNode", "toPort", "capacityOverride"}.
// Every key is written, in that order, absent values as null, without white space.
//
// Reading is lenient where other writers differ and strict where a paste would go wrong: property names match
// in any letter case (the last of two spellings wins); numbers may come as strings holding a JSON number;
// keys outside the shape are ignored; a missing key reads as the empty value of its type (empty text, 0, no
// capacity, no parameters). A value of the wrong JSON type, a number out of its type's range, or nesting
// deeper than the JSON reader's limit refuses the whole text. Parameter names are kept exactly as written.
//
// Text length (at most kMaxTextLength UTF-16 units) is the caller's check, made before the text is converted
// and read. Stateless; thread-safe.
class GraphClipboard {
public:
  static constexpr std::size_t kMaxTextLength = 2'000'000;
  static constexpr std::size_t kMaxNodes = 500;
  static constexpr std::size_t kMaxConnections = 2000;

  // The compact JSON text of `payload`. Throws json::JsonException for a non-finite position. Thread-safe.
  static std::string Write(const ClipboardPayload& payload);

  // The document in `utf8`, or none when it is refused: not JSON of the document's shape, null, a format
  // other than "quorb/graph-selection" (letter case counts), a version other than 1, nodes or connections
  // missing or null, no nodes or more than kMaxNodes, more than kMaxConnections connections, a null entry in
  // either list, or two nodes with one id. What a node or a connection must hold to be pasted is the paste's
  // check. Never throws. Thread-safe.
  static std::optional<ClipboardPayload> Read(std::string_view utf8);
};

}  // namespace quorb::editor
