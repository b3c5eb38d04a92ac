// TextConcatNode (text.concat): joins the text forms of two inputs with a separator.
#pragma once

#include "core/abstractions/INode.h"

namespace quorb {

class TextConcatNode final : public INode {
public:
  static constexpr const char* kTypeId = "text.concat";

  // Thread-safe.
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // One message on `result`: a + separator + b, where a missing input or one without a text form counts as
  // the empty text. Never fails. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
