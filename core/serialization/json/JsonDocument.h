// A parsed, read-only JSON text that keeps member order, duplicate names and every number's source text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonReader.h"
#include "core/serialization/json/JsonValueKind.h"

namespace quorb::json {

// An immutable parse of one JSON text (see JsonReader.h for the accepted grammar and limits). It owns a copy
// of the text; values are a flat table in document order, so no operation on it recurses.
// Immutable after Parse: any number of threads may read it at once. Thread-safe.
class JsonDocument : public std::enable_shared_from_this<JsonDocument> {
  struct PrivateTag {};

public:
  // Parses `utf8` strictly; throws JsonException ("<what> at line L, column C") when the text is not one JSON
  // value surrounded by optional white space, or exceeds `options.MaxDepth`. Thread-safe.
  static std::shared_ptr<const JsonDocument> Parse(std::string_view utf8, const JsonReaderOptions& options = {});

  // The root value. Thread-safe.
  JsonElement Root() const { return JsonElement(shared_from_this(), 0); }

  // The whole source text as parsed. Thread-safe.
  std::string_view Text() const noexcept { return text_; }

  explicit JsonDocument(PrivateTag) {}

private:
  friend class JsonElement;
  friend class JsonElement::ArrayIterator;
  friend class JsonElement::MemberIterator;
  friend class JsonDocumentBuilder;
  friend class JsonNode;
  friend bool operator==(const JsonElement& a, const JsonElement& b);
  friend void WriteElement(JsonWriter& writer, const JsonElement& element);

  // One value. Containers are followed by their members (name entry, value entry) or elements, so the table
  // is the document in pre-order.
  struct Entry {
    JsonValueKind kind = JsonValueKind::Null;
    bool escaped = false;    // a string whose unescaped value lives in unescaped_ at [a, a + b)
    std::size_t offset = 0;  // source span of the value (strings: with their quotation marks)
    std::size_t length = 0;
    std::size_t a = 0;       // containers: number of members or elements
    std::size_t b = 0;       // containers: the index after the container and everything inside it
  };

  // The index after the value at `index` and everything inside it.
  std::size_t Next(std::size_t index) const noexcept {
    const Entry& e = entries_[index];
    return (e.kind == JsonValueKind::Object || e.kind == JsonValueKind::Array) ? e.b : index + 1;
  }
  std::string_view StringAt(std::size_t index) const noexcept;
  std::string_view RawAt(std::size_t index) const noexcept {
    return std::string_view(text_).substr(entries_[index].offset, entries_[index].length);
  }

  std::string text_;
  std::string unescaped_;
  std::vector<Entry> entries_;
};

}  // namespace quorb::json
