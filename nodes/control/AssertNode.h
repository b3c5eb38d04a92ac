// AssertNode (logic.assert): passes its input on, or fails the run when a condition on it holds (or not).
#pragma once

#include "core/abstractions/INode.h"

#include <string>

namespace quorb {

class AssertNode final : public INode {
public:
  static constexpr const char* kTypeId = "logic.assert";

  // The failure text: parameter `message` when it is not blank, else "assertion failed: " + sense + " " +
  // operator, then " '" + compareTo + "'" when compareTo is not empty; every "{value}" in it replaced by
  // `valueText` (empty when there is none). Thread-safe.
  static std::string BuildMessage(const ParameterMap& parameters, std::string_view sense,
                                  const std::optional<std::string>& valueText);

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // The `in` payload on `out` unless the assertion fails: under "failWhen" when the condition holds, under
  // "requireThat" when it does not. Fails with "sense must be failWhen or requireThat, got '<sense>'." and
  // then "unknown operator '<op>'." for bad parameters. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
