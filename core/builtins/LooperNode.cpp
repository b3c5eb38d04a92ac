// The loop node type.
#include "core/builtins/LooperNode.h"

namespace quorb {
namespace {

// Declares the ports, the iteration parameter and the activation rule of a bounded loop, while the
// iterating itself is left to the engine. A message enters on `in`, goes out to the body on
// `loop`, returns on `feedback`, and leaves on `done`.
PortDescriptor JsonPort(std::string name, bool required, bool acceptsBackEdge) {
  return PortDescriptor{.Name = std::move(name),
                        .Kind = PortKind::Json,
                        .Required = required,
                        .MaxBurst = 1,
                        .AcceptsBackEdge = acceptsBackEdge,
                        .MinBurst = 0};
}

}  // namespace

NodeDescriptor LooperNode::Descriptor() const {
  return {kTypeId, "Loop", "Repeats the body N times (bounded loop).", "Logic", "loop"};
}

std::vector<PortDescriptor> LooperNode::Inputs() const {
  // Only `feedback` and `break` may close a cycle in the graph, and only `break` may stay
  // unconnected.
  return {JsonPort("in", true, false), JsonPort("feedback", true, true), JsonPort("break", false, true)};
}

std::vector<PortDescriptor> LooperNode::Outputs() const {
  return {JsonPort("loop", true, false), JsonPort("done", true, false)};
}

std::vector<ParameterDescriptor> LooperNode::Parameters() const {
  return {ParameterDescriptor{.Name = "n", .Default = "10", .Label = "Iterations", .Editor = ParameterEditor::Number}};
}

ActivationPolicy LooperNode::ActivationFor(const std::vector<PortDescriptor>&, const ParameterMap&) const {
  ActivationPolicy policy;
  // Waiting for all inputs would deadlock: `feedback` can deliver only after `in` has already
  // started a pass.
  policy.Kind = ActivationKind::AnyOf;
  policy.Ports = {"in", "feedback", "break"};
  return policy;
}

NodeResult LooperNode::ExecuteAsync(const NodeExecutionInput&, std::stop_token) { return NodeResult::Empty(); }

}  // namespace quorb
