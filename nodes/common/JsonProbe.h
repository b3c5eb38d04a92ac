// Recognising text that is one JSON document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorb {

class JsonProbe {
public:
  JsonProbe() = delete;

  // The text without one leading byte-order mark and trimmed of white space, when that is one strict JSON
  // document (no comments or trailing commas, nesting at most 64); otherwise nothing. The result is the
  // source text itself, not a re-serialization. Thread-safe.
  static std::optional<std::string> TryExtract(std::string_view text);
};

}  // namespace quorb
