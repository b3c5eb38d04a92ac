// The defaults of the node contract's optional operations.
#include "core/abstractions/INode.h"

namespace quorb {

// A node type that overrides none of these starts once its required inputs allow it, declares no
// routing or scatter outputs and no timer, and stops at its first failure without retrying.
ActivationPolicy INode::ActivationFor(const std::vector<PortDescriptor>& inputs, const ParameterMap&) const {
  return ActivationPolicy::AllOfRequired(inputs);
}

std::vector<std::string> INode::RoutingOutputs() const { return {}; }

std::vector<std::string> INode::ScatterOutputs() const { return {}; }

std::optional<TimerSpec> INode::Timer() const { return std::nullopt; }

quorb::OnError INode::OnError() const { return quorb::OnError::Stop; }

std::int32_t INode::RetryCount() const { return 0; }

}  // namespace quorb
