// The manifest's JSON form: writing with the strict writer, reading into the serialised record, then checks.
#include "core/project/ProjectManifestSerializer.h"

#include "core/common/UnicodeText.h"
#include "core/project/ProjectFormatException.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonWriter.h"

#include <exception>
#include <memory>

namespace quorb {
namespace {

using json::JsonElement;
using json::JsonException;
using json::JsonValueKind;

// A reading error at the value's place in the text, worded like the reader's own ("… at line L, column C").
[[noreturn]] void FailAt(const JsonElement& element, const std::string& what) {
  // Gives the value's byte offset by subtracting pointers, which needs RawText() to be a slice of
  // the same buffer that Text() returns. A copied string here would make the subtraction
  // meaningless.
  const std::string_view text = element.Document()->Text();
  const std::size_t at = static_cast<std::size_t>(element.RawText().data() - text.data());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80 && c != '\r') {
      // Columns count code points: UTF-8 continuation bytes (10xxxxxx) are skipped, so the two
      // bytes C3 A9 of "é" move the column by one.
      ++column;
    }
  }
  throw JsonException(what + " at line " + std::to_string(line) + ", column " + std::to_string(column), line,
                      column);
}

// A text member: a string, or null for an absent one.
std::optional<std::string> ReadText(const JsonElement& value, std::string_view name) {
  // JSON null counts as absent, so "id": null passes here and is reported by Deserialize as a
  // missing id, while "id": 5 fails at once as a wrong type.
  if (value.Kind() == JsonValueKind::Null) return std::nullopt;
  if (value.Kind() != JsonValueKind::String) FailAt(value, "'" + std::string(name) + "' must be a string");
  return value.GetString();
}

// Stricter than ReadText: a null is refused as well, because the result has no absent state. When
// the member is left out this is not called and the record keeps its initial time.
DateTimeOffset ReadTime(const JsonElement& value, std::string_view name) {
  if (value.Kind() != JsonValueKind::String) FailAt(value, "'" + std::string(name) + "' must be a date-time string");
  const std::optional<DateTimeOffset> time = DateTimeOffset::TryParseIso8601(value.StringView());
  if (!time) FailAt(value, "'" + std::string(name) + "' is not an ISO 8601 date and time");
  return *time;
}

std::optional<ProjectDefaults> ReadDefaults(const JsonElement& value) {
  if (value.Kind() == JsonValueKind::Null) return std::nullopt;
  if (value.Kind() != JsonValueKind::Object) FailAt(value, "'defaults' must be an object");
  ProjectDefaults defaults;
  for (const json::JsonMember& member : value.Members()) {
    // The position reported is that of the offending value, not of the whole object. A null is
    // refused here too, although null for 'defaults' itself means none.
    if (member.Value.Kind() != JsonValueKind::String) FailAt(member.Value, "a value of 'defaults' must be a string");
    // A later duplicate wins, as for the members of the manifest itself.
    defaults.insert_or_assign(std::string(member.Name), member.Value.GetString());
  }
  return defaults;
}

// The serialised record of a parsed text; null for the JSON literal null.
std::unique_ptr<ManifestDto> ReadDto(const JsonElement& root) {
  // Deserialize turns this null pointer into "document is empty.", which keeps the literal null
  // apart from an object without members, where the complaint is the missing schemaVersion.
  if (root.Kind() == JsonValueKind::Null) return nullptr;
  if (root.Kind() != JsonValueKind::Object) FailAt(root, "the manifest must be a JSON object");
  auto dto = std::make_unique<ManifestDto>();
  // Members are looked up by name, so their order in the text does not matter. With several
  // wrongly typed members, the first in this list is the one reported.
  if (auto v = root.FindMember("schemaVersion")) dto->SchemaVersion = ReadText(*v, "schemaVersion");
  if (auto v = root.FindMember("id")) dto->Id = ReadText(*v, "id");
  if (auto v = root.FindMember("name")) dto->Name = ReadText(*v, "name");
  if (auto v = root.FindMember("description")) dto->Description = ReadText(*v, "description");
  if (auto v = root.FindMember("createdAt")) dto->CreatedAt = ReadTime(*v, "createdAt");
  if (auto v = root.FindMember("modifiedAt")) dto->ModifiedAt = ReadTime(*v, "modifiedAt");
  if (auto v = root.FindMember("defaults")) dto->Defaults = ReadDefaults(*v);
  return dto;
}

}  // namespace

