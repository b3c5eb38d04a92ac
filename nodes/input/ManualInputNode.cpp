// The input.manual node type.
#include "nodes/input/ManualInputNode.h"

#include "nodes/input/InputValueNode.h"

namespace quorb {

// Gives input.manual its own type id and display name, while ports, parameters and execution all
// go to InputValueNode's static helpers, so the behaviour of the two node types is changed there,
// not here.
NodeDescriptor ManualInputNode::Descriptor() const {
  return {kTypeId, "Manual Input", "Emits a user-provided value.", "Input", "input"};
}

std::vector<PortDescriptor> ManualInputNode::Inputs() const { return {}; }

std::vector<PortDescriptor> ManualInputNode::Outputs() const { return InputValueNode::ValueOutputs(); }

std::vector<ParameterDescriptor> ManualInputNode::Parameters() const { return InputValueNode::ValueParameters(); }

NodeResult ManualInputNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  return InputValueNode::EmitValue(input);
}

}  // namespace quorb
