// The JSON writer and the re-emission of parsed elements.
#include "core/serialization/json/JsonWriter.h"

#include <charconv>
#include <cmath>

#include "core/common/Error.h"
#include "core/common/NumberText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonEscape.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNumber.h"

namespace quorb::json {

// Appends JSON text to one string while a stack of levels tracks, for each open container, whether
// it has items and, in an object, whether a name or a value is due. Values pass through
// BeforeValue, which refuses a misplaced one and writes an array's comma and line break; for
// object members PropertyName does that work. A value finished with no level open completes the
// root, and further values are refused until TakeText resets the writer. WriteElement replays a
// parsed document's entries as these same calls, so they meet the same checks.
void JsonWriter::NewLine(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void JsonWriter::BeforeValue() {
  if (stack_.empty()) {
    if (rootDone_) throw JsonException("cannot write a second JSON value after the complete root value");
    return;
  }
  Level& top = stack_.back();
  if (top.isObject) {
    if (top.nameDue) throw JsonException("cannot write a JSON value where a property name is due");
    // The value about to be written completes the member, so a name is due next. No comma is
    // needed here, as PropertyName wrote it before the name.
    top.nameDue = true;
    return;
  }
  if (top.hasItems) out_.push_back(',');
  top.hasItems = true;
  if (options_.Indented) NewLine(stack_.size());
}

void JsonWriter::Open(bool isObject) {
  // Tested before BeforeValue, so a refused container leaves no stray comma in the output.
  if (stack_.size() >= static_cast<std::size_t>(options_.MaxDepth)) {
    throw JsonException("cannot write JSON nested deeper than " + std::to_string(options_.MaxDepth) +
                        " levels");
  }
  BeforeValue();
  out_.push_back(isObject ? '{' : '[');
  // Starts without items and with a name due; arrays ignore the latter.
  stack_.push_back(Level{isObject, false, true});
}

void JsonWriter::Close(bool isObject) {
  if (stack_.empty() || stack_.back().isObject != isObject) {
    throw JsonException(isObject ? "cannot end a JSON object that is not open"
                                 : "cannot end a JSON array that is not open");
  }
  // A copy, because the level is popped before its flags are last used.
  const Level top = stack_.back();
  if (isObject && !top.nameDue) throw JsonException("cannot end a JSON object while a property value is due");
  stack_.pop_back();
  // After the pop the depth is the parent's, which lines the bracket up with the line that opened
  // the container. Without items nothing is added, which gives {} and [].
  if (top.hasItems && options_.Indented) NewLine(stack_.size());
  out_.push_back(isObject ? '}' : ']');
  if (stack_.empty()) rootDone_ = true;
}

void JsonWriter::StartObject() { Open(true); }
void JsonWriter::EndObject() { Close(true); }
void JsonWriter::StartArray() { Open(false); }
void JsonWriter::EndArray() { Close(false); }

void JsonWriter::PropertyName(std::string_view utf8) {
  if (stack_.empty() || !stack_.back().isObject || !stack_.back().nameDue) {
    throw JsonException("cannot write a JSON property name outside an object or where a value is due");
  }
  Level& top = stack_.back();
  if (top.hasItems) out_.push_back(',');
  if (options_.Indented) NewLine(stack_.size());
  out_.push_back('"');
  AppendEscaped(out_, utf8);
  out_.append(options_.Indented ? "\": " : "\":");
  top.hasItems = true;
  top.nameDue = false;
}

// Appends the text unchecked and unescaped, so callers must pass a complete JSON value.
void JsonWriter::RawValue(std::string_view text) {
  BeforeValue();
  out_.append(text);
  if (stack_.empty()) rootDone_ = true;
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  out_.push_back('"');
  AppendEscaped(out_, utf8);
  out_.push_back('"');
  if (stack_.empty()) rootDone_ = true;
}

void JsonWriter::DateTimeString(std::string_view isoText) {
  // Runs before anything is written. It tests the characters alone, not their order, and none of
  // those allowed needs escaping in JSON.
  for (char c : isoText) {
    if (!((c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.' || c == '+' || c == 'T' || c == 'Z')) {
      throw JsonException("'" + std::string(isoText) + "' is not a date and time text");
    }
  }
  BeforeValue();
  out_.push_back('"');
  out_.append(isoText);
  out_.push_back('"');
  if (stack_.empty()) rootDone_ = true;
}

void JsonWriter::Number(std::string_view text) {
  if (!IsJsonNumber(text)) throw JsonException("'" + std::string(text) + "' is not a JSON number");
  RawValue(text);
}

void JsonWriter::Decimal(std::string_view text) { Number(text); }

void JsonWriter::Decimal(const quorb::Decimal& value) { RawValue(value.ToString()); }

void JsonWriter::Int64(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room. It writes no terminating null, hence the length taken from r.ptr.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  RawValue(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonWriter::UInt64(std::uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  RawValue(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonWriter::Double(double value) {
  if (!std::isfinite(value)) throw JsonException("cannot write a non-finite number (NaN or infinity) as JSON");
  RawValue(FormatDouble(value));
}

void JsonWriter::Single(float value) {
  if (!std::isfinite(value)) throw JsonException("cannot write a non-finite number (NaN or infinity) as JSON");
  RawValue(FormatSingle(value));
}

void JsonWriter::Bool(bool value) { RawValue(value ? "true" : "false"); }
void JsonWriter::Null() { RawValue("null"); }

std::string JsonWriter::TakeText() {
  std::string text = std::move(out_);
  // A moved-from string has unspecified content, so it is cleared explicitly before reuse.
  out_.clear();
  stack_.clear();
  rootDone_ = false;
  return text;
}

// Walks the entries by index with its own stack, so deep nesting does not use the call stack.
void WriteElement(JsonWriter& writer, const JsonElement& element) {
  const auto& document = element.Document();
  if (!document) throw InvalidOperationError("the JSON element holds no value");
  const JsonDocument& doc = *document;
  struct Frame {
    bool isObject;
    bool nameDue;
    // The index just past the container's last descendant.
    std::size_t end;
  };
  std::vector<Frame> frames;
  std::size_t i = element.index_;
  const std::size_t end = doc.Next(i);
  // The extra eighth leaves some room for escapes and layout; the output may still grow beyond it.
  writer.Reserve(doc.LengthAt(i) + doc.LengthAt(i) / 8);
  for (;;) {
    // Several containers can end at the same index: in [[1]] both end at 3, and the inner one is
    // closed first. This comes before the exit test so that the last brackets are written.
    while (!frames.empty() && frames.back().end == i) {
      if (frames.back().isObject) {
        writer.EndObject();
      } else {
        writer.EndArray();
      }
      frames.pop_back();
    }
    if (i == end) break;
    if (!frames.empty() && frames.back().isObject) {
      Frame& top = frames.back();
      if (top.nameDue) {
        writer.PropertyName(doc.StringAt(i));
        top.nameDue = false;
        ++i;
        continue;
      }
      // Set before the switch, because pushing a frame there may move the frames and leave top
      // dangling.
      top.nameDue = true;
    }
    switch (doc.KindAt(i)) {
      case JsonValueKind::Object:
        writer.StartObject();
        // The step at the end of the loop then enters the first child, or reaches the frame's end
        // if there is none.
        frames.push_back(Frame{true, true, doc.Next(i)});
        break;
      case JsonValueKind::Array:
        writer.StartArray();
        frames.push_back(Frame{false, false, doc.Next(i)});
        break;
      case JsonValueKind::String: writer.String(doc.StringAt(i)); break;
      case JsonValueKind::Number: writer.Number(doc.RawAt(i)); break;
      case JsonValueKind::True: writer.Bool(true); break;
      case JsonValueKind::False: writer.Bool(false); break;
      default: writer.Null(); break;
    }
    ++i;
  }
}

}  // namespace quorb::json
