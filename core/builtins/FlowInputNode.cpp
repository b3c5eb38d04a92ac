// The flow-input node type.
#include "core/builtins/FlowInputNode.h"

#include "core/abstractions/FlowPortVariable.h"
#include "core/builtins/ParameterText.h"
#include "core/common/Error.h"

#include <set>

namespace quorb {

// Turns the text of the `artifacts` parameter into the typed output ports through which a flow
// receives its starting values. The node has no inputs, and its body throws because the values are
// seeded from outside. Both the default outputs and those of a configured node come from
// ResolveOutputs, so they follow the same parsing rules.
NodeDescriptor FlowInputNode::Descriptor() const {
  return {kTypeId, "Flow Input", "Declares named, typed flow variables; seeded by the invocation.", "Input", "input"};
}

std::vector<PortDescriptor> FlowInputNode::Inputs() const { return {}; }

std::vector<PortDescriptor> FlowInputNode::Outputs() const {
  // This text must stay equal to the default in Parameters, or the prototype would show other
  // ports than a freshly placed node.
  return ResolveOutputs(ParameterMap{{"artifacts", "request"}});
}

std::vector<ParameterDescriptor> FlowInputNode::Parameters() const {
  return {ParameterDescriptor{.Name = "artifacts",
                              .Default = "request",
                              .Label = "Variables",
                              .Description = "Named values exposed as individual output ports.",
                              .Editor = ParameterEditor::VariableList}};
}

std::vector<PortDescriptor> FlowInputNode::ResolveOutputs(const ParameterMap& parameters) const {
  std::vector<PortDescriptor> outputs;
  std::set<std::string, std::less<>> names;
  for (std::string_view line : Lines(ParameterOr(parameters, "artifacts", ""))) {
    std::optional<FlowPortVariable> variable;
    // Parsing comes first, since `variable` may be dereferenced only after it succeeds. The set
    // only detects repeats; the vector keeps declaration order, so names b, a, b give ports b, a.
    if (!FlowPortVariable::TryParse(line, variable) || !names.insert(variable->Name).second) continue;
    outputs.push_back(PortDescriptor{.Name = variable->Name,
                                     .Kind = variable->Kind,
                                     .Required = variable->Required,
                                     .MaxBurst = 1,
                                     .AcceptsBackEdge = false,
                                     .MinBurst = 1});
  }
  return outputs;
}

NodeResult FlowInputNode::ExecuteAsync(const NodeExecutionInput&, std::stop_token) {
  throw InvalidOperationError("flow.input is invocation-seeded and never executes.");
}

}  // namespace quorb
