// The logic.assert node type.
#include "nodes/control/AssertNode.h"

#include "core/builtins/ParameterText.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/PayloadText.h"
#include "nodes/control/DecisionSupport.h"

namespace quorb {

// Tests a condition on the input and either forwards the payload or ends in a failure.
// ExecuteAsync checks the sense, takes the payload's text form and lets DecisionSupport evaluate
// the operator; the sense then decides which answer counts as failure, and BuildMessage words it.
// No state is kept between activations.
std::string AssertNode::BuildMessage(const ParameterMap& parameters, std::string_view sense,
                                     const std::optional<std::string>& valueText) {
  std::string text(ParameterOr(parameters, "message", ""));
  if (IsBlank(text)) {
    const std::string_view compareTo = ParameterOr(parameters, "compareTo", "");
    // With sense failWhen, operator equals and compareTo x, this builds "assertion failed:
    // failWhen equals 'x'".
    text = "assertion failed: " + std::string(sense) + " " + std::string(ParameterOr(parameters, "operator", ""));
    if (!compareTo.empty()) text += " '" + std::string(compareTo) + "'";
  }
  // The replacement runs on the default text too, so a "{value}" inside compareTo is also filled
  // in.
  return ReplaceAll(std::move(text), "{value}", valueText ? std::string_view(*valueText) : std::string_view());
}

NodeDescriptor AssertNode::Descriptor() const {
  return {kTypeId, "Assert", "Fails the run when a condition on the input holds (or does not).", "Logic", "if"};
}

std::vector<PortDescriptor> AssertNode::Inputs() const { return {DecisionSupport::JsonPort("in", true)}; }

std::vector<PortDescriptor> AssertNode::Outputs() const { return {DecisionSupport::JsonPort("out", true)}; }

std::vector<ParameterDescriptor> AssertNode::Parameters() const {
  std::vector<ParameterDescriptor> parameters = DecisionSupport::ConditionParameters();
  parameters.push_back(ParameterDescriptor{.Name = "sense",
                                           .Default = "failWhen",
                                           .Label = "Sense",
                                           .Editor = ParameterEditor::Choice,
                                           .Choices = std::vector<std::string>{"failWhen", "requireThat"}});
  parameters.push_back(ParameterDescriptor{.Name = "message",
                                           .Default = "",
                                           .Label = "Failure message",
                                           .Description = "Used as the run-failure reason. {value} is replaced with the input.",
                                           .Editor = ParameterEditor::Multiline});
  return parameters;
}

NodeResult AssertNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const std::string_view sense = ParameterOr(input.Parameters, "sense", "failWhen");
  const Value payload = input.Payload("in");
  // Checked before the condition, so a bad sense is reported ahead of a bad operator, and the
  // comparison below can treat anything but failWhen as requireThat.
  if (sense != "failWhen" && sense != "requireThat") {
    return NodeResult::Failure("sense must be failWhen or requireThat, got '" + std::string(sense) + "'.");
  }
  const std::optional<std::string> valueText = PayloadText(payload);
  const std::optional<bool> holds = DecisionSupport::Evaluate(input.Parameters, valueText);
  if (!holds) return DecisionSupport::UnknownOperator(input.Parameters);
  // Fails when both sides agree: true with failWhen, or false with requireThat (false == false).
  if (*holds == (sense == "failWhen")) return NodeResult::Failure(BuildMessage(input.Parameters, sense, valueText));
  NodeResult result;
  // The original payload goes on, not the text form used for the test.
  result.Outputs = NodeResult::One("out", payload);
  return result;
}

}  // namespace quorb
