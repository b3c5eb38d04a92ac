// JSON reading and writing of the automation protocol's records, and their printed forms.
#include "core/automation/AutomationProtocol.h"

#include <limits>
#include <utility>
#include <vector>

#include "core/automation/RecordText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"

namespace quorb::automation {
namespace {

using json::JsonElement;
using json::JsonException;
using json::JsonValueKind;
using json::JsonWriter;

// --- printed forms -----------------------------------------------------------------------------------------

template <class T>
std::string ListText(const std::optional<std::vector<T>>& items) {
  // An absent list prints as nothing while a present but empty one prints as "[]", so the two stay
  // distinguishable in the printed form.
  if (!items) return "";
  std::string text = "[";
  for (const T& item : *items) {
    // The text starts as the one-character bracket, so a longer text means an item is already
    // there and a separator is due.
    if (text.size() > 1) text += ", ";
    text += item.ToString();
  }
  return text + "]";
}

// An absent map prints as empty text, as an absent list does in ListText.
std::string MapText(const std::optional<TextMap>& map) { return map ? map->ToString() : ""; }

// --- writing -----------------------------------------------------------------------------------------------

void WriteMap(JsonWriter& writer, const TextMap& map) {
  // Entries are written in the map's own iteration order, and an empty map still gives an empty
  // object.
  writer.StartObject();
  for (const auto& [key, value] : map) {
    writer.PropertyName(key);
    writer.String(value);
  }
  writer.EndObject();
}

// Declared ahead of ObjectOut because its List template calls them. Functions in an unnamed
// namespace are found by the lookup made where the template is defined, not by argument types
// later, so a new kind of list item needs its declaration here too.
void WriteRecord(JsonWriter& writer, const AutomationStepTrace& v);
void WriteRecord(JsonWriter& writer, const ElementSummary& v);

// Members of one object, absent ones left out.
class ObjectOut {
public:
  // Construction opens the object and End closes it. There is no destructor to do so, so each
  // WriteRecord must call End before it returns, or the JSON stays unclosed.
  explicit ObjectOut(JsonWriter& writer) : writer_(writer) { writer_.StartObject(); }
  void End() { writer_.EndObject(); }

