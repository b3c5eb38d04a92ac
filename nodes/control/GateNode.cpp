// The control.gate node type.
#include "nodes/control/GateNode.h"

#include "nodes/common/PayloadText.h"
#include "nodes/control/DecisionSupport.h"

namespace quorb {

// Decides on one input and forwards another: the text of `predicate` is tested by the shared
// condition, and the payload of `in` then leaves on the chosen output. Both steps go through
// DecisionSupport, so the names declared as outputs and routing outputs have to stay the two that
// Route fills.
NodeDescriptor GateNode::Descriptor() const {
  return {kTypeId, "Gate", "Routes a payload to one of two outputs by a condition on a separate predicate input.",
          "Logic", "gate"};
}

std::vector<PortDescriptor> GateNode::Inputs() const {
  return {DecisionSupport::JsonPort("in", true), DecisionSupport::JsonPort("predicate", true)};
}

std::vector<PortDescriptor> GateNode::Outputs() const {
  return {DecisionSupport::JsonPort("true", true), DecisionSupport::JsonPort("false", true)};
}

std::vector<ParameterDescriptor> GateNode::Parameters() const { return DecisionSupport::ConditionParameters(); }

std::vector<std::string> GateNode::RoutingOutputs() const { return {"true", "false"}; }

NodeResult GateNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  // Both inputs are required before the condition is evaluated, so a missing predicate fails the
  // node instead of picking a branch.
  if (!input.Inputs.contains("in") || !input.Inputs.contains("predicate")) {
    return NodeResult::Failure("control.gate requires both 'in' and 'predicate' to be connected.");
  }
  const std::optional<bool> holds = DecisionSupport::Evaluate(input.Parameters, PayloadText(input.Payload("predicate")));
  // This asks whether there is a verdict, not whether it is true; a condition that is false still
  // goes on to Route.
  if (!holds) return DecisionSupport::UnknownOperator(input.Parameters);
  return DecisionSupport::Route(input.Payload("in"), *holds);
}

}  // namespace quorb
