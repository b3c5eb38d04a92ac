// MergeNode (merge.join): a blocking join, a non-blocking merge or a gather of scattered parts.
#pragma once

#include "core/abstractions/IDynamicPorts.h"
#include "core/abstractions/INode.h"

#include <cstdint>

namespace quorb {

// How a merge node joins its branches. The engine runs only the blocking join's body; it forwards and
// gathers the other two itself.
enum class MergeMode : std::int32_t {
  BlockingJoin = 0,
  NonBlocking = 1,
  GatherByParts = 2,
};

// The scheduler asks ResolveMergeMode only of prototypes of exactly this class.
class MergeNode final : public INode, public IDynamicPorts {
public:
  static constexpr const char* kTypeId = "merge.join";

  // GatherByParts when `gatherBy` is exactly "parts" (tested first); else NonBlocking when `policy` is exactly
  // "nonBlocking"; else BlockingJoin. A parameter without a value reads as its default ("ports",
  // "blocking"). Never fails. Thread-safe.
  static MergeMode ResolveMergeMode(const ParameterMap& parameters);

  // `inputCount` clamped to 2..64; 2 when it has no value or does not read. Thread-safe.
  static std::int32_t InputCount(const ParameterMap& parameters);

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  // The inputs of the defaults: `in1` and `in2`.
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Gather by parts: the single input `in1`; otherwise `in1` … `inN`, N = InputCount. Thread-safe.
  std::vector<PortDescriptor> ResolveInputs(const ParameterMap& parameters) const override;

  // Over the given inputs' names: AnyOf for a non-blocking merge or a gather, AllOf for a blocking join —
  // also for a policy text the merge mode reads as blocking, so a mistyped policy waits for every input
  // instead of firing on the first arrival. Thread-safe.
  ActivationPolicy ActivationFor(const std::vector<PortDescriptor>& inputs,
                                 const ParameterMap& parameters) const override;

  // The blocking join: one message on `out` holding the list of the inputs' payloads in port order, absent
  // for a port without a message. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
