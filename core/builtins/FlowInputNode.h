// FlowInputNode (flow.input): the flow's typed entry contract, its outputs declared by `artifacts`.
#pragma once

#include "core/abstractions/IDynamicOutputs.h"
#include "core/abstractions/IFlowEntry.h"
#include "core/abstractions/INode.h"

namespace quorb {

// The engine recognises the flow's input by a prototype of exactly this class and seeds its outputs from the
// run's invocation values; the body never runs.
class FlowInputNode final : public INode, public IDynamicOutputs, public IFlowEntry {
public:
  static constexpr const char* kTypeId = "flow.input";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  // The outputs of the default declaration "request": one required Json output `request`.
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // One output per declaration line of `artifacts` that parses, the first of a name winning; required exactly
  // when the declaration is. Malformed lines are skipped silently. Thread-safe.
  std::vector<PortDescriptor> ResolveOutputs(const ParameterMap& parameters) const override;

  // Always throws InvalidOperationError "flow.input is invocation-seeded and never executes.".
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
