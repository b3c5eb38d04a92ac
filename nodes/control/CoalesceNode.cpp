// The logic.coalesce node type.
#include "nodes/control/CoalesceNode.h"

#include "core/builtins/ParameterText.h"
#include "core/common/UnicodeText.h"
#include "nodes/control/DecisionSupport.h"

namespace quorb {

// Picks one payload from a variable number of numbered inputs, preferring the lowest-numbered one
// that is not empty. InputCount sets both the ports that ResolveInputs declares and the range that
// ExecuteAsync scans, so the two agree for the same parameters. ActivationFor asks for activation
// on any port, which is why the scan has to cope with inputs that have no message.
std::int32_t CoalesceNode::InputCount(const ParameterMap& parameters) {
  return ClampedCount(parameters, "inputCount", 2, 2, 64);
}

bool CoalesceNode::IsEmpty(const Value& payload) {
  if (payload.IsAbsent()) return true;
  return payload.Kind() == ValueKind::Text && IsBlank(payload.AsText());
}

NodeDescriptor CoalesceNode::Descriptor() const {
  return {kTypeId, "Coalesce",
          "Forwards the first arriving input (lowest-index non-empty) \xE2\x80\x94 primary-or-fallback for "
          "mutually-exclusive branches.",
          "Logic", "merge"};
}

// No node parameters are available here, so the default count is spelled out.
std::vector<PortDescriptor> CoalesceNode::Inputs() const { return ResolveInputs(ParameterMap{{"inputCount", "2"}}); }

std::vector<PortDescriptor> CoalesceNode::Outputs() const { return {DecisionSupport::JsonPort("out", true)}; }

std::vector<ParameterDescriptor> CoalesceNode::Parameters() const {
  return {ParameterDescriptor{
      .Name = "inputCount", .Default = "2", .Label = "Inputs", .Editor = ParameterEditor::PortList}};
}

std::vector<PortDescriptor> CoalesceNode::ResolveInputs(const ParameterMap& parameters) const {
  std::vector<PortDescriptor> inputs;
  const std::int32_t count = InputCount(parameters);
  // Numbering starts at 1, and ExecuteAsync builds the same names for its lookup; change both
  // together.
  for (std::int32_t i = 1; i <= count; ++i) inputs.push_back(DecisionSupport::JsonPort("in" + std::to_string(i), false));
  return inputs;
}

ActivationPolicy CoalesceNode::ActivationFor(const std::vector<PortDescriptor>& inputs, const ParameterMap&) const {
  ActivationPolicy policy;
  policy.Kind = ActivationKind::AnyOf;
  for (const PortDescriptor& port : inputs) policy.Ports.push_back(port.Name);
  return policy;
}

NodeResult CoalesceNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const Message* first = nullptr;
  const std::int32_t count = InputCount(input.Parameters);
  for (std::int32_t i = 1; i <= count; ++i) {
    const auto found = input.Inputs.find("in" + std::to_string(i));
    if (found == input.Inputs.end()) continue;
    // Remembers the first arrival as a fallback. With in1 blank, in2 missing and in3 "x", first
    // points to in1 and then moves to in3; without in3, the blank in1 is forwarded.
    if (first == nullptr) first = &found->second;
    if (!IsEmpty(found->second.Payload)) {
      first = &found->second;
      break;
    }
  }
  if (first == nullptr) return NodeResult::Empty();
  NodeResult result;
  result.Outputs = NodeResult::One("out", first->Payload);
  return result;
}

}  // namespace quorb
