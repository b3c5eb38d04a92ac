// IfNode (control.if): routes its input to `true` or `false` by a condition on the input itself.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

class IfNode final : public INode {
public:
  static constexpr const char* kTypeId = "control.if";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // `true` and `false`. Thread-safe.
  std::vector<std::string> RoutingOutputs() const override;

  // The `in` payload on the chosen output and an empty list on the other; "unknown operator '<op>'." for an
  // operator that is none of the five. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