std::string ProjectManifestSerializer::Serialize(const ProjectManifest& manifest) const {
  json::JsonWriter writer(json::JsonWriterOptions{.Indented = true});
  writer.StartObject();
  writer.PropertyName("schemaVersion");
  // The version comes from the constant and not from the manifest, so whatever is written passes
  // the version check in Deserialize.
  writer.String(kSchemaVersion);
  writer.PropertyName("id");
  writer.String(manifest.Id);
  // Only an unset name or description is left out. A set but empty one is written as "", which is
  // what a new project's description looks like.
  if (manifest.Name) {
    writer.PropertyName("name");
    writer.String(*manifest.Name);
  }
  if (manifest.Description) {
    writer.PropertyName("description");
    writer.String(*manifest.Description);
  }
  writer.PropertyName("createdAt");
  writer.DateTimeString(manifest.CreatedAt.ToIso8601());
  writer.PropertyName("modifiedAt");
  writer.DateTimeString(manifest.ModifiedAt.ToIso8601());
  // Unset and empty defaults give the same text. Deserialize also leaves an empty object unset, so
  // the two forms do not drift apart over a round trip.
  if (manifest.Defaults && !manifest.Defaults->empty()) {
    writer.PropertyName("defaults");
    writer.StartObject();
    for (const auto& [name, value] : *manifest.Defaults) {
      writer.PropertyName(name);
      writer.String(value);
    }
    writer.EndObject();
  }
  writer.EndObject();
  std::string text = writer.TakeText();
  text += '\n';
  return text;
}

ProjectManifest ProjectManifestSerializer::Deserialize(std::string_view text) const {
  std::unique_ptr<ManifestDto> dto;
  try {
    // The parsed document is held only until the end of this statement. That is enough because
    // ReadDto copies the texts into strings owned by the record and keeps no element.
    dto = ReadDto(json::JsonDocument::Parse(text)->Root());
  } catch (const JsonException& e) {
    // The type errors raised through FailAt arrive here as well, so they carry the same prefix as
    // syntax errors. The original exception is passed along as the cause.
    throw ProjectFormatException(std::string("malformed JSON: ") + e.what(), std::current_exception());
  }
  if (!dto) throw ProjectFormatException("document is empty.");
  if (!dto->SchemaVersion || IsBlank(*dto->SchemaVersion)) throw ProjectFormatException("missing 'schemaVersion'.");
  // The comparison is exact and untrimmed: "0.1.0" and " 0.1" are both unsupported. It comes
  // before the id check, so a file of another version is reported as such even when it has no id.
  if (*dto->SchemaVersion != kSchemaVersion) {
    throw ProjectFormatException("unsupported schemaVersion '" + *dto->SchemaVersion + "' (this build expects '" +
                                 std::string(kSchemaVersion) + "'). Migration is not supported.");
  }
  if (!dto->Id || IsBlank(*dto->Id)) throw ProjectFormatException("missing project 'id'.");
  ProjectManifest manifest;
  // The record is not used after this, so its texts can be moved out. The id is kept as written;
  // the blank check does not trim it.
  manifest.Id = std::move(*dto->Id);
  manifest.Name = std::move(dto->Name);
  manifest.Description = std::move(dto->Description);
  manifest.CreatedAt = dto->CreatedAt;
  manifest.ModifiedAt = dto->ModifiedAt;
  if (dto->Defaults && !dto->Defaults->empty()) manifest.Defaults = std::move(dto->Defaults);
  return manifest;
}

}  // namespace quorb
