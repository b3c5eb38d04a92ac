// Flow records to and from indented JSON.
#include "core/serialization/JsonFlowCodec.h"

#include <cmath>
#include <exception>
#include <limits>
#include <set>

#include "core/graph/FlowFormatException.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonWriter.h"
#include "core/serialization/yaml/TimestampText.h"

namespace quorb {
namespace {

using json::JsonElement;
using json::JsonValueKind;
using json::JsonWriter;

// ---- writing ----

void WriteTextMap(JsonWriter& writer, const FlowTextMap& map) {
  writer.StartObject();
  for (const auto& [name, value] : map) {
    writer.PropertyName(name);
    // An absent value keeps its name and is written as null, which ReadTextMap turns back into the
    // same absent entry; leaving the name out would lose the entry.
    if (value) writer.String(*value);
    else writer.Null();
  }
  writer.EndObject();
}

// Absent text leaves out the name as well as the value. An empty text counts as present and is
// written as "", so the two stay distinct when read back.
void WriteText(JsonWriter& writer, std::string_view name, const std::optional<std::string>& text) {
  if (!text) return;
  writer.PropertyName(name);
  writer.String(*text);
}

// Has no absent case: both times are written for every flow, in step with ReadTime, which refuses
// null.
void WriteTime(JsonWriter& writer, std::string_view name, const DateTimeOffset& time) {
  writer.PropertyName(name);
  writer.DateTimeString(TimestampText::Format(time));
}

void WriteNode(JsonWriter& writer, const NodeDto& node) {
  writer.StartObject();
  writer.PropertyName("id");
  writer.String(node.Id);
  writer.PropertyName("typeId");
  writer.String(node.TypeId);
  // An empty map is present and gives {}, while an absent one gives no member at all; ReadNode
  // restores the same difference.
  if (node.Parameters) {
    writer.PropertyName("parameters");
    WriteTextMap(writer, *node.Parameters);
  }
  if (node.Ui) {
    writer.PropertyName("ui");
    writer.StartObject();
    writer.PropertyName("x");
    writer.Double(node.Ui->X);
    writer.PropertyName("y");
    writer.Double(node.Ui->Y);
    writer.EndObject();
  }
  writer.EndObject();
}

void WriteConnection(JsonWriter& writer, const ConnectionDto& connection) {
  writer.StartObject();
  // The order of the pairs is the order of the members in the file. The list compiles only while
  // all five fields share one type; capacity is optional and numeric, so it is handled separately
  // below.
  for (const auto& [name, member] :
       {std::pair{"id", &ConnectionDto::Id}, std::pair{"fromNode", &ConnectionDto::FromNode},
        std::pair{"fromPort", &ConnectionDto::FromPort}, std::pair{"toNode", &ConnectionDto::ToNode},
        std::pair{"toPort", &ConnectionDto::ToPort}}) {
    writer.PropertyName(name);
    writer.String(connection.*member);
  }
  if (connection.Capacity) {
    writer.PropertyName("capacity");
    writer.Int64(*connection.Capacity);
  }
  writer.EndObject();
}

// ---- reading ----

// Where a value sits in the record, rendered only for an error message ("nodes[2].ui.x").
struct Path {
  // Points at the enclosing step, which is usually a local or temporary of a calling function, so
  // a Path is valid only during the call it is passed to and must not be stored. Building one
  // allocates nothing; text is made only when an error is raised.
  const Path* parent = nullptr;
  std::string_view name;  // a member name, or empty for an array index
  std::size_t index = 0;

  Path Member(std::string_view member) const { return Path{this, member, 0}; }
  Path Item(std::size_t i) const { return Path{this, {}, i}; }

