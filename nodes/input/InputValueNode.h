// InputValueNode (input.value): emits the text of its `value` parameter.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

// Parameter templates are resolved before the body runs, so one text parameter covers constants, flow
// variables and values of other nodes.
class InputValueNode final : public INode {
public:
  static constexpr const char* kTypeId = "input.value";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // One message on `value` holding parameter `value`, the empty text when it has none. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The ports, parameters and body input.value shares with input.manual. Thread-safe.
  static std::vector<PortDescriptor> ValueOutputs();
  static std::vector<ParameterDescriptor> ValueParameters();
  static NodeResult EmitValue(const NodeExecutionInput& input);
};

}  // namespace quorb
