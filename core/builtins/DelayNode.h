// DelayNode (delay): holds a message for the duration in `duration`, then passes it on.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

// The engine arms a timer on its clock instead of running the body.
class DelayNode final : public INode {
public:
  static constexpr const char* kTypeId = "delay";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // {"duration", "out"}, a new equal record on every read. Thread-safe.
  std::optional<TimerSpec> Timer() const override;

  // The shared empty success; the engine never launches a timer node. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
