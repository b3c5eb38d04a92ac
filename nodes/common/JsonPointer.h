// JSON pointers (RFC 6901): checking the text of one and resolving it in a parsed document.
#pragma once

#include "core/serialization/json/JsonElement.h"

#include <string>
#include <string_view>

namespace quorb {

class JsonPointer {
public:
  JsonPointer() = delete;

  // True for the empty pointer and for a pointer that starts with "/" and uses "~" only as "~0" or "~1";
  // otherwise false with the node's failure text in `error` (empty on success). Thread-safe.
  static bool IsValid(std::string_view pointer, std::string& error);

  // Follows a valid, non-empty `pointer` from `root`: object members by exact name, array elements by
  // index. On success `result` is the element reached; otherwise `failedAt` is the pointer up to and including
  // the first token that matched nothing, as written. Thread-safe.
  static bool TryResolve(const json::JsonElement& root, std::string_view pointer, json::JsonElement& result,
                         std::string& failedAt);

  // True for a non-empty run of ASCII digits without a leading zero ("0" itself is an index). Thread-safe.
  static bool IsArrayIndex(std::string_view token);
};

}  // namespace quorb
