// The one JSON writer: strict escaping, compact or indented layout, bounded depth, structural checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Decimal.h"
#include "core/serialization/json/Fwd.h"

namespace quorb::json {

struct JsonWriterOptions {
  static constexpr int kDefaultMaxDepth = 1000;

  // false: no white space at all. true: two spaces per level, a line feed before each member and element and
  // before the closing bracket of a non-empty container, one space after each colon; empty containers are
  // `{}` and `[]`. No final line feed either way.
  bool Indented = false;

  // The most objects and arrays open at once; opening one more throws JsonException.
  int MaxDepth = kDefaultMaxDepth;

  bool operator==(const JsonWriterOptions&) const = default;
};

// Writes one JSON value into a growable string. Strings and names are escaped by AppendEscaped (JsonEscape.h).
// Every call is checked against the structure: a value where a member name is due, a name outside an object,
// an unbalanced end, or a second root value throws JsonException, as do invalid UTF-8, a number text that is
// not JSON, a non-finite double and nesting beyond MaxDepth. After an exception the output is incomplete and
// the writer should be dropped. One thread at a time.
class JsonWriter {
public:
  explicit JsonWriter(JsonWriterOptions options = {}) : options_(options) {}

  // Structure and values; each throws JsonException on misuse as described above. One thread at a time.
  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();
  void PropertyName(std::string_view utf8);

  void String(std::string_view utf8);
  // A date and time in its ISO 8601 text ("2025-03-04T05:06:07.12+00:00") as a JSON string written without
  // escaping, so its sign stays "+"; the text may hold only digits and "-:.+TZ", otherwise JsonException.
  void DateTimeString(std::string_view isoText);
  // `text` must be a JSON number; it is written unchanged ("1.0" stays "1.0").
  void Number(std::string_view text);
  // A decimal's text (digits as the decimal holds them, "1.50"); must be a JSON number; written unchanged.
  void Decimal(std::string_view text);
  // A decimal with all the digits of its scale (2.50 stays "2.50").
  void Decimal(const quorb::Decimal& value);
  void Int64(std::int64_t value);
  void UInt64(std::uint64_t value);
  // Shortest round-trip text in the general format (FormatDouble / FormatSingle of core/common/NumberText.h);
  // NaN and infinities throw JsonException.
  void Double(double value);
  void Single(float value);
  void Bool(bool value);
  void Null();

  // Makes room for `bytes` more bytes of output, so a large value is written without regrowing.
  // Grows geometrically, so many small reservations stay linear in total. One thread at a time.
  void Reserve(std::size_t bytes) {
    const std::size_t needed = out_.size() + bytes;
    if (needed > out_.capacity()) out_.reserve(needed > 2 * out_.capacity() ? needed : 2 * out_.capacity());
  }

  // The number of objects and arrays open now. One thread at a time.
  int Depth() const noexcept { return static_cast<int>(stack_.size()); }

  // True once one root value has been written completely. One thread at a time.
  bool IsComplete() const noexcept { return rootDone_ && stack_.empty(); }

  // The text written so far. One thread at a time.
  const std::string& Text() const noexcept { return out_; }

  // Moves the text out; the writer is then empty and ready for a new root value. One thread at a time.
  std::string TakeText();

private:
  struct Level {
    bool isObject = false;
    bool hasItems = false;
    bool nameDue = true;  // objects: the next call must be PropertyName
  };

  void BeforeValue();
  void Open(bool isObject);
  void Close(bool isObject);
  void NewLine(std::size_t depth);
  void RawValue(std::string_view text);

  JsonWriterOptions options_;
  std::string out_;
  std::vector<Level> stack_;
  bool rootDone_ = false;
};

// Writes a parsed element through `writer`: structure and member order (duplicates included) as in the
// document, every number in its source text, strings re-escaped by the writer. Iterative; throws
// InvalidOperationError for an empty handle and what the writer throws (depth beyond its MaxDepth).
// One thread at a time per writer.
void WriteElement(JsonWriter& writer, const JsonElement& element);

}  // namespace quorb::json
