// CoalesceNode (logic.coalesce): forwards the first non-empty of its numbered inputs.
#pragma once

#include "core/abstractions/IDynamicPorts.h"
#include "core/abstractions/INode.h"

#include <cstdint>

namespace quorb {

// Primary-or-fallback for branches of which only one delivers: it runs on any arrival.
class CoalesceNode final : public INode, public IDynamicPorts {
public:
  static constexpr const char* kTypeId = "logic.coalesce";

  // `inputCount` clamped to 2..64; 2 when it has no value or does not read. Thread-safe.
  static std::int32_t InputCount(const ParameterMap& parameters);

  // True for no payload and for a text that is empty or white space only; every other payload, JSON
  // included, is not empty. Thread-safe.
  static bool IsEmpty(const Value& payload);

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  // The inputs of the default count: `in1` and `in2`.
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // `in1` … `inN`, N = InputCount, none required. Thread-safe.
  std::vector<PortDescriptor> ResolveInputs(const ParameterMap& parameters) const override;

  // AnyOf over the given inputs. Thread-safe.
  ActivationPolicy ActivationFor(const std::vector<PortDescriptor>& inputs,
                                 const ParameterMap& parameters) const override;

  // The first non-empty payload in port order on `out`; failing that the payload of the first port that has
  // a message at all; no output when none has. Never fails. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
