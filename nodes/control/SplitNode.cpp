// The flow.split node type.
#include "nodes/control/SplitNode.h"

#include "core/abstractions/JsonPathPort.h"
#include "core/builtins/ParameterText.h"
#include "core/common/Base64.h"
#include "core/serialization/PayloadJson.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNode.h"
#include "core/serialization/json/JsonValueKind.h"
#include "nodes/control/JsonPath.h"

#include <map>
#include <set>

namespace quorb {
namespace {

// Turns one JSON payload into several typed outputs, driven by the lines of the `mappings`
// parameter. ExecuteAsync gets the root element from TryJson once, then for each line resolves the
// path with JsonPath and passes the selection to ConvertValue for the declared kind.
// ResolveOutputs reads the same lines to declare the ports, but skips lines it cannot use, whereas
// execution fails on them. Both therefore have to agree on how a line is parsed and which
// parameter is read.
constexpr const char* kDefaultMappings = "value:Json = $";

json::JsonElement Parse(std::string_view text) { return json::JsonDocument::Parse(text)->Root(); }

}  // namespace

json::JsonElement SplitNode::TryJson(const Value& payload) {
  switch (payload.Kind()) {
    case ValueKind::Absent:
      return Parse("null");
    case ValueKind::Text:
      return Parse(payload.AsText());
    case ValueKind::JsonElement:
      // An element that holds no value is treated like an absent payload and becomes JSON null, so
      // path resolution starts from a real element.
      if (payload.AsJsonElement()->HasValue()) return *payload.AsJsonElement();
      return Parse("null");
    case ValueKind::JsonNode:
      // A node tree is written out and parsed again, because path resolution works on elements
      // only.
      return Parse(payload.AsJsonNode()->ToJsonString());
    default:
      return Parse(PayloadJson::Serialize(payload, false));
  }
}

bool SplitNode::ConvertValue(const json::JsonElement& value, PortKind kind, Value& converted, std::string& error) {
  const json::JsonValueKind valueKind = value.Kind();
  switch (kind) {
    case PortKind::Json:
      converted = Value(std::make_shared<const json::JsonElement>(value));
      return true;
    case PortKind::Binary: {
      std::optional<std::vector<std::uint8_t>> bytes;
      // Decoding is tried for strings only; other JSON kinds leave `bytes` empty and share the
      // error for text that is not base64.
      if (valueKind == json::JsonValueKind::String) bytes = Base64Decode(value.StringView());
      if (!bytes) {
        error = "must contain a base64 JSON string for Binary";
        return false;
      }
      converted = Value(std::move(*bytes));
      return true;
    }
    case PortKind::Text:
    case PortKind::Path:
    // Kinds without a case of their own are converted as text.
    default:
      if (valueKind == json::JsonValueKind::String) {
        converted = Value(value.GetString());
      } else if (valueKind == json::JsonValueKind::Null) {
        converted = Value(std::string());
      } else {
        // Raw text keeps the JSON spelling: a number written `1.50` stays `1.50`, and an object or
        // array comes out as its JSON.
        converted = Value(std::string(value.RawText()));
      }
      return true;
  }
}

NodeDescriptor SplitNode::Descriptor() const {
  return {kTypeId, "Split", "Extracts configured JSONPath values to individual typed outputs.", "Logic", "split"};
}

std::vector<PortDescriptor> SplitNode::Inputs() const {
  return {PortDescriptor{.Name = "in",
                         .Kind = PortKind::Json,
                         .Required = true,
                         .MaxBurst = 1,
                         .AcceptsBackEdge = false,
                         .MinBurst = 0}};
}

std::vector<PortDescriptor> SplitNode::Outputs() const {
  // The static outputs go through ResolveOutputs with the default mapping, so they follow the same
  // port rules as configured ones.
  return ResolveOutputs(ParameterMap{{"rule", "by-json-array"}, {"mappings", kDefaultMappings}});
}

std::vector<ParameterDescriptor> SplitNode::Parameters() const {
  return {
      ParameterDescriptor{.Name = "rule", .Default = "by-json-array", .Editor = ParameterEditor::Auto, .Hidden = true},
      ParameterDescriptor{.Name = "mappings",
                          .Default = kDefaultMappings,
                          .Label = "Outputs",
                          .Description = "Name, JSONPath and type for each output (for example $.user.name).",
                          .Editor = ParameterEditor::JsonPathList},
  };
}

std::vector<PortDescriptor> SplitNode::ResolveOutputs(const ParameterMap& parameters) const {
  std::vector<PortDescriptor> outputs;
  std::set<std::string, std::less<>> names;
  for (std::string_view line : Lines(ParameterOr(parameters, "mappings", ""))) {
    std::optional<JsonPathPort> port;
    // The order of the two tests matters: `port` holds a value only after a successful parse, and
    // the insert then both records the name and detects a repeat. With `a = $.x` followed by `a =
    // $.y`, the second line adds no port.
    if (!JsonPathPort::TryParse(line, port) || !names.insert(port->Name).second) continue;
    outputs.push_back(PortDescriptor{.Name = port->Name,
                                     .Kind = port->Kind,
                                     .Required = true,
                                     .MaxBurst = 1,
                                     .AcceptsBackEdge = false,
                                     .MinBurst = 1});
  }
  return outputs;
}

NodeResult SplitNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  json::JsonElement root;
  try {
    // Parsing happens before any mapping is read, so bad input is reported ahead of a bad mapping.
    // Only JsonException is turned into a failed result here.
    root = TryJson(input.Payload("in"));
  } catch (const json::JsonException& e) {
    return NodeResult::Failure(std::string("Split: input is not valid JSON: ") + e.what());
  }

  // Values are gathered first and handed over together at the end, so a failure on a later line
  // means nothing is sent for the earlier ones.
  std::map<std::string, Value, std::less<>> outputs;
  std::size_t lineNumber = 0;
  // The fallback for a missing parameter is empty text, not the default mapping.
  for (std::string_view line : Lines(ParameterOr(input.Parameters, "mappings", ""))) {
    ++lineNumber;
    std::optional<JsonPathPort> port;
    if (!JsonPathPort::TryParse(line, port)) {
      return NodeResult::Failure("Split: invalid output mapping on line " + std::to_string(lineNumber) + ": '" +
                                 std::string(line) + "'.");
    }
    // The repeat is caught before its path is resolved, so a duplicate name is reported even when
    // the second path would not match.
    if (outputs.contains(port->Name)) return NodeResult::Failure("Split: duplicate output name '" + port->Name + "'.");
    json::JsonElement selected;
    std::string error;
    if (!JsonPath::TryResolve(root, port->Path, selected, error)) {
      return NodeResult::Failure("Split: JSONPath '" + port->Path + "' for output '" + port->Name + "' " + error + ".");
    }
    Value converted;
    if (!ConvertValue(selected, port->Kind, converted, error)) {
      return NodeResult::Failure("Split: output '" + port->Name + "' " + error + ".");
    }
    outputs.emplace(port->Name, std::move(converted));
  }
  return NodeResult::Success(outputs);
}

}  // namespace quorb
