// LooperNode (control.loop): a bounded loop the engine evaluates inline through its back-edge inputs.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

// Inputs `in` (no back edge), `feedback` and `break` (back edges); outputs `loop` and `done`; parameter `n`.
// The loop validation recognises loop nodes by this shape and the scheduler runs them itself.
class LooperNode final : public INode {
public:
  static constexpr const char* kTypeId = "control.loop";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // AnyOf over `in`, `feedback` and `break`, whatever inputs are given. Thread-safe.
  ActivationPolicy ActivationFor(const std::vector<PortDescriptor>& inputs,
                                 const ParameterMap& parameters) const override;

  // The shared empty success; the engine never launches a loop node. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
