// Recognising text that is one JSON document.
#include "nodes/common/JsonProbe.h"

#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"

namespace quorb {

// Tests text by parsing it and throwing the document away, then returns the trimmed source, so
// spacing and number spelling survive.
std::optional<std::string> JsonProbe::TryExtract(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Removed before trimming, so that white space behind the mark is at the front when Trim runs.
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  try {
    json::JsonDocument::Parse(trimmed);
  } catch (const json::JsonException&) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace quorb