  // Recurses to the root first and appends one step on the way back: "" for the root, then
  // "nodes", "nodes[2]", "nodes[2].ui" and "nodes[2].ui.x". The dot is left out while the prefix
  // is empty.
  std::string Render() const {
    std::string prefix = parent ? parent->Render() : std::string();
    if (!parent) return std::string(name);
    if (name.empty()) return prefix + "[" + std::to_string(index) + "]";
    return prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
  }
};

// The start of every path. Its null parent is what Fail tests to leave out the "path: " prefix for
// an error about the whole text.
const Path kRoot{};

// Raises the reading error at the start of `at`, with the same line and column counting as the JSON reader.
[[noreturn]] void Fail(const JsonElement& at, const Path& path, const std::string& what) {
  const std::string_view text = at.Document()->Text();
  // The subtraction is valid because RawText is a view into the same buffer that Text returns. For
  // a string value the offset is that of its opening quotation mark.
  const auto offset = static_cast<std::size_t>(at.RawText().data() - text.data());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80 && c != '\r') {
      ++column;
    }
  }
  const std::string where = path.parent ? path.Render() + ": " : std::string();
  throw json::JsonException(
      where + what + " at line " + std::to_string(line) + ", column " + std::to_string(column), line, column);
}

[[noreturn]] void FailKind(const JsonElement& at, const Path& path, std::string_view expected) {
  Fail(at, path, "expected " + std::string(expected) + ", found " + std::string(json::KindName(at.Kind())));
}

bool IsNull(const JsonElement& element) { return element.Kind() == JsonValueKind::Null; }

// Calls `visit`(name, value, path) for every member of an object; a name met twice is refused.
template <class Visit>
void ForEachMember(const JsonElement& object, const Path& path, Visit&& visit) {
  std::set<std::string_view> seen;
  for (const json::JsonMember& member : object.Members()) {
    const Path memberPath = path.Member(member.Name);
    // Tested before the visit, so a second value never overwrites the first; the error points at
    // the second value.
    if (!seen.insert(member.Name).second) Fail(member.Value, memberPath, "repeated member");
    visit(member.Name, member.Value, memberPath);
  }
}

// Returns the element so the check can sit inside the call to ForEachMember; the returned
// temporary lives until that whole call ends.
JsonElement ExpectObject(const JsonElement& element, const Path& path) {
  if (element.Kind() != JsonValueKind::Object) FailKind(element, path, "an object");
  return element;
}

// Keeps null and "" apart: null gives no value, "" an empty text. Callers with required texts
// merge the two later through value_or.
std::optional<std::string> ReadText(const JsonElement& element, const Path& path) {
  if (IsNull(element)) return std::nullopt;
  if (element.Kind() != JsonValueKind::String) FailKind(element, path, "a string or null");
  return element.GetString();
}

std::optional<FlowTextMap> ReadTextMap(const JsonElement& element, const Path& path) {
  if (IsNull(element)) return std::nullopt;
  if (element.Kind() != JsonValueKind::Object) FailKind(element, path, "an object or null");
  FlowTextMap map;
  ForEachMember(element, path, [&map](std::string_view name, const JsonElement& value, const Path& at) {
    // ForEachMember has already refused repeats, so emplace never meets a name that is in the map
    // and drops no entry.
    map.emplace(std::string(name), ReadText(value, at));
  });
  return map;
}

// An ISO 8601 date and time as the JSON form writes it: digits and "-:.+TZ" only, so no white space, no
// lower-case separators and no comma fractions.
DateTimeOffset ReadTime(const JsonElement& element, const Path& path) {
  if (element.Kind() != JsonValueKind::String) FailKind(element, path, "a date and time string");
  const std::string_view text = element.StringView();
  // This test only narrows what reaches the parser and doesn't validate: "2025-03-04T05:06:07,12Z"
  // stops here because of the comma, while "2025" passes and is left to TryParseIso8601.
  const bool plain = text.find_first_not_of("0123456789-:.+TZ") == std::string_view::npos;
  const std::optional<DateTimeOffset> time = plain ? DateTimeOffset::TryParseIso8601(text) : std::nullopt;
  if (!time) Fail(element, path, "'" + std::string(text) + "' is not an ISO 8601 date and time");
  return *time;
}

