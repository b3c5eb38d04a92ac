// JsonPath: the small JSONPath subset that picks one value out of a parsed document.
#pragma once

#include "core/serialization/json/JsonElement.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quorb {

// Paths start with "$" (the root) and continue with segments: ".name" (up to the next "." or "["),
// "['name']" or "[\"name\"]" (a backslash takes the next character literally) and "[index]" (ASCII digits,
// within the 32-bit signed range). No wildcards, slices, filters, negative indexes or recursive descent.
// Names compare ordinally; a name repeated in an object selects its last member. Error texts carry no
// subject (the caller names the path); character positions are zero-based, counted in UTF-16 code units.
class JsonPath {
public:
  JsonPath() = delete;

  // Follows `path` from `root`: true with the selected value in `result` and `error` empty; otherwise false
  // with the error text in `error`. Never throws. Thread-safe.
  static bool TryResolve(const json::JsonElement& root, std::string_view path, json::JsonElement& result,
                         std::string& error);

  // One bracket segment starting after its "[" at byte `position`: moves `current` and `position` past the
  // closing "]", or sets `error`. Thread-safe.
  static bool TryBracket(json::JsonElement& current, std::string_view path, std::size_t& position,
                         std::string& error);

  // The member `name` of `current` when it is an object that has one; otherwise the "did not match property"
  // error. Thread-safe.
  static bool TryProperty(json::JsonElement& current, std::string_view name, std::string& error);
};

}  // namespace quorb
