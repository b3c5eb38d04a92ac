// A parsed, read-only JSON text that keeps member order, duplicate names and every number's source text.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // A growable table in fixed chunks: no reallocation copies while parsing, and chunks small enough to come
  // from (and return to) the ordinary heap rather than fresh mappings.
  template <typename T>
  class ChunkedTable {
  public:
    static constexpr std::size_t kBits = 11;
    static constexpr std::size_t kChunk = std::size_t{1} << kBits;

    T& operator[](std::size_t i) noexcept { return chunks_[i >> kBits][i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const noexcept { return chunks_[i >> kBits][i & (kChunk - 1)]; }
    std::size_t size() const noexcept { return size_; }
    void push_back(const T& value) {
      if ((size_ >> kBits) == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
      (*this)[size_++] = value;
    }

  private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
  };

  // One value, in pre-order: a container is followed by its members (name entry, value entry) or elements.
  // An entry is one word: bits 0-2 the kind, bit 3 set for a string holding escapes, bit 4 set when the
  // value's data lives in a Record (containers, escaped strings, and spans too large to fit); otherwise bits
  // 5-27 hold the source length and bits 28-63 the source offset.
  using Entry = std::uint64_t;
  struct Record {
    std::size_t offset;  // source span: strings with their quotation marks, containers with their brackets
    std::size_t length;
    std::size_t a;       // containers: members or elements; escaped strings: value offset in unescaped_
    std::size_t b;       // containers: the index after everything inside; escaped strings: value length
  };

  static constexpr Entry kKindMask = 0x7;
  static constexpr Entry kEscapedBit = 0x8;
  static constexpr Entry kRecordBit = 0x10;
  static constexpr int kLengthShift = 5;
  static constexpr int kOffsetShift = 28;
  static constexpr std::uint64_t kMaxInlineLength = (std::uint64_t{1} << 23) - 1;
  static constexpr std::uint64_t kMaxInlineOffset = (std::uint64_t{1} << 36) - 1;
  static_assert(static_cast<int>(JsonValueKind::Null) <= 7, "the kind must fit in three bits");

  JsonValueKind KindAt(std::size_t index) const noexcept {
    return static_cast<JsonValueKind>(entries_[index] & kKindMask);
  }
  bool IsContainerAt(std::size_t index) const noexcept {
    const JsonValueKind kind = KindAt(index);
    return kind == JsonValueKind::Object || kind == JsonValueKind::Array;
  }
  const Record& RecordAt(std::size_t index) const noexcept { return records_[entries_[index] >> kLengthShift]; }
  std::size_t OffsetAt(std::size_t index) const noexcept {
    const Entry e = entries_[index];
    return (e & kRecordBit) ? records_[e >> kLengthShift].offset : static_cast<std::size_t>(e >> kOffsetShift);
  }
  std::size_t LengthAt(std::size_t index) const noexcept {
    const Entry e = entries_[index];
    return (e & kRecordBit) ? records_[e >> kLengthShift].length
                            : static_cast<std::size_t>((e >> kLengthShift) & kMaxInlineLength);
  }
  std::size_t CountAt(std::size_t index) const noexcept { return RecordAt(index).a; }

  // The index after the value at `index` and everything inside it.
  std::size_t Next(std::size_t index) const noexcept { return IsContainerAt(index) ? RecordAt(index).b : index + 1; }

  std::string_view StringAt(std::size_t index) const noexcept;
  std::string_view RawAt(std::size_t index) const noexcept {
    return std::string_view(text_).substr(OffsetAt(index), LengthAt(index));
  }

  std::string text_;
  std::string unescaped_;
  ChunkedTable<Entry> entries_;
  ChunkedTable<Record> records_;
};

}  // namespace quorb::json
