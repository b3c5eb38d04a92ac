// The condition parameters and routing of the deciding nodes.
#include "nodes/control/DecisionSupport.h"

#include "core/builtins/ParameterText.h"
#include "nodes/control/ConditionOperators.h"

namespace quorb {

// Gives deciding nodes a common port shape, common condition parameters and a common way to
// evaluate and route. Evaluate reads the parameters that ConditionParameters declares and hands
// them to ConditionOperators; an empty result means the operator is unknown, which UnknownOperator
// turns into a failure. A known answer can go to Route.
PortDescriptor DecisionSupport::JsonPort(std::string name, bool required) {
  return PortDescriptor{.Name = std::move(name),
                        .Kind = PortKind::Json,
                        .Required = required,
                        .MaxBurst = 1,
                        .AcceptsBackEdge = false,
                        .MinBurst = 0};
}

std::vector<ParameterDescriptor> DecisionSupport::ConditionParameters() {
  return {
      ParameterDescriptor{.Name = "operator",
                          .Default = "isNotEmpty",
                          .Label = "Condition",
                          .Editor = ParameterEditor::Choice,
                          .Choices = ConditionOperators::Choices()},
      ParameterDescriptor{.Name = "compareTo",
                          .Default = "",
                          .Label = "Compare to",
                          .Editor = ParameterEditor::Auto,
                          .VisibleWhen = VisibilityRule{"operator", {"equals", "notEquals", "contains"}}},
  };
}

std::optional<bool> DecisionSupport::Evaluate(const ParameterMap& parameters,
                                              const std::optional<std::string>& value) {
  // A missing operator is read as an empty name and gives no answer; the declared default
  // isNotEmpty is not applied here.
  return ConditionOperators::Evaluate(ParameterOr(parameters, "operator", ""), value,
                                      ParameterOr(parameters, "compareTo", ""));
}

NodeResult DecisionSupport::UnknownOperator(const ParameterMap& parameters) {
  return NodeResult::Failure("unknown operator '" + std::string(ParameterOr(parameters, "operator", "")) + "'.");
}

NodeResult DecisionSupport::Route(const Value& payload, bool holds) {
  NodeResult result;
  // When holds is true, "true" gets one message with the payload and "false" gets an empty list;
  // when it is false, the two swap.
  result.Outputs.emplace(holds ? "true" : "false", std::vector<Message>{Message{payload, MessageMetadata::Empty()}});
  // The port not taken is still listed, with no messages, so both names are present in Outputs.
  result.Outputs.emplace(holds ? "false" : "true", std::vector<Message>{});
  return result;
}

}  // namespace quorb
