// ManualInputNode (input.manual): emits the user-provided text of its `value` parameter.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

// The same ports, parameters and body as input.value under another descriptor.
class ManualInputNode final : public INode {
public:
  static constexpr const char* kTypeId = "input.manual";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // One message on `value` holding parameter `value`, the empty text when it has none. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
