// A read-only handle to one value of a parsed JSON document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Decimal.h"
#include "core/serialization/json/Fwd.h"
#include "core/serialization/json/JsonValueKind.h"

namespace quorb::json {

// A small copyable handle to one value of a JsonDocument; it keeps the document alive. A default-constructed
// element holds no value (kind Undefined). Accessors asked of the wrong kind throw InvalidOperationError.
// Views (string_view) it hands out stay valid while any handle to the same document lives.
// Handles are immutable: any number of threads may read them at once. Thread-safe.
class JsonElement {
public:
  class ArrayIterator;
  class MemberIterator;
  struct ArrayRange;
  struct MemberRange;

  JsonElement() = default;

  // The value's kind; Undefined for an empty handle. Thread-safe.
  JsonValueKind Kind() const noexcept;

  // False for a default-constructed handle. Thread-safe.
  bool HasValue() const noexcept { return document_ != nullptr; }

  // The number of members of an object (duplicates counted) or elements of an array. Thread-safe.
  std::size_t Count() const;

  // The array element at `index` (0-based, linear in `index`); throws InvalidArgumentError when out of range.
  // Thread-safe.
  JsonElement At(std::size_t index) const;

  // The elements of an array in source order. Thread-safe.
  ArrayRange Elements() const;

  // The members of an object in source order, duplicate names included as they stand. Thread-safe.
  MemberRange Members() const;

  // The value of the LAST member named `name` (the same rule as reading a record: a later duplicate wins),
  // or nothing. Names compare ordinally after unescaping. Thread-safe.
  std::optional<JsonElement> FindMember(std::string_view name) const;

  // A string's unescaped UTF-8 value. Thread-safe.
  std::string_view StringView() const;
  std::string GetString() const { return std::string(StringView()); }

  // A number's source text exactly as written ("1.0", "1e400", "-0"). Thread-safe.
  std::string_view RawNumberText() const;

  // The value of `true` or `false`. Thread-safe.
  bool GetBoolean() const;

  // Number readings (see JsonNumber.h): Int64/UInt64 only for plain integers in range; Double reads any
  // number, beyond the double range as an infinity; Decimal as Decimal::Parse reads the text (nothing beyond
  // its range). False (value unchanged) when the text does not read. Thread-safe.
  bool TryGetInt64(std::int64_t& value) const;
  bool TryGetUInt64(std::uint64_t& value) const;
  bool TryGetDouble(double& value) const;
  bool TryGetDecimal(quorb::Decimal& value) const;

  // The value's exact source text (for a string, with its quotation marks and escapes as written).
  // Thread-safe.
  std::string_view RawText() const;

  // The document the handle refers to; null for an empty handle. Thread-safe.
  const std::shared_ptr<const JsonDocument>& Document() const noexcept { return document_; }

  // Value equality: same kind; strings by unescaped value; numbers by source text ("1.0" != "1"); arrays
  // element by element; objects member by member in order, names included (duplicates and order matter).
  // Two empty handles are equal. Iterative: no nesting depth can exhaust the stack. Thread-safe.
  friend bool operator==(const JsonElement& a, const JsonElement& b);

private:
  friend class JsonDocument;
  friend class JsonNode;
  friend void WriteElement(JsonWriter& writer, const JsonElement& element);
  JsonElement(std::shared_ptr<const JsonDocument> document, std::size_t index)
      : document_(std::move(document)), index_(index) {}

  std::shared_ptr<const JsonDocument> document_;
  std::size_t index_ = 0;
};

// One member of an object element. `Name` is the unescaped name, valid while `Value`'s document lives.
struct JsonMember {
  std::string_view Name;
  JsonElement Value;
};

class JsonElement::ArrayIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = JsonElement;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = JsonElement;

  ArrayIterator() = default;
  JsonElement operator*() const;
  ArrayIterator& operator++();
  ArrayIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const ArrayIterator& other) const noexcept { return index_ == other.index_; }

private:
  friend class JsonElement;
  ArrayIterator(std::shared_ptr<const JsonDocument> document, std::size_t index)
      : document_(std::move(document)), index_(index) {}
  std::shared_ptr<const JsonDocument> document_;
  std::size_t index_ = 0;
};

class JsonElement::MemberIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = JsonMember;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = JsonMember;

  MemberIterator() = default;
  JsonMember operator*() const;
  MemberIterator& operator++();
  MemberIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const MemberIterator& other) const noexcept { return index_ == other.index_; }

private:
  friend class JsonElement;
  MemberIterator(std::shared_ptr<const JsonDocument> document, std::size_t index)
      : document_(std::move(document)), index_(index) {}
  std::shared_ptr<const JsonDocument> document_;
  std::size_t index_ = 0;  // the member's name entry
};

struct JsonElement::ArrayRange {
  ArrayIterator First;
  ArrayIterator Last;
  ArrayIterator begin() const { return First; }
  ArrayIterator end() const { return Last; }
};

struct JsonElement::MemberRange {
  MemberIterator First;
  MemberIterator Last;
  MemberIterator begin() const { return First; }
  MemberIterator end() const { return Last; }
};

}  // namespace quorb::json
