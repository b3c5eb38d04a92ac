// The flow-result node type.
#include "core/builtins/FlowResultNode.h"

#include "core/abstractions/FlowPortVariable.h"
#include "core/abstractions/Value.h"
#include "core/builtins/ParameterText.h"

#include <set>

namespace quorb {
namespace {

// Gathers the values arriving at a flow's end into one message on `result`. Two parameters steer
// it: `policy` decides whether every input or just one must deliver, and `shape` decides both how
// the inputs are declared and whether the payloads become a map or a list. ResolveInputs is the
// shared source of port names and order, used for the default ports and again when the body runs,
// so both sides must see the same parameters.
PortDescriptor ResultInput(std::string name, PortKind kind) {
  return PortDescriptor{
      .Name = std::move(name), .Kind = kind, .Required = true, .MaxBurst = 1, .AcceptsBackEdge = false, .MinBurst = 0};
}

}  // namespace

std::string_view FlowResultNode::Policy(const ParameterMap& parameters) {
  return ParameterOr(parameters, "policy", "all");
}

std::string_view FlowResultNode::Shape(const ParameterMap& parameters) {
  return ParameterOr(parameters, "shape", "object");
}

std::int32_t FlowResultNode::InputCount(const ParameterMap& parameters) {
  // The fallback of 1 is separate from the declared default of "2": a count of 0 gives 1, 100
  // gives 64, and unreadable text gives 1.
  return ClampedCount(parameters, "inputCount", 1, 1, 64);
}

NodeDescriptor FlowResultNode::Descriptor() const {
  return {kTypeId, "Flow Result", "Aggregates the flow's single official result.", "Output", "output"};
}

std::vector<PortDescriptor> FlowResultNode::Inputs() const {
  // These values mirror the defaults in Parameters and must change with them. The count plays no
  // part here, because the shape is "object".
  return ResolveInputs(ParameterMap{{"policy", "all"}, {"shape", "object"}, {"fields", "value"}, {"inputCount", "2"}});
}

std::vector<PortDescriptor> FlowResultNode::Outputs() const {
  return {PortDescriptor{.Name = "result",
                         .Kind = PortKind::Json,
                         .Required = true,
                         .MaxBurst = 1,
                         .AcceptsBackEdge = false,
                         .MinBurst = 1}};
}

std::vector<ParameterDescriptor> FlowResultNode::Parameters() const {
  return {
      ParameterDescriptor{.Name = "policy",
                          .Default = "all",
                          .Label = "Policy",
                          .Editor = ParameterEditor::Choice,
                          .Choices = std::vector<std::string>{"all", "any"}},
      ParameterDescriptor{.Name = "shape", .Default = "object", .Hidden = true},
      ParameterDescriptor{.Name = "fields",
                          .Default = "value",
                          .Label = "Parameters",
                          .Description = "Named values accepted through individual typed input ports.",
                          .Editor = ParameterEditor::VariableList,
                          .AllowOptional = false},
      ParameterDescriptor{.Name = "inputCount", .Default = "2", .Hidden = true},
  };
}

std::vector<PortDescriptor> FlowResultNode::ResolveInputs(const ParameterMap& parameters) const {
  std::vector<PortDescriptor> inputs;
  // Only the exact text "list" selects numbered ports. ExecuteAsync tests for "object" instead, so
  // any third text declares ports from `fields` yet yields a list.
  if (Shape(parameters) == "list") {
    const std::int32_t count = InputCount(parameters);
    // Port names count from 1, so a count of 3 gives in1, in2 and in3.
    for (std::int32_t i = 1; i <= count; ++i) inputs.push_back(ResultInput("in" + std::to_string(i), PortKind::Json));
    return inputs;
  }
  std::set<std::string, std::less<>> names;
  for (std::string_view line : Lines(ParameterOr(parameters, "fields", ""))) {
    std::optional<FlowPortVariable> variable;
    // An optional line is dropped before its name is recorded, so a later required line with the
    // same name still gets its port.
    if (!FlowPortVariable::TryParse(line, variable) || !variable->Required) continue;
    if (!names.insert(variable->Name).second) continue;
    inputs.push_back(ResultInput(variable->Name, variable->Kind));
  }
  return inputs;
}

ActivationPolicy FlowResultNode::ActivationFor(const std::vector<PortDescriptor>& inputs,
                                               const ParameterMap& parameters) const {
  std::vector<std::string> names;
  names.reserve(inputs.size());
  for (const PortDescriptor& port : inputs) names.push_back(port.Name);
  // Under "any" a missing input must not block activation, as the body then picks from what did
  // arrive. Moving the names is fine, since this path returns at once.
  if (Policy(parameters) == "any") return ActivationPolicy::AllOfOptional(std::move(names));
  ActivationPolicy policy;
  policy.Kind = ActivationKind::AllOf;
  policy.Ports = std::move(names);
  return policy;
}

NodeResult FlowResultNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  // Resolved afresh from the run's parameters instead of being stored, so the node holds no state
  // between runs.
  const std::vector<PortDescriptor> ports = ResolveInputs(input.Parameters);
  const bool asObject = Shape(input.Parameters) == "object";
  Value result;
  if (Policy(input.Parameters) == "any") {
    const PortDescriptor* first = nullptr;
    // The winner is the first port in declaration order, not the earliest message: with ports a
    // and b both filled, a is taken and b is ignored.
    for (const PortDescriptor& port : ports) {
      if (input.Inputs.contains(port.Name)) {
        first = &port;
        break;
      }
    }
    // Tolerating missing inputs means the body can run with none at all; that becomes a failed
    // result rather than an empty one.
    if (first == nullptr) return NodeResult::Failure("no result branch produced a value");
    if (asObject) {
      // The single value keeps its container, so a consumer reads a map or a list under either
      // policy.
      result = Value(ValueMap{{first->Name, input.Payload(first->Name)}});
    } else {
      result = Value(ValueList{input.Payload(first->Name)});
    }
  } else if (asObject) {
    ValueMap map;
    // Every declared port gets a key, even without a message, so the map's keys depend on the
    // parameters alone.
    for (const PortDescriptor& port : ports) map.Set(port.Name, input.Payload(port.Name));
    result = Value(std::move(map));
  } else {
    ValueList list;
    list.reserve(ports.size());
    // Position stands for the port here, so a port without a message still takes its slot and
    // later values do not shift.
    for (const PortDescriptor& port : ports) list.push_back(input.Payload(port.Name));
    result = Value(std::move(list));
  }
  NodeResult success;
  success.Outputs = NodeResult::One("result", std::move(result));
  return success;
}

}  // namespace quorb
