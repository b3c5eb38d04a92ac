// The output.preview node type.
#include "nodes/output/OutputPreviewNode.h"

namespace quorb {

// Describes a sink with one required text input and nothing else: it has no outputs and no
// parameters, and running it ignores the input and returns an empty success, so the result does
// not carry the value.
NodeDescriptor OutputPreviewNode::Descriptor() const {
  return {kTypeId, "Preview", "Displays a value at the end of a flow.", "Output", "output"};
}

std::vector<PortDescriptor> OutputPreviewNode::Inputs() const {
  return {PortDescriptor{.Name = "value",
                         .Kind = PortKind::Text,
                         .Required = true,
                         .MaxBurst = 1,
                         .AcceptsBackEdge = false,
                         .MinBurst = 0}};
}

// With no port to leave by, a flow path ends here.
std::vector<PortDescriptor> OutputPreviewNode::Outputs() const { return {}; }

std::vector<ParameterDescriptor> OutputPreviewNode::Parameters() const { return {}; }

NodeResult OutputPreviewNode::ExecuteAsync(const NodeExecutionInput&, std::stop_token) { return NodeResult::Empty(); }

}  // namespace quorb