double ReadCoordinate(const JsonElement& element, const Path& path) {
  if (element.Kind() != JsonValueKind::Number) FailKind(element, path, "a number");
  double value = 0;
  // Overflow is caught whether the conversion fails or yields infinity, so 1e999 ends here either
  // way. The message quotes the number as the file spells it, since no usable double exists.
  if (!element.TryGetDouble(value) || !std::isfinite(value)) {
    Fail(element, path, "number " + std::string(element.RawNumberText()) + " is out of range");
  }
  return value;
}

std::optional<std::int32_t> ReadCapacity(const JsonElement& element, const Path& path) {
  if (IsNull(element)) return std::nullopt;
  if (element.Kind() != JsonValueKind::Number) FailKind(element, path, "an integer or null");
  std::int64_t value = 0;
  // Compared as 64 bits before the cast, so 2147483648 is refused instead of wrapping to a
  // negative capacity. The sign is not judged here: -1 fits and is passed on.
  if (!element.TryGetInt64(value) || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    Fail(element, path, "number " + std::string(element.RawNumberText()) + " is not a 32-bit integer");
  }
  return static_cast<std::int32_t>(value);
}

UiDto ReadUi(const JsonElement& element, const Path& path) {
  // A coordinate missing from the object keeps the value a new UiDto starts with; only a present
  // one is checked.
  UiDto ui;
  ForEachMember(ExpectObject(element, path), path,
                [&ui](std::string_view name, const JsonElement& value, const Path& at) {
                  if (name == "x") ui.X = ReadCoordinate(value, at);
                  else if (name == "y") ui.Y = ReadCoordinate(value, at);
                });
  return ui;
}

NodeDto ReadNode(const JsonElement& element, const Path& path) {
  // Collected in locals because members may come in any order, while NodeDto takes id and typeId
  // at construction.
  std::optional<std::string> id, typeId;
  std::optional<FlowTextMap> parameters;
  std::optional<UiDto> ui;
  const auto visit = [&](std::string_view name, const JsonElement& value, const Path& at) {
    if (name == "id") id = ReadText(value, at);
    else if (name == "typeId") typeId = ReadText(value, at);
    else if (name == "parameters") parameters = ReadTextMap(value, at);
    else if (name == "ui") ui = IsNull(value) ? std::nullopt : std::optional<UiDto>(ReadUi(value, at));
  };
  ForEachMember(ExpectObject(element, path), path, visit);
  // A missing id and a null id both become an empty text here and raise no error; judging them is
  // the assembler's task.
  NodeDto node(id.value_or(""), typeId.value_or(""));
  node.Parameters = std::move(parameters);
  node.Ui = ui;
  return node;
}

ConnectionDto ReadConnection(const JsonElement& element, const Path& path) {
  std::optional<std::string> id, fromNode, fromPort, toNode, toPort;
  std::optional<std::int32_t> capacity;
  const auto visit = [&](std::string_view name, const JsonElement& value, const Path& at) {
    if (name == "id") id = ReadText(value, at);
    else if (name == "fromNode") fromNode = ReadText(value, at);
    else if (name == "fromPort") fromPort = ReadText(value, at);
    else if (name == "toNode") toNode = ReadText(value, at);
    else if (name == "toPort") toPort = ReadText(value, at);
    else if (name == "capacity") capacity = ReadCapacity(value, at);
  };
  ForEachMember(ExpectObject(element, path), path, visit);
  // Five texts in a row, so exchanging two arguments would still compile and would silently rewire
  // the connection. The order is id, source node and port, target node and port.
  ConnectionDto connection(id.value_or(""), fromNode.value_or(""), fromPort.value_or(""), toNode.value_or(""),
                           toPort.value_or(""));
  connection.Capacity = capacity;
  return connection;
}

