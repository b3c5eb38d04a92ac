// TextFormatNode (text.format): fills {inN} placeholders of a template from numbered inputs.
#pragma once

#include "core/abstractions/IDynamicPorts.h"
#include "core/abstractions/INode.h"

#include <cstdint>

namespace quorb {

// Inputs `in1` … `inN` follow `inputCount`; with `optionalInputs` the node runs once every connected input
// has settled and writes `placeholder` for the inputs that brought nothing.
class TextFormatNode final : public INode, public IDynamicPorts {
public:
  static constexpr const char* kTypeId = "text.format";

  // `inputCount` clamped to 2..64; 2 when it has no value or does not read. Thread-safe.
  static std::int32_t InputCount(const ParameterMap& parameters);
  // `optionalInputs` is "true" in any letter case, blanks around it allowed; anything else is false.
  // Thread-safe.
  static bool Optional(const ParameterMap& parameters);

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  // The inputs of the default count: `in1` and `in2`.
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // `in1` … `inN`, N = InputCount; each Text, required, MaxBurst 1, MinBurst 0. Thread-safe.
  std::vector<PortDescriptor> ResolveInputs(const ParameterMap& parameters) const override;

  // All of the given inputs; missing ones tolerated when Optional holds. Thread-safe.
  ActivationPolicy ActivationFor(const std::vector<PortDescriptor>& inputs,
                                 const ParameterMap& parameters) const override;

  // One message on `result`: `template` with every {inK} (1 <= K <= N, K read as a number, so {in01} reads
  // `in1`) replaced in one left-to-right pass by the text form of input K, or by the fill text (`placeholder`
  // when Optional holds, else empty) when that input brought nothing; any other {inK} stays as written.
  // Never fails. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
