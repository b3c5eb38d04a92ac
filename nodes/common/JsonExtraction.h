// Turning a JSON element into the text a node outputs.
#pragma once

#include "core/serialization/json/JsonElement.h"

#include <string>
#include <string_view>

namespace quorb {

class JsonExtraction {
public:
  JsonExtraction() = delete;

  // "compact" (any ASCII letter case): the element's JSON text without white space; "pretty": indented;
  // any other mode: Unwrap(element). Thread-safe.
  static std::string Render(const json::JsonElement& element, std::string_view mode);

  // A string's unescaped value, "" for null, and for any other kind its JSON text exactly as it stands in the
  // source document. Throws InvalidOperationError for an element without a value. Thread-safe.
  static std::string Unwrap(const json::JsonElement& element);
};

}  // namespace quorb
