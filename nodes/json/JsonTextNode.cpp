// The json.text node type.
#include "nodes/json/JsonTextNode.h"

#include "core/builtins/ParameterText.h"
#include "core/common/UnicodeText.h"
#include "core/serialization/PayloadJson.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonNode.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/JsonExtraction.h"
#include "nodes/common/JsonPointer.h"
#include "nodes/common/JsonProbe.h"

#include <array>
#include <type_traits>

namespace quorb {
namespace {

// Turns the payload on `in` into text on `result`. ExecuteAsync first reduces the payload to
// source text with Normalize, then checks the render mode, then probes that text for JSON. The
// default mode without a pointer lets text that is not JSON through; every other combination needs
// JSON, and a pointer narrows the value before it is rendered. The mode names here serve both the
// editor's choices and the check in ExecuteAsync, though its failure text spells them out again.
constexpr std::array<std::string_view, 3> kRenderModes{"unwrap", "compact", "pretty"};

// Wraps the text as a single message; the name "result" must match the port declared in Outputs.
NodeResult Emit(std::string text) {
  NodeResult result;
  result.Outputs = NodeResult::One("result", Value(std::move(text)));
  return result;
}

}  // namespace

std::string JsonTextNode::Normalize(const Value& payload) {
  // The lambda captures the whole payload as well as the held alternative, since the last branch
  // serializes the Value itself.
  return payload.Visit([&payload](const auto& held) -> std::string {
    using H = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<H, std::monostate>) {
      return "null";
    } else if constexpr (std::is_same_v<H, std::string>) {
      // A text payload is not quoted, so {"a":1} arriving as text is later probed as JSON just
      // like a parsed value.
      return held;
    } else if constexpr (std::is_same_v<H, json::JsonElement>) {
      // An element without a value has no raw text to copy, so it is written as null, as an absent
      // payload is.
      return held.HasValue() ? std::string(held.RawText()) : std::string("null");
    } else if constexpr (std::is_same_v<H, json::JsonNode>) {
      return held.ToJsonString();
    } else {
      return PayloadJson::Serialize(payload, false);
    }
  });
}

NodeDescriptor JsonTextNode::Descriptor() const {
  return {kTypeId, "JSON to Text",
          "Renders a JSON input to text, optionally extracting one field by RFC 6901 JSON Pointer.", "Json", "json"};
}

std::vector<PortDescriptor> JsonTextNode::Inputs() const {
  return {PortDescriptor{.Name = "in",
                         .Kind = PortKind::Json,
                         .Required = true,
                         .MaxBurst = 1,
                         .AcceptsBackEdge = false,
                         .MinBurst = 0}};
}

std::vector<PortDescriptor> JsonTextNode::Outputs() const {
  return {PortDescriptor{.Name = "result",
                         .Kind = PortKind::Text,
                         .Required = true,
                         .MaxBurst = 1,
                         .AcceptsBackEdge = false,
                         .MinBurst = 0}};
}

std::vector<ParameterDescriptor> JsonTextNode::Parameters() const {
  return {
      ParameterDescriptor{.Name = "extractPointer",
                          .Label = "Extract (JSON Pointer)",
                          .Description = "RFC 6901 pointer into the input, e.g. /data/0/text. Empty = the whole value.",
                          .Editor = ParameterEditor::Auto},
      ParameterDescriptor{
          .Name = "render",
          .Default = "unwrap",
          .Label = "Render",
          .Description =
              "unwrap: strings unquoted, else raw JSON. compact: whitespace-free JSON. pretty: indented JSON.",
          .Editor = ParameterEditor::Choice,
          .Choices = std::vector<std::string>(kRenderModes.begin(), kRenderModes.end())},
  };
}

NodeResult JsonTextNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const std::string source = Normalize(input.Payload("in"));
  // The mode is trimmed but the pointer below is not, so " Pretty " is accepted while a pointer of
  // one space counts as a pointer and is checked as one.
  const std::string render(Trim(ParameterOr(input.Parameters, "render", "unwrap")));
  const std::string pointer(ParameterOr(input.Parameters, "extractPointer", ""));

  bool known = false;
  for (std::string_view mode : kRenderModes) known = known || EqualsIgnoringAsciiCase(render, mode);
  // Checked before the input is probed, so a wrong mode fails even when the input is plain text
  // that could pass unchanged.
  if (!known) return NodeResult::Failure("render must be one of unwrap, compact, pretty, got '" + render + "'");

  const std::optional<std::string> jsonText = JsonProbe::TryExtract(source);
  // Only this combination accepts text that is not JSON: hello comes out as hello, and "hello"
  // with its quotes is unwrapped to hello. With a pointer, unwrap takes the strict path below.
  if (pointer.empty() && EqualsIgnoringAsciiCase(render, "unwrap")) {
    if (!jsonText) return Emit(source);
    return Emit(JsonExtraction::Unwrap(json::JsonDocument::Parse(*jsonText)->Root()));
  }
  if (!jsonText) return NodeResult::Failure("input is not valid JSON");

  // Held in a local so that the document outlives the elements taken from it, up to the Render
  // call.
  const std::shared_ptr<const json::JsonDocument> document = json::JsonDocument::Parse(*jsonText);
  json::JsonElement selected = document->Root();
  if (!pointer.empty()) {
    std::string error;
    // Syntax is checked before resolving, so a malformed pointer is reported differently from a
    // well-formed one that finds nothing.
    if (!JsonPointer::IsValid(pointer, error)) return NodeResult::Failure(error);
    std::string failedAt;
    json::JsonElement found;
    if (!JsonPointer::TryResolve(selected, pointer, found, failedAt)) {
      return NodeResult::Failure("extractPointer '" + pointer + "' did not match the input (failed at '" + failedAt +
                                 "')");
    }
    selected = found;
  }
  return Emit(JsonExtraction::Render(selected, render));
}

}  // namespace quorb
