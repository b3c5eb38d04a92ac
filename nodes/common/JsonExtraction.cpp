// Turning a JSON element into the text a node outputs.
#include "nodes/common/JsonExtraction.h"

#include "core/common/Error.h"
#include "core/serialization/json/JsonWriter.h"
#include "nodes/common/AsciiText.h"

namespace quorb {
namespace {

// Gives an element's output text by one of two routes: writing it anew through a JsonWriter,
// compact or indented, or unwrapping it to a plain value. Render picks the route from the mode.
std::string Write(const json::JsonElement& element, bool indented) {
  json::JsonWriterOptions options;
  options.Indented = indented;
  json::JsonWriter writer(options);
  json::WriteElement(writer, element);
  return writer.TakeText();
}

}  // namespace

std::string JsonExtraction::Render(const json::JsonElement& element, std::string_view mode) {
  if (EqualsIgnoringAsciiCase(mode, "compact")) {
    return Write(element, false);
  }
  if (EqualsIgnoringAsciiCase(mode, "pretty")) {
    return Write(element, true);
  }
  // An unknown or empty mode is no error. The JSON string "a" comes out here without its quotes,
  // while "compact" keeps them.
  return Unwrap(element);
}

std::string JsonExtraction::Unwrap(const json::JsonElement& element) {
  switch (element.Kind()) {
    case json::JsonValueKind::Undefined:
      throw InvalidOperationError("the JSON element holds no value");
    case json::JsonValueKind::String:
      return element.GetString();
    case json::JsonValueKind::Null:
      // Null and an empty string give the same text, so the output does not tell them apart.
      return std::string();
    default:
      return std::string(element.RawText());
  }
}

}  // namespace quorb