// A list of records; an element that is not an object (null included) is refused, so no record is missing.
template <class Dto, class ReadOne>
std::optional<std::vector<Dto>> ReadList(const JsonElement& element, const Path& path, ReadOne readOne) {
  // Null gives no list, while [] gives a present, empty one; Write keeps the same distinction by
  // leaving out only an absent list.
  if (IsNull(element)) return std::nullopt;
  if (element.Kind() != JsonValueKind::Array) FailKind(element, path, "an array or null");
  std::vector<Dto> list;
  list.reserve(element.Count());
  std::size_t index = 0;
  // The temporary from Item lives until readOne returns, long enough for the paths built below it
  // to point at it. The index counts from 0, so the third node is reported as nodes[2].
  for (const JsonElement& item : element.Elements()) list.push_back(readOne(item, path.Item(index++)));
  return list;
}

FlowDto ReadFlow(const JsonElement& root) {
  FlowDto dto;
  if (root.Kind() != JsonValueKind::Object) FailKind(root, kRoot, "an object as the root");
  // Members are taken in file order and stored as they come; one that is missing leaves the field
  // as FlowDto initialises it. A name that matches no branch falls through, and its value is not
  // looked at.
  ForEachMember(root, kRoot, [&dto](std::string_view name, const JsonElement& value, const Path& at) {
    if (name == "schemaVersion") dto.SchemaVersion = ReadText(value, at);
    else if (name == "id") dto.Id = ReadText(value, at);
    else if (name == "name") dto.Name = ReadText(value, at);
    else if (name == "description") dto.Description = ReadText(value, at);
    else if (name == "createdAt") dto.CreatedAt = ReadTime(value, at);
    else if (name == "modifiedAt") dto.ModifiedAt = ReadTime(value, at);
    else if (name == "variables") dto.Variables = ReadTextMap(value, at);
    else if (name == "nodes") dto.Nodes = ReadList<NodeDto>(value, at, ReadNode);
    else if (name == "connections") dto.Connections = ReadList<ConnectionDto>(value, at, ReadConnection);
  });
  return dto;
}

}  // namespace

std::string JsonFlowCodec::Write(const FlowDto& dto) {
  JsonWriter writer(json::JsonWriterOptions{.Indented = true});
  writer.StartObject();
  WriteText(writer, "schemaVersion", dto.SchemaVersion);
  WriteText(writer, "id", dto.Id);
  WriteText(writer, "name", dto.Name);
  WriteText(writer, "description", dto.Description);
  WriteTime(writer, "createdAt", dto.CreatedAt);
  WriteTime(writer, "modifiedAt", dto.ModifiedAt);
  // The three collections are written only when present, and an empty one still gets its member.
  if (dto.Variables) {
    writer.PropertyName("variables");
    WriteTextMap(writer, *dto.Variables);
  }
  if (dto.Nodes) {
    writer.PropertyName("nodes");
    writer.StartArray();
    for (const NodeDto& node : *dto.Nodes) WriteNode(writer, node);
    writer.EndArray();
  }
  if (dto.Connections) {
    writer.PropertyName("connections");
    writer.StartArray();
    for (const ConnectionDto& connection : *dto.Connections) WriteConnection(writer, connection);
    writer.EndArray();
  }
  writer.EndObject();
  std::string text = writer.TakeText();
  text.push_back('\n');
  return text;
}

FlowDto JsonFlowCodec::Read(std::string_view text) {
  try {
    // The parsed document lives only for this statement, which suffices because the record stores
    // its own copies of the texts and no views into it.
    return ReadFlow(json::JsonDocument::Parse(text)->Root());
  } catch (const json::JsonException& e) {
    // Catches syntax errors from Parse and the errors Fail raises during mapping alike, so callers
    // handle one exception type. A wrong coordinate reads "malformed JSON: nodes[2].ui.x: expected
    // a number, found ...".
    throw FlowFormatException(std::string("malformed JSON: ") + e.what(), std::current_exception());
  }
}

}  // namespace quorb
