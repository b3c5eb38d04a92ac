// The merge node type.
#include "core/builtins/MergeNode.h"

#include "core/abstractions/Value.h"
#include "core/builtins/ParameterText.h"

namespace quorb {
namespace {

// Joins several branches into one output, in a mode chosen by two text parameters.
// ResolveMergeMode turns them into one of three modes, ResolveInputs derives the ports, and
// ActivationFor derives when the node fires; all three read the same parameters, so ports and
// firing rule agree. The body assembles the list for the blocking join.
PortDescriptor JsonPort(std::string name) {
  return PortDescriptor{.Name = std::move(name),
                        .Kind = PortKind::Json,
                        .Required = true,
                        .MaxBurst = 1,
                        .AcceptsBackEdge = false,
                        .MinBurst = 0};
}

// Mode and ports both rely on this one test, so a gathering node cannot end up with numbered
// branch inputs. The match is exact and case-sensitive.
bool GatherByParts(const ParameterMap& parameters) { return ParameterOr(parameters, "gatherBy", "ports") == "parts"; }

}  // namespace

MergeMode MergeNode::ResolveMergeMode(const ParameterMap& parameters) {
  // Gathering is tested first because it overrides `policy`: "parts" together with "nonBlocking"
  // still gathers.
  if (GatherByParts(parameters)) return MergeMode::GatherByParts;
  if (ParameterOr(parameters, "policy", "blocking") == "nonBlocking") return MergeMode::NonBlocking;
  return MergeMode::BlockingJoin;
}

std::int32_t MergeNode::InputCount(const ParameterMap& parameters) {
  // The lower bound is 2, as a join of fewer branches joins nothing: a count of 1 gives 2, and 100
  // gives 64.
  return ClampedCount(parameters, "inputCount", 2, 2, 64);
}

NodeDescriptor MergeNode::Descriptor() const {
  return {kTypeId, "Merge", "Joins branches: blocking ordered list, non-blocking forward, or gather scattered parts.",
          "Logic", "merge"};
}

std::vector<PortDescriptor> MergeNode::Inputs() const {
  // These values repeat the defaults in Parameters and must be kept in step with them.
  return ResolveInputs(ParameterMap{{"inputCount", "2"}, {"policy", "blocking"}, {"gatherBy", "ports"}});
}

std::vector<PortDescriptor> MergeNode::Outputs() const { return {JsonPort("out")}; }

std::vector<ParameterDescriptor> MergeNode::Parameters() const {
  // The count and the policy have no effect when gathering by parts, so this one rule shows them
  // only for "ports".
  const VisibilityRule byPorts{"gatherBy", {"ports"}};
  return {
      ParameterDescriptor{.Name = "inputCount",
                          .Default = "2",
                          .Label = "Inputs",
                          .Editor = ParameterEditor::PortList,
                          .VisibleWhen = byPorts},
      ParameterDescriptor{.Name = "policy",
                          .Default = "blocking",
                          .Label = "Policy",
                          .Editor = ParameterEditor::Choice,
                          .Choices = std::vector<std::string>{"blocking", "nonBlocking"},
                          .VisibleWhen = byPorts},
      ParameterDescriptor{.Name = "gatherBy",
                          .Default = "ports",
                          .Label = "Gather by",
                          .Editor = ParameterEditor::Choice,
                          .Choices = std::vector<std::string>{"ports", "parts"}},
  };
}

std::vector<PortDescriptor> MergeNode::ResolveInputs(const ParameterMap& parameters) const {
  // The scattered parts all arrive on a single port, so `inputCount` is not read here.
  if (GatherByParts(parameters)) return {JsonPort("in1")};
  std::vector<PortDescriptor> inputs;
  const std::int32_t count = InputCount(parameters);
  for (std::int32_t i = 1; i <= count; ++i) inputs.push_back(JsonPort("in" + std::to_string(i)));
  return inputs;
}

ActivationPolicy MergeNode::ActivationFor(const std::vector<PortDescriptor>& inputs,
                                          const ParameterMap& parameters) const {
  ActivationPolicy policy;
  // Non-blocking and gathering must react to each arrival, so both share AnyOf. A policy of
  // "nonblocking", with a small b, resolves to the blocking join and therefore waits for all
  // ports.
  policy.Kind = ResolveMergeMode(parameters) == MergeMode::BlockingJoin ? ActivationKind::AllOf : ActivationKind::AnyOf;
  for (const PortDescriptor& port : inputs) policy.Ports.push_back(port.Name);
  return policy;
}

NodeResult MergeNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  ValueList payloads;
  // List positions follow port numbers: with three inputs and no message on in2, the list still
  // has three entries and in3 stays at index 2.
  for (const PortDescriptor& port : ResolveInputs(input.Parameters)) payloads.push_back(input.Payload(port.Name));
  NodeResult result;
  result.Outputs = NodeResult::One("out", Value(std::move(payloads)));
  return result;
}

}  // namespace quorb
