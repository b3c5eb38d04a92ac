// The input.value node type and the shape it shares with input.manual.
#include "nodes/input/InputValueNode.h"

namespace quorb {

// Emits the `value` parameter as one text message, with no inputs. The ports, parameters and body
// are static helpers that the instance methods only forward to, because ManualInputNode calls the
// same ones; a change to a helper therefore changes both node types. No state is kept between
// runs.
NodeDescriptor InputValueNode::Descriptor() const {
  return {kTypeId, "Value", "Emits a constant or variable value on its output port.", "Input", "input"};
}

std::vector<PortDescriptor> InputValueNode::Inputs() const { return {}; }

std::vector<PortDescriptor> InputValueNode::Outputs() const { return ValueOutputs(); }

std::vector<ParameterDescriptor> InputValueNode::Parameters() const { return ValueParameters(); }

NodeResult InputValueNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) { return EmitValue(input); }

std::vector<PortDescriptor> InputValueNode::ValueOutputs() {
  return {PortDescriptor{.Name = "value",
                         .Kind = PortKind::Text,
                         .Required = true,
                         .MaxBurst = 1,
                         .AcceptsBackEdge = false,
                         .MinBurst = 1}};
}

std::vector<ParameterDescriptor> InputValueNode::ValueParameters() {
  return {
      ParameterDescriptor{.Name = "value", .Label = "Value", .Editor = ParameterEditor::Multiline},
      ParameterDescriptor{.Name = "label", .Label = "Label", .Editor = ParameterEditor::Auto},
  };
}

// A missing parameter and an empty one both give one empty message, which keeps to the MinBurst of
// 1 that ValueOutputs declares. `label` is declared but not read here.
NodeResult InputValueNode::EmitValue(const NodeExecutionInput& input) {
  const auto found = input.Parameters.find("value");
  NodeResult result;
  result.Outputs = NodeResult::One("value", Value(found == input.Parameters.end() ? std::string() : found->second));
  return result;
}

}  // namespace quorb
