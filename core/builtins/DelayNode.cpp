// The delay node type.
#include "core/builtins/DelayNode.h"

namespace quorb {
namespace {

// Describes a node with one Json input, one Json output and a duration parameter, and leaves the
// waiting to the engine. The timer record ties the parts together by naming the parameter to read
// and the port to emit on.
PortDescriptor JsonPort(std::string name) {
  return PortDescriptor{.Name = std::move(name),
                        .Kind = PortKind::Json,
                        .Required = true,
                        .MaxBurst = 1,
                        .AcceptsBackEdge = false,
                        .MinBurst = 0};
}

}  // namespace

NodeDescriptor DelayNode::Descriptor() const {
  return {kTypeId, "Delay", "Holds a message for a duration, then passes it on.", "Triggers", "delay"};
}

std::vector<PortDescriptor> DelayNode::Inputs() const { return {JsonPort("in")}; }

std::vector<PortDescriptor> DelayNode::Outputs() const { return {JsonPort("out")}; }

std::vector<ParameterDescriptor> DelayNode::Parameters() const {
  return {
      ParameterDescriptor{.Name = "duration", .Default = "1s", .Label = "Duration", .Editor = ParameterEditor::Text}};
}

// Both texts must match the parameter name in Parameters and the port name in Outputs; renaming
// one there without changing it here breaks the link.
std::optional<TimerSpec> DelayNode::Timer() const { return TimerSpec{"duration", "out"}; }

NodeResult DelayNode::ExecuteAsync(const NodeExecutionInput&, std::stop_token) { return NodeResult::Empty(); }

}  // namespace quorb
