// The secret map's JSON form: one compact object whose members map secret names to secret values.
#include "secrets/SecretMapJson.h"

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonWriter.h"

#include <cstddef>
#include <memory>

namespace quorb {
namespace {

// The reader's own message may quote a character of the text; keep only the position.
[[noreturn]] void ThrowAt(const std::string& what, std::size_t line, std::size_t column) {
  throw json::JsonException(
      what + " at line " + std::to_string(line) + ", column " + std::to_string(column), line, column);
}

// 1-based line and column (in characters) of a byte offset of `text`.
std::pair<std::size_t, std::size_t> PositionOf(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two bytes C3
      // A9 move the column by one, not two.
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

std::string SecretMapJson::Serialize(const SecretMap& map) {
  json::JsonWriter writer;
  writer.StartObject();
  // The map iterates in name order, so equal maps give equal text.
  for (const auto& [name, value] : map) {
    writer.PropertyName(name);
    writer.String(value);
  }
  writer.EndObject();
  return writer.TakeText();
}

std::optional<SecretMap> SecretMapJson::Deserialize(std::string_view text) {
  std::shared_ptr<const json::JsonDocument> document;
  try {
    document = json::JsonDocument::Parse(text);
  } catch (const json::JsonException& e) {
    ThrowAt("the secret map is not valid JSON", e.Line(), e.Column());
  }
  const json::JsonElement root = document->Root();
  if (root.Kind() == json::JsonValueKind::Null) {
    // Kept apart from an empty map, which `{}` yields, so the caller can treat a null blob as an
    // error.
    return std::nullopt;
  }
  // This subtraction needs RawText to be a view into the document's own Text; the difference is
  // then the byte offset PositionOf expects.
  const std::size_t rootStart = static_cast<std::size_t>(root.RawText().data() - document->Text().data());
  if (root.Kind() != json::JsonValueKind::Object) {
    const auto [line, column] = PositionOf(document->Text(), rootStart);
    ThrowAt("the secret map is not a JSON object", line, column);
  }
  SecretMap map;
  for (const auto& member : root.Members()) {
    // One wrong member rejects the whole map instead of being skipped: a change writes back what
    // was read, so a skipped entry would be lost from the store.
    if (member.Value.Kind() != json::JsonValueKind::String) {
      const std::size_t at = static_cast<std::size_t>(member.Value.RawText().data() - document->Text().data());
      const auto [line, column] = PositionOf(document->Text(), at);
      ThrowAt("a secret value is not a JSON string", line, column);
    }
    // With insert in place of insert_or_assign, `{"a":"1","a":"2"}` would keep "1"; here it ends
    // as "2".
    map.insert_or_assign(std::string(member.Name), member.Value.GetString());
  }
  return map;
}

}  // namespace quorb
