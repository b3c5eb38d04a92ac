// SplitNode (flow.split): parses its JSON input once and sends selected values to named, typed outputs.
#pragma once

#include "core/abstractions/IDynamicOutputs.h"
#include "core/abstractions/INode.h"
#include "core/serialization/json/JsonElement.h"

#include <memory>
#include <string>

namespace quorb {

// Outputs follow the `mappings` lines "name[:Kind] = $.json.path"; each selected value is sent once to its
// own output (no parts frame).
class SplitNode final : public INode, public IDynamicOutputs {
public:
  static constexpr const char* kTypeId = "flow.split";

  // The JSON document of a payload: a text parsed as it is, a JSON value as it stands, no payload as null,
  // anything else through its payload JSON; strict, nesting at most 64. Throws JsonException for a text
  // that is not JSON. Thread-safe.
  static json::JsonElement TryJson(const Value& payload);

  // `value` converted to `kind`: Text and Path a string's value, "" for null, otherwise the JSON text as
  // written; Json the value itself; Binary the bytes of a base64 string. False with the error text
  // "must contain a base64 JSON string for Binary" when a Binary value is not that. Thread-safe.
  static bool ConvertValue(const json::JsonElement& value, PortKind kind, Value& converted, std::string& error);

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  // The outputs of the default mapping "value:Json = $": one Json output `value`.
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // One output per mapping line that parses, the first of a name winning; each required, MaxBurst 1,
  // MinBurst 1, of the declared kind. Thread-safe.
  std::vector<PortDescriptor> ResolveOutputs(const ParameterMap& parameters) const override;

  // One message per mapping line, or a failed result naming the first line that fails: "Split: input is not
  // valid JSON: …", "Split: invalid output mapping on line <n>: '<line>'.", "Split: duplicate output name
  // '<name>'.", "Split: JSONPath '<path>' for output '<name>' <error>.", "Split: output '<name>' <error>.".
  // Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
