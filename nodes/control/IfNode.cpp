// The control.if node type.
#include "nodes/control/IfNode.h"

#include "nodes/common/PayloadText.h"
#include "nodes/control/DecisionSupport.h"

namespace quorb {

// Tests the text of the `in` payload with the shared condition, then forwards that same payload,
// not its text, to the chosen output. The output and routing names must stay the two that
// DecisionSupport::Route fills.
NodeDescriptor IfNode::Descriptor() const {
  return {kTypeId, "If", "Routes the input to one of two outputs by a condition.", "Logic", "if"};
}

std::vector<PortDescriptor> IfNode::Inputs() const { return {DecisionSupport::JsonPort("in", true)}; }

std::vector<PortDescriptor> IfNode::Outputs() const {
  return {DecisionSupport::JsonPort("true", true), DecisionSupport::JsonPort("false", true)};
}

std::vector<ParameterDescriptor> IfNode::Parameters() const { return DecisionSupport::ConditionParameters(); }

std::vector<std::string> IfNode::RoutingOutputs() const { return {"true", "false"}; }

NodeResult IfNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const Value payload = input.Payload("in");
  const std::optional<bool> holds = DecisionSupport::Evaluate(input.Parameters, PayloadText(payload));
  // An empty optional means the operator was unknown, while a held `false` is a valid verdict that
  // Route sends on.
  if (!holds) return DecisionSupport::UnknownOperator(input.Parameters);
  return DecisionSupport::Route(payload, *holds);
}

}  // namespace quorb
