// GraphClipboard: writing and reading the graph clipboard's JSON document.
#include "editor/GraphClipboard.h"

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonElement.h"
#include "core/serialization/json/JsonNumber.h"
#include "core/serialization/json/JsonWriter.h"

#include <array>
#include <limits>
#include <set>

namespace quorb::editor {

namespace {

using json::JsonElement;
using json::JsonValueKind;

// Thrown inside the reader for a text the document's shape refuses; Read turns it into none.
struct Refused {};

// Compares byte by byte and folds only A to Z, whatever the locale: "TypeID" matches "typeId",
// while bytes outside ASCII must be identical.
bool NameIs(std::string_view name, std::string_view expected) {
  if (name.size() != expected.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char e = expected[i];
    if (e >= 'A' && e <= 'Z') e = static_cast<char>(e - 'A' + 'a');
    if (c != e) return false;
  }
  return true;
}

// The members of an object by the names of the shape (any letter case; the last spelling wins).
template <std::size_t N>
std::array<std::optional<JsonElement>, N> Fields(const JsonElement& object, const std::array<std::string_view, N>& names) {
  // Slot i belongs to names[i], so callers read the result by position. A slot stays empty when
  // the key is missing, but holds a Null element when the key is written as null; the readers
  // below rely on that difference.
  std::array<std::optional<JsonElement>, N> found;
  for (const json::JsonMember& member : object.Members()) {
    for (std::size_t i = 0; i < N; ++i) {
      // Later members overwrite earlier ones, which makes the last spelling win: with "x": 1
      // followed by "X": 2 the slot ends up holding 2.
      if (NameIs(member.Name, names[i])) found[i] = member.Value;
    }
  }
  return found;
}

// Missing and null both give empty text. Other kinds are refused rather than converted, so an id
// written as 5 does not become "5".
std::string ReadString(const std::optional<JsonElement>& value) {
  if (!value || value->Kind() == JsonValueKind::Null) return {};
  if (value->Kind() != JsonValueKind::String) throw Refused{};
  return value->GetString();
}

// A number, or a string whose whole content is a JSON number.
std::string NumberText(const JsonElement& value) {
  // The raw digits are passed on, so the caller chooses the target type and its range check, and
  // large integers do not go through a double first.
  if (value.Kind() == JsonValueKind::Number) return std::string(value.RawNumberText());
  if (value.Kind() == JsonValueKind::String) {
    std::string text = value.GetString();
    if (json::IsJsonNumber(text)) return text;
  }
  throw Refused{};
}

// Only a missing key gives 0. An explicit null goes on to NumberText, which refuses it because it
// is neither a number nor a string.
double ReadDouble(const std::optional<JsonElement>& value) {
  if (!value) return 0.0;
  double result = 0.0;
  if (!json::TryParseDouble(NumberText(*value), result)) throw Refused{};
  return result;
}

// Parses into 64 bits first so that the range can be checked before narrowing: 3000000000 fits the
// wide type but is above 2147483647 and is refused instead of wrapping.
std::int32_t ReadInt32(const JsonElement& value) {
  std::int64_t result = 0;
  if (!json::TryParseInt64(NumberText(value), result) || result < std::numeric_limits<std::int32_t>::min() ||
      result > std::numeric_limits<std::int32_t>::max()) {
    throw Refused{};
  }
  return static_cast<std::int32_t>(result);
}

// Null is accepted here, unlike in ReadInt32, because Write puts null for a connection without a
// capacity override.
std::optional<std::int32_t> ReadOptionalInt32(const std::optional<JsonElement>& value) {
  if (!value || value->Kind() == JsonValueKind::Null) return std::nullopt;
  return ReadInt32(*value);
}

// None and an empty object are different results: missing or null gives none, which the paste
// refuses, while {} gives an empty list it accepts. Values must be strings or null, and a null
// value is kept as a name without text.
std::optional<ParameterValues> ReadParameters(const std::optional<JsonElement>& value) {
  if (!value || value->Kind() == JsonValueKind::Null) return std::nullopt;
  if (value->Kind() != JsonValueKind::Object) throw Refused{};
  ParameterValues parameters;
  for (const json::JsonMember& member : value->Members()) {
    std::optional<std::string> text;
    if (member.Value.Kind() == JsonValueKind::String) {
      text = member.Value.GetString();
    } else if (member.Value.Kind() != JsonValueKind::Null) {
      throw Refused{};
    }
    // A name written twice keeps its last value, in the place of its first.
    bool replaced = false;
    // Names are compared exactly here, not through NameIs, so "a" and "A" are two parameters. For
    // a = "1", b = null, a = "2" the result is a = "2", then b without text.
    for (auto& [name, current] : parameters) {
      if (name == member.Name) {
        current = text;
        replaced = true;
        break;
      }
    }
    if (!replaced) parameters.emplace_back(std::string(member.Name), std::move(text));
  }
  return parameters;
}

ClipboardNode ReadNode(const JsonElement& value) {
  if (value.Kind() != JsonValueKind::Object) throw Refused{};
  // The indexes used below follow this order; moving a name here means moving its index too.
  static constexpr std::array<std::string_view, 5> kNames{"id", "typeId", "x", "y", "parameters"};
  const auto fields = Fields(value, kNames);
  return ClipboardNode{ReadString(fields[0]), ReadString(fields[1]), ReadDouble(fields[2]), ReadDouble(fields[3]),
                       ReadParameters(fields[4])};
}

ClipboardConnection ReadConnection(const JsonElement& value) {
  if (value.Kind() != JsonValueKind::Object) throw Refused{};
  // As in ReadNode, the position of each name decides which member of the connection it fills.
  static constexpr std::array<std::string_view, 5> kNames{"fromNode", "fromPort", "toNode", "toPort",
                                                          "capacityOverride"};
  const auto fields = Fields(value, kNames);
  return ClipboardConnection{ReadString(fields[0]), ReadString(fields[1]), ReadString(fields[2]),
                             ReadString(fields[3]), ReadOptionalInt32(fields[4])};
}

// The entries of a list: none when it is missing or null; an array's entries otherwise, each read by `read`.
// A null entry refuses the document (checked with the lists' sizes, after the whole text has read).
template <class T, class Read>
std::optional<std::vector<T>> ReadList(const std::optional<JsonElement>& value, Read read, bool& nullEntry) {
  // None is kept apart from an empty array because Read refuses a missing list, yet accepts an
  // empty list of connections.
  if (!value || value->Kind() == JsonValueKind::Null) return std::nullopt;
  if (value->Kind() != JsonValueKind::Array) throw Refused{};
  std::vector<T> entries;
  entries.reserve(value->Count());
  for (const JsonElement& entry : value->Elements()) {
    // The null is only flagged and skipped, so the entries after it are still read. The flag is
    // never cleared here, which lets one variable serve both lists.
    if (entry.Kind() == JsonValueKind::Null) {
      nullEntry = true;
      continue;
    }
    entries.push_back(read(entry));
  }
  return entries;
}

}  // namespace

// Format and Version are written as the payload holds them, without a check. Read accepts the text
// only if the caller filled them from kFormat and kVersion.
std::string GraphClipboard::Write(const ClipboardPayload& payload) {
  json::JsonWriter writer;
  auto text = [&writer](const std::string& value) { writer.String(value); };
  writer.StartObject();
  writer.PropertyName("format");
  text(payload.Format);
  writer.PropertyName("version");
  writer.Int64(payload.Version);
  writer.PropertyName("nodes");
  writer.StartArray();
  for (const ClipboardNode& node : payload.Nodes) {
    writer.StartObject();
    writer.PropertyName("id");
    text(node.Id);
    writer.PropertyName("typeId");
    text(node.TypeId);
    writer.PropertyName("x");
    writer.Double(node.X);
    writer.PropertyName("y");
    writer.Double(node.Y);
    writer.PropertyName("parameters");
    // An empty parameter list is written as {} and an absent one as null, so ReadParameters can
    // tell them apart again.
    if (node.Parameters) {
      writer.StartObject();
      for (const auto& [name, value] : *node.Parameters) {
        writer.PropertyName(name);
        if (value) {
          text(*value);
        } else {
          writer.Null();
        }
      }
      writer.EndObject();
    } else {
      writer.Null();
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.PropertyName("connections");
  writer.StartArray();
  for (const ClipboardConnection& connection : payload.Connections) {
    writer.StartObject();
    writer.PropertyName("fromNode");
    text(connection.FromNode);
    writer.PropertyName("fromPort");
    text(connection.FromPort);
    writer.PropertyName("toNode");
    text(connection.ToNode);
    writer.PropertyName("toPort");
    text(connection.ToPort);
    writer.PropertyName("capacityOverride");
    // Null stands for no override, so that an explicit number is never confused with its absence.
    if (connection.CapacityOverride) {
      writer.Int64(*connection.CapacityOverride);
    } else {
      writer.Null();
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.TakeText();
}

// Works in two stages: the readers turn the whole text into typed values, throwing Refused on a
// wrong shape, then the checks on format, version, sizes and ids run on the result. Every refusal
// ends as none, so a caller learns that the text failed but not why.
std::optional<ClipboardPayload> GraphClipboard::Read(std::string_view utf8) {
  try {
    const auto document = json::JsonDocument::Parse(utf8);
    const JsonElement root = document->Root();
    if (root.Kind() != JsonValueKind::Object) return std::nullopt;
    static constexpr std::array<std::string_view, 4> kNames{"format", "version", "nodes", "connections"};
    const auto fields = Fields(root, kNames);

    ClipboardPayload payload;
    payload.Format = ReadString(fields[0]);
    // A missing version becomes 0, which can't equal kVersion and is therefore refused below.
    payload.Version = fields[1] ? ReadInt32(*fields[1]) : 0;
    bool nullEntry = false;
    auto nodes = ReadList<ClipboardNode>(fields[2], ReadNode, nullEntry);
    auto connections = ReadList<ClipboardConnection>(fields[3], ReadConnection, nullEntry);

    if (payload.Format != ClipboardPayload::kFormat || payload.Version != ClipboardPayload::kVersion) {
      return std::nullopt;
    }
    // This must come before the size checks, which dereference both lists.
    if (!nodes || !connections || nullEntry) return std::nullopt;
    if (nodes->empty() || nodes->size() > kMaxNodes || connections->size() > kMaxConnections) return std::nullopt;
    // The set holds views into the nodes' own id strings, so the list must not change while the
    // loop runs. Two nodes that both lack an id have the same empty id and are refused as
    // duplicates.
    std::set<std::string_view> ids;
    for (const ClipboardNode& node : *nodes) {
      if (!ids.insert(node.Id).second) return std::nullopt;
    }
    payload.Nodes = std::move(*nodes);
    payload.Connections = std::move(*connections);
    return payload;
  } catch (const Refused&) {
    // Refused does not derive from std::exception, so it needs its own handler; without it the
    // exception would leave Read.
    return std::nullopt;
  } catch (const std::exception&) {
    // The JSON reader's errors: the text is not JSON, or nests too deep.
    return std::nullopt;
  }
}

}  // namespace quorb::editor
