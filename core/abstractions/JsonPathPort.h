// JsonPathPort: one declared output line "name[:Kind] = path" binding a typed port to a JSON path.
#pragma once

#include "core/abstractions/PortKind.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// A named, typed port bound to a JSON path; always required. A record compared member by member.
struct JsonPathPort {
  std::string Name;
  // Trimmed, never empty; not checked here (the node that evaluates it does).
  std::string Path;
  PortKind Kind = PortKind::Json;

  // Parses one line: the part before the first "=" must be a required flow port variable declaration (kind
  // Json when it names none), the trimmed rest is the path (further "=" belong to it). Returns false and sets
  // `port` to none for any malformed line; never throws. Thread-safe.
  static bool TryParse(std::string_view text, std::optional<JsonPathPort>& port);

  // The text form: name, ":", the kind's member name, " = ", the path ("items:Text = $.x"). Thread-safe.
  std::string Serialize() const;

  friend bool operator==(const JsonPathPort&, const JsonPathPort&) = default;
};

}  // namespace quorb
