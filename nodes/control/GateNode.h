// GateNode (control.gate): routes the `in` payload by a condition on the separate `predicate` input.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

class GateNode final : public INode {
public:
  static constexpr const char* kTypeId = "control.gate";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // `true` and `false`. Thread-safe.
  std::vector<std::string> RoutingOutputs() const override;

  // Fails first with "control.gate requires both 'in' and 'predicate' to be connected." when either input
  // brought nothing; then routes the `in` payload as control.if does, the condition read on `predicate`.
  // Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
