// FlowResultNode (flow.result): assembles the flow's single official result from its declared inputs.
#pragma once

#include "core/abstractions/IDynamicPorts.h"
#include "core/abstractions/IFlowResult.h"
#include "core/abstractions/INode.h"

#include <cstdint>
#include <string_view>

namespace quorb {

// The engine and the contract check recognise the flow's result by a prototype of exactly this class; the
// payload of the one message it emits on `result` is the run's official result.
class FlowResultNode final : public INode, public IDynamicPorts, public IFlowResult {
public:
  static constexpr const char* kTypeId = "flow.result";

  // `policy`, "all" when it has no value ("any" takes the first branch that produced a value).
  static std::string_view Policy(const ParameterMap& parameters);
  // `shape`, "object" when it has no value ("list" numbers the inputs).
  static std::string_view Shape(const ParameterMap& parameters);
  // `inputCount` clamped to 1..64; 1 when it has no value or does not read.
  static std::int32_t InputCount(const ParameterMap& parameters);

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  // The inputs of the default declaration "value": one required Json input `value`.
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Shape "list": `in1` … `inN`, N = InputCount. Any other shape: one input per required declaration line of
  // `fields` that parses, the first of a name winning; optional and malformed lines are skipped. Every input
  // is required, MaxBurst 1, MinBurst 0. Thread-safe.
  std::vector<PortDescriptor> ResolveInputs(const ParameterMap& parameters) const override;

  // Policy "any": all of the given inputs, missing ones tolerated; otherwise all of them. Thread-safe.
  ActivationPolicy ActivationFor(const std::vector<PortDescriptor>& inputs,
                                 const ParameterMap& parameters) const override;

  // One message on `result`: under "any" the first input that arrived (shape "object": a map of that one
  // port; otherwise a one-element list), failing with "no result branch produced a value" when none did;
  // otherwise every input in port order (shape "object": a map; otherwise a list), absent for a port without
  // a message. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