  void Int(std::string_view name, std::int32_t value) {
    writer_.PropertyName(name);
    writer_.Int64(value);
  }
  // The optional overloads drop the member's name along with its value, so an absent value never
  // appears as null. A present value goes on to the plain overload.
  void Int(std::string_view name, const std::optional<std::int32_t>& value) {
    if (value) Int(name, *value);
  }
  void Bool(std::string_view name, bool value) {
    writer_.PropertyName(name);
    writer_.Bool(value);
  }
  void Bool(std::string_view name, const std::optional<bool>& value) {
    if (value) Bool(name, *value);
  }
  // A plain string is written even when empty; only the optional overload can leave the member
  // out.
  void Text(std::string_view name, const std::string& value) {
    writer_.PropertyName(name);
    writer_.String(value);
  }
  void Text(std::string_view name, const std::optional<std::string>& value) {
    if (value) Text(name, *value);
  }
  // The status travels as its number, which ReadStatus expects; the word from StatusText appears
  // in printed forms only.
  void Status(std::string_view name, AutomationStatus value) { Int(name, static_cast<std::int32_t>(value)); }
  void Map(std::string_view name, const std::optional<TextMap>& value) {
    // Only an absent map is skipped. A present one with no entries is written as an empty object,
    // so reading it back gives an empty map and not an absent one.
    if (!value) return;
    writer_.PropertyName(name);
    WriteMap(writer_, *value);
  }
  template <class T>
  void List(std::string_view name, const std::optional<std::vector<T>>& value) {
    // The same distinction holds for lists: absent leaves the member out, empty writes an empty
    // array.
    if (!value) return;
    writer_.PropertyName(name);
    writer_.StartArray();
    for (const T& item : *value) WriteRecord(writer_, item);
    writer_.EndArray();
  }

private:
  JsonWriter& writer_;
};

// The order of the calls is the order of the members in the JSON. The names must match those
// compared in ReadRecord<AutomationRequest> exactly, because the reader skips a name it doesn't
// know without an error, and the member would then keep its default.
void WriteRecord(JsonWriter& writer, const AutomationRequest& v) {
  ObjectOut out(writer);
  out.Text("script", v.Script);
  out.Int("targetPid", v.TargetPid);
  out.Int("timeoutMs", v.TimeoutMs);
  out.Int("interKeyDelayMs", v.InterKeyDelayMs);
  out.Int("elementTimeoutMs", v.ElementTimeoutMs);
  out.Map("vars", v.Vars);
  out.Int("schemaVersion", v.SchemaVersion);
  out.End();
}

// Used both for a trace written on its own and, through ObjectOut::List, for each item of a
// response's steps.
void WriteRecord(JsonWriter& writer, const AutomationStepTrace& v) {
  ObjectOut out(writer);
  out.Int("line", v.Line);
  out.Text("verb", v.Verb);
  out.Bool("ok", v.Ok);
  out.Text("detail", v.Detail);
  out.End();
}

// Summary, error, failedLine, steps and values can each be missing from the output; status and
// schemaVersion are always there.
void WriteRecord(JsonWriter& writer, const AutomationResponse& v) {
  ObjectOut out(writer);
  out.Status("status", v.Status);
  out.Text("summary", v.Summary);
  out.Text("error", v.Error);
  out.Int("failedLine", v.FailedLine);
  out.List("steps", v.Steps);
  out.Map("values", v.Values);
  out.Int("schemaVersion", v.SchemaVersion);
  out.End();
}

void WriteRecord(JsonWriter& writer, const AutomationInspectRequest& v) {
  ObjectOut out(writer);
  out.Int("targetPid", v.TargetPid);
  out.Text("windowTitle", v.WindowTitle);
  out.Int("maxDepth", v.MaxDepth);
  out.Int("maxResults", v.MaxResults);
  out.Int("schemaVersion", v.SchemaVersion);
  out.End();
}

// Checked is a three-way value: true, false, or left out when the optional is empty. Enabled and
// offscreen are plain flags and always written.
void WriteRecord(JsonWriter& writer, const ElementSummary& v) {
  ObjectOut out(writer);
  out.Text("automationId", v.AutomationId);
  out.Text("name", v.Name);
  out.Text("controlType", v.ControlType);
  out.Bool("enabled", v.Enabled);
  out.Bool("offscreen", v.Offscreen);
  out.Bool("checked", v.Checked);
  out.Text("bounds", v.Bounds);
  out.Int("depth", v.Depth);
  out.End();
}

void WriteRecord(JsonWriter& writer, const AutomationInspectResponse& v) {
  ObjectOut out(writer);
  out.Status("status", v.Status);
  out.Text("windowTitle", v.WindowTitle);
  out.List("elements", v.Elements);
  out.Text("error", v.Error);
  out.Int("schemaVersion", v.SchemaVersion);
  out.End();
}

// Gives a bare map the same entry point as the records, so WriteText can write it as the root
// object.
void WriteRecord(JsonWriter& writer, const TextMap& v) { WriteMap(writer, v); }

// Each call has its own writer, so no text carries over between calls. This template stands after
// all the WriteRecord overloads because, as with ObjectOut::List, those in the unnamed namespace
// must be declared before it.
template <class T>
std::string WriteText(const AutomationJsonOptions& options, const T& value) {
  JsonWriter writer(options.Writer);
  WriteRecord(writer, value);
  return writer.TakeText();
}

// --- reading -----------------------------------------------------------------------------------------------

[[noreturn]] void Refuse(std::string_view name, std::string_view wanted, const JsonElement& value) {
  // Every type mismatch found by the readers below ends here. A string given for timeoutMs, for
  // example, gives a message beginning "member 'timeoutMs' must be a 32-bit integer, got" and
  // ending with the name of the kind found.
  throw JsonException("member '" + std::string(name) + "' must be " + std::string(wanted) + ", got " +
                      std::string(json::KindName(value.Kind())));
}

std::int32_t ReadInt(std::string_view name, const JsonElement& value) {
  std::int64_t number = 0;
  // The kind is tested first, so TryGetInt64 is asked only about numbers. The value is held in 64
  // bits until the range test has passed: 2147483648 fits in number but is one above the 32-bit
  // maximum, so it is refused instead of being narrowed to a wrong value.
  if (value.Kind() != JsonValueKind::Number || !value.TryGetInt64(number) ||
      number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    Refuse(name, "a 32-bit integer", value);
  }
  return static_cast<std::int32_t>(number);
}

std::optional<std::int32_t> ReadOptionalInt(std::string_view name, const JsonElement& value) {
  // An explicit null gives the same result as a member that is missing. ReadInt on its own refuses
  // null.
  if (value.Kind() == JsonValueKind::Null) return std::nullopt;
  return ReadInt(name, value);
}

// Only the two JSON boolean kinds pass; 0, 1, "true" and null are refused. Refuse never returns,
// so no path leaves this function without a value.
bool ReadBool(std::string_view name, const JsonElement& value) {
  if (value.Kind() == JsonValueKind::True) return true;
  if (value.Kind() == JsonValueKind::False) return false;
  Refuse(name, "a boolean", value);
}

std::optional<bool> ReadOptionalBool(std::string_view name, const JsonElement& value) {
  if (value.Kind() == JsonValueKind::Null) return std::nullopt;
  return ReadBool(name, value);
}

std::optional<std::string> ReadOptionalText(std::string_view name, const JsonElement& value) {
  // Null must be handled before the string test, which would otherwise refuse it.
  if (value.Kind() == JsonValueKind::Null) return std::nullopt;
  if (value.Kind() != JsonValueKind::String) Refuse(name, "a string", value);
  return value.GetString();
}

// Null reads as an empty string here, unlike ReadInt and ReadBool, which throw on it. A null verb
// therefore becomes "" and would be written back as "".
std::string ReadText(std::string_view name, const JsonElement& value) {
  return ReadOptionalText(name, value).value_or(std::string());
}

AutomationStatus ReadStatus(std::string_view name, const JsonElement& value) {
  // The number isn't checked against the enumerators, so a status this program doesn't name is
  // accepted, and StatusText prints it as a number.
  return static_cast<AutomationStatus>(ReadInt(name, value));
}

TextMap ReadMapObject(std::string_view name, const JsonElement& value) {
  if (value.Kind() != JsonValueKind::Object) Refuse(name, "an object", value);
  TextMap map;
  for (const json::JsonMember& member : value.Members()) {
    // Every key is accepted. A null value is stored as "", and any other value that isn't a string
    // is refused under its own key, not under the name of the map.
    map.Set(std::string(member.Name), ReadText(member.Name, member.Value));
  }
  return map;
}

std::optional<TextMap> ReadOptionalMap(std::string_view name, const JsonElement& value) {
  if (value.Kind() == JsonValueKind::Null) return std::nullopt;
  return ReadMapObject(name, value);
}

// Declared without a general body, so each record type needs its own specialization.
// ReadOptionalList relies on this declaration to read its items.
template <class T>
T ReadRecord(const JsonElement& value);

template <class T>
std::optional<std::vector<T>> ReadOptionalList(std::string_view name, const JsonElement& value) {
  if (value.Kind() == JsonValueKind::Null) return std::nullopt;
  if (value.Kind() != JsonValueKind::Array) Refuse(name, "an array", value);
  std::vector<T> items;
  // The item count is known from the array, so the vector is sized once.
  items.reserve(value.Count());
  for (const JsonElement& item : value.Elements()) {
    // One item that isn't an object, null included, refuses the whole list; no partial list is
    // returned. The message names the list and the kind of the item, not its position.
    if (item.Kind() != JsonValueKind::Object) Refuse(name, "an array of objects", item);
    items.push_back(ReadRecord<T>(item));
  }
  return items;
}

template <>
AutomationRequest ReadRecord<AutomationRequest>(const JsonElement& object) {
  // Reading starts from the record's defaults and overwrites only what the JSON holds, so a
  // missing member is no error. The specializations below work the same way.
  AutomationRequest r;
  for (const json::JsonMember& m : object.Members()) {
    // Names are compared exactly, case included, and a name that matches no branch is ignored. If
    // Members() yields a name twice, the later value replaces the earlier.
    if (m.Name == "script") r.Script = ReadText(m.Name, m.Value);
    else if (m.Name == "targetPid") r.TargetPid = ReadOptionalInt(m.Name, m.Value);
    else if (m.Name == "timeoutMs") r.TimeoutMs = ReadInt(m.Name, m.Value);
    else if (m.Name == "interKeyDelayMs") r.InterKeyDelayMs = ReadInt(m.Name, m.Value);
    else if (m.Name == "elementTimeoutMs") r.ElementTimeoutMs = ReadInt(m.Name, m.Value);
    else if (m.Name == "vars") r.Vars = ReadOptionalMap(m.Name, m.Value);
    else if (m.Name == "schemaVersion") r.SchemaVersion = ReadInt(m.Name, m.Value);
  }
  return r;
}

// Stands before the AutomationResponse specialization, which reads its steps through it; a
// specialization must be declared before the first use that would instantiate it.
template <>
AutomationStepTrace ReadRecord<AutomationStepTrace>(const JsonElement& object) {
  AutomationStepTrace r;
  for (const json::JsonMember& m : object.Members()) {
    if (m.Name == "line") r.Line = ReadInt(m.Name, m.Value);
    else if (m.Name == "verb") r.Verb = ReadText(m.Name, m.Value);
    else if (m.Name == "ok") r.Ok = ReadBool(m.Name, m.Value);
    else if (m.Name == "detail") r.Detail = ReadOptionalText(m.Name, m.Value);
  }
  return r;
}

template <>
AutomationResponse ReadRecord<AutomationResponse>(const JsonElement& object) {
  AutomationResponse r;
  for (const json::JsonMember& m : object.Members()) {
    if (m.Name == "status") r.Status = ReadStatus(m.Name, m.Value);
    else if (m.Name == "summary") r.Summary = ReadOptionalText(m.Name, m.Value);
    else if (m.Name == "error") r.Error = ReadOptionalText(m.Name, m.Value);
    else if (m.Name == "failedLine") r.FailedLine = ReadOptionalInt(m.Name, m.Value);
    else if (m.Name == "steps") r.Steps = ReadOptionalList<AutomationStepTrace>(m.Name, m.Value);
    else if (m.Name == "values") r.Values = ReadOptionalMap(m.Name, m.Value);
    else if (m.Name == "schemaVersion") r.SchemaVersion = ReadInt(m.Name, m.Value);
  }
  return r;
}

template <>
AutomationInspectRequest ReadRecord<AutomationInspectRequest>(const JsonElement& object) {
  // Without the members in the JSON, MaxDepth stays 8 and MaxResults stays 50. An explicit null
  // for either is refused, and any 32-bit value is taken as it is, negative ones included.
  AutomationInspectRequest r;
  for (const json::JsonMember& m : object.Members()) {
    if (m.Name == "targetPid") r.TargetPid = ReadOptionalInt(m.Name, m.Value);
    else if (m.Name == "windowTitle") r.WindowTitle = ReadOptionalText(m.Name, m.Value);
    else if (m.Name == "maxDepth") r.MaxDepth = ReadInt(m.Name, m.Value);
    else if (m.Name == "maxResults") r.MaxResults = ReadInt(m.Name, m.Value);
    else if (m.Name == "schemaVersion") r.SchemaVersion = ReadInt(m.Name, m.Value);
  }
  return r;
}

template <>
ElementSummary ReadRecord<ElementSummary>(const JsonElement& object) {
  // Null has three outcomes here: it empties automationId, name and checked, turns controlType and
  // bounds into "", and is refused for enabled, offscreen and depth.
  ElementSummary r;
  for (const json::JsonMember& m : object.Members()) {
    if (m.Name == "automationId") r.AutomationId = ReadOptionalText(m.Name, m.Value);
    else if (m.Name == "name") r.Name = ReadOptionalText(m.Name, m.Value);
    else if (m.Name == "controlType") r.ControlType = ReadText(m.Name, m.Value);
    else if (m.Name == "enabled") r.Enabled = ReadBool(m.Name, m.Value);
    else if (m.Name == "offscreen") r.Offscreen = ReadBool(m.Name, m.Value);
    else if (m.Name == "checked") r.Checked = ReadOptionalBool(m.Name, m.Value);
    else if (m.Name == "bounds") r.Bounds = ReadText(m.Name, m.Value);
    else if (m.Name == "depth") r.Depth = ReadInt(m.Name, m.Value);
  }
  return r;
}

template <>
AutomationInspectResponse ReadRecord<AutomationInspectResponse>(const JsonElement& object) {
  // Elements is empty as an optional when the member is missing or null, but holds an empty vector
  // when the JSON has an empty array.
  AutomationInspectResponse r;
  for (const json::JsonMember& m : object.Members()) {
    if (m.Name == "status") r.Status = ReadStatus(m.Name, m.Value);
    else if (m.Name == "windowTitle") r.WindowTitle = ReadOptionalText(m.Name, m.Value);
    else if (m.Name == "elements") r.Elements = ReadOptionalList<ElementSummary>(m.Name, m.Value);
    else if (m.Name == "error") r.Error = ReadOptionalText(m.Name, m.Value);
    else if (m.Name == "schemaVersion") r.SchemaVersion = ReadInt(m.Name, m.Value);
  }
  return r;
}

template <>
TextMap ReadRecord<TextMap>(const JsonElement& object) {
  // Here the object's names are data and not fixed members, so none is skipped. The "(root)" label
  // stands in for a member name in the error text, as it does in Read.
  return ReadMapObject("(root)", object);
}

}  // namespace

std::string StatusText(AutomationStatus status) {
  switch (status) {
    case AutomationStatus::Success: return "Success";
    case AutomationStatus::Failed: return "Failed";
  }
  // Reached by any value without a case above, which ReadStatus can produce: 7 prints as "7".
  return std::to_string(static_cast<std::int32_t>(status));
}

// The printed form uses the C++ member names, such as TimeoutMs, where the JSON uses timeoutMs. It
// is separate from WriteRecord, so a new member has to be added in both places.
std::string AutomationRequest::ToString() const {
  return detail::RecordPrinter("AutomationRequest")
      .Member("Script", Script)
      .Member("TargetPid", TargetPid)
      .Member("TimeoutMs", TimeoutMs)
      .Member("InterKeyDelayMs", InterKeyDelayMs)
      .Member("ElementTimeoutMs", ElementTimeoutMs)
      .Member("Vars", MapText(Vars))
      .Member("SchemaVersion", SchemaVersion)
      .Finish();
}

std::string AutomationStepTrace::ToString() const {
  return detail::RecordPrinter("AutomationStepTrace")
      .Member("Line", Line)
      .Member("Verb", Verb)
      .Member("Ok", Ok)
      .Member("Detail", Detail)
      .Finish();
}

std::string AutomationResponse::ToString() const {
  return detail::RecordPrinter("AutomationResponse")
      .Member("Status", StatusText(Status))
      .Member("Summary", Summary)
      .Member("Error", Error)
      .Member("FailedLine", FailedLine)
      .Member("Steps", ListText(Steps))
      .Member("Values", MapText(Values))
      .Member("SchemaVersion", SchemaVersion)
      .Finish();
}

std::string AutomationInspectRequest::ToString() const {
  return detail::RecordPrinter("AutomationInspectRequest")
      .Member("TargetPid", TargetPid)
      .Member("WindowTitle", WindowTitle)
      .Member("MaxDepth", MaxDepth)
      .Member("MaxResults", MaxResults)
      .Member("SchemaVersion", SchemaVersion)
      .Finish();
}

std::string ElementSummary::ToString() const {
  return detail::RecordPrinter("ElementSummary")
      .Member("AutomationId", AutomationId)
      .Member("Name", Name)
      .Member("ControlType", ControlType)
      .Member("Enabled", Enabled)
      .Member("Offscreen", Offscreen)
      .Member("Checked", Checked)
      .Member("Bounds", Bounds)
      .Member("Depth", Depth)
      .Finish();
}

// Status and Elements are turned into text first, by StatusText and ListText; the other members go
// to the printer as they are.
std::string AutomationInspectResponse::ToString() const {
  return detail::RecordPrinter("AutomationInspectResponse")
      .Member("Status", StatusText(Status))
      .Member("WindowTitle", WindowTitle)
      .Member("Elements", ListText(Elements))
      .Member("Error", Error)
      .Member("SchemaVersion", SchemaVersion)
      .Finish();
}

// The Write overloads differ only in the record type, which picks the WriteRecord overload inside
// WriteText; all use the context's own options.
std::string AutomationProtocol::ProtocolContext::Write(const AutomationRequest& value) const {
  return WriteText(options_, value);
}
std::string AutomationProtocol::ProtocolContext::Write(const AutomationStepTrace& value) const {
  return WriteText(options_, value);
}
std::string AutomationProtocol::ProtocolContext::Write(const AutomationResponse& value) const {
  return WriteText(options_, value);
}
std::string AutomationProtocol::ProtocolContext::Write(const AutomationInspectRequest& value) const {
  return WriteText(options_, value);
}
std::string AutomationProtocol::ProtocolContext::Write(const ElementSummary& value) const {
  return WriteText(options_, value);
}
std::string AutomationProtocol::ProtocolContext::Write(const AutomationInspectResponse& value) const {
  return WriteText(options_, value);
}
std::string AutomationProtocol::ProtocolContext::Write(const TextMap& value) const {
  return WriteText(options_, value);
}

template <class T>
std::optional<T> AutomationProtocol::ProtocolContext::Read(std::string_view text) const {
  // The document is held in a local variable for the whole read, while the elements taken from it
  // are in use.
  const auto document = json::JsonDocument::Parse(text, options_.Reader);
  const JsonElement root = document->Root();
  // A JSON null as the whole text is a valid "no record" and gives an empty optional; any other
  // root that isn't an object throws. This check also lets ReadRecord call Members() without
  // testing the kind again.
  if (root.Kind() == JsonValueKind::Null) return std::nullopt;
  if (root.Kind() != JsonValueKind::Object) Refuse("(root)", "an object", root);
  return ReadRecord<T>(root);
}

// The body of Read is in this source file, so other source files can link only to the types
// instantiated here. A new record type needs a line here and a ReadRecord specialization. T is
// deduced from the return type.
template std::optional<AutomationRequest> AutomationProtocol::ProtocolContext::Read(std::string_view) const;
template std::optional<AutomationStepTrace> AutomationProtocol::ProtocolContext::Read(std::string_view) const;
template std::optional<AutomationResponse> AutomationProtocol::ProtocolContext::Read(std::string_view) const;
template std::optional<AutomationInspectRequest> AutomationProtocol::ProtocolContext::Read(std::string_view) const;
template std::optional<ElementSummary> AutomationProtocol::ProtocolContext::Read(std::string_view) const;
template std::optional<AutomationInspectResponse> AutomationProtocol::ProtocolContext::Read(std::string_view) const;
template std::optional<TextMap> AutomationProtocol::ProtocolContext::Read(std::string_view) const;

const AutomationJsonOptions& AutomationProtocol::Options() {
  // A function-local static is built on the first call, once even when threads race for it, and
  // every caller gets the same object.
  static const AutomationJsonOptions options{json::JsonReaderOptions{64}, json::JsonWriterOptions{false}};
  return options;
}

const AutomationProtocol::ProtocolContext& AutomationProtocol::Context() {
  // Calling Options() for the argument finishes the options before the context is built, whichever
  // function is called first, and so the context is also destroyed before them.
  static const ProtocolContext context(Options());
  return context;
}

}  // namespace quorb::automation
