// Following JSONPath segments through a parsed document.
#include "nodes/control/JsonPath.h"

#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonValueKind.h"
#include "nodes/common/AsciiText.h"

#include <cstdint>
#include <limits>

namespace quorb {
namespace {

// Walks a path from left to right over a parsed document, keeping a current element and a byte
// position. TryResolve chooses the segment form by its first character and leaves names to
// TryProperty and brackets to TryBracket, which move the current element on when they succeed. The
// first segment that fails ends the walk with its error text. Positions are bytes during the walk
// and are converted only for messages: in `$.é.` the empty name at byte 5 is reported as character
// 4.
std::string At(std::string_view path, std::size_t bytePosition) {
  return std::to_string(Utf16Length(path.substr(0, bytePosition)));
}

}  // namespace

bool JsonPath::TryResolve(const json::JsonElement& root, std::string_view path, json::JsonElement& result,
                          std::string& error) {
  error.clear();
  if (path.empty() || path.front() != '$') {
    error = "is invalid (it must start with '$')";
    return false;
  }
  json::JsonElement current = root;
  // The walk starts behind the `$`, so the path `$` alone skips the loop and selects the root.
  std::size_t position = 1;
  while (position < path.size()) {
    const char c = path[position];
    if (c == '.') {
      const std::size_t start = position + 1;
      std::size_t end = path.find_first_of(".[", start);
      if (end == std::string_view::npos) end = path.size();
      // An empty name is refused, which covers `$.`, `$..a` and `$.[0]`.
      if (end == start) {
        error = "is invalid at character " + At(path, start);
        return false;
      }
      if (!TryProperty(current, path.substr(start, end - start), error)) return false;
      position = end;
    } else if (c == '[') {
      ++position;
      if (!TryBracket(current, path, position, error)) return false;
    } else {
      error = "is invalid at character " + At(path, position);
      return false;
    }
  }
  // The result is assigned only here, so a failed walk leaves the caller's element as it was.
  result = current;
  return true;
}

bool JsonPath::TryBracket(json::JsonElement& current, std::string_view path, std::size_t& position,
                          std::string& error) {
  if (position >= path.size()) {
    error = "has an unterminated bracket selector";
    return false;
  }
  const char quote = path[position];
  if (quote == '\'' || quote == '"') {
    std::string name;
    std::size_t i = position + 1;
    while (i < path.size() && path[i] != quote) {
      // Stepping over the backslash keeps an escaped quote from ending the name: `['it\'s']`
      // selects `it's`. A backslash at the very end leaves `i` at the path's size, which the check
      // below reports.
      if (path[i] == '\\') {
        ++i;
        if (i >= path.size()) break;
      }
      name += path[i];
      ++i;
    }
    if (i >= path.size() || i + 1 >= path.size() || path[i + 1] != ']') {
      error = "has an invalid quoted property selector";
      return false;
    }
    if (!TryProperty(current, name, error)) return false;
    position = i + 2;
    return true;
  }
  std::size_t i = position;
  std::int64_t index = 0;
  while (i < path.size() && IsAsciiDigit(path[i])) {
    // Accumulation stops once the value exceeds the 32-bit maximum, so a long run of digits cannot
    // overflow the 64-bit index. The remaining digits are still consumed, and the range check
    // below rejects the selector.
    if (index <= std::numeric_limits<std::int32_t>::max()) index = index * 10 + (path[i] - '0');
    ++i;
  }
  // `i == position` means no digit was read, as in `[]`, `[*]` or `[-1]`.
  if (i == position || i >= path.size() || path[i] != ']' || index > std::numeric_limits<std::int32_t>::max()) {
    error = "has an invalid array index selector";
    return false;
  }
  if (current.Kind() != json::JsonValueKind::Array || current.Count() <= static_cast<std::size_t>(index)) {
    error = "did not match array index " + std::to_string(index);
    return false;
  }
  current = current.At(static_cast<std::size_t>(index));
  position = i + 1;
  return true;
}

bool JsonPath::TryProperty(json::JsonElement& current, std::string_view name, std::string& error) {
  if (current.Kind() == json::JsonValueKind::Object) {
    if (std::optional<json::JsonElement> member = current.FindMember(name)) {
      current = *member;
      return true;
    }
  }
  error = "did not match property '" + std::string(name) + "'";
  return false;
}

}  // namespace quorb
