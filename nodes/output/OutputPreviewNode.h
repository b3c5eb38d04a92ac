// OutputPreviewNode (output.preview): a terminal sink for one text value; the editor shows it.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

class OutputPreviewNode final : public INode {
public:
  static constexpr const char* kTypeId = "output.preview";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // The shared empty success, whatever the input. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
