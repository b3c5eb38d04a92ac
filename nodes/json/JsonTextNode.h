// JsonTextNode (json.text): renders a JSON input as text, optionally one value picked by JSON Pointer.
#pragma once

#include "core/abstractions/INode.h"

#include <string>

namespace quorb {

class JsonTextNode final : public INode {
public:
  static constexpr const char* kTypeId = "json.text";

  // The source text of a payload: "null" for none; a text itself; a JSON value its JSON text as written (a
  // JSON string keeps its quotes); anything else its payload JSON. Thread-safe.
  static std::string Normalize(const Value& payload);

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // One message on `result`. Render "unwrap" without a pointer never fails: JSON input is unwrapped (a string
  // unquoted, null empty, anything else as written), other text passes unchanged. Otherwise the input must be
  // JSON ("input is not valid JSON"), the pointer must be valid and match, and the selected value is rendered
  // in the chosen mode. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
