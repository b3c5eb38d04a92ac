// The process.start and process.kill nodes.
#include "nodes/scopes/ProcessScopeNodes.h"

#include "core/abstractions/ScopeOp.h"
#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/ProcessNodeParameters.h"

#include <utility>

namespace quorb {
namespace {

// Implements a pair of nodes that open and close a process scope. The start node validates its
// parameters, has the host create a suspended process and returns the handle inside a
// ScopeOp::Open; the kill node returns a ScopeOp::Close with a scope id. Neither one resumes or
// stops the process itself: they only describe the scope change in their result. The trimmed scope
// id is the sole link between the two, and both also send it to their output.
std::vector<PortDescriptor> TriggerInput() { return {PortDescriptor{"in", PortKind::Text, true, 1, false, 0}}; }
// The final 1 is MinBurst, where the trigger input has 0; it agrees with the single message both
// nodes emit on success.
std::vector<PortDescriptor> ScopeOutput() { return {PortDescriptor{"out", PortKind::Text, true, 1, false, 1}}; }

// Trimming turns a value of only blanks into an empty text, so the callers' empty checks reject it
// like a missing one. The result is an owned string, made before any temporary it was read from
// goes away.
std::string TrimmedParameter(const ParameterMap& parameters, std::string_view name, std::string_view fallback) {
  return std::string(Trim(NodeParameters::Get(parameters, name, fallback)));
}

}  // namespace

ProcessStartNode::ProcessStartNode(std::shared_ptr<IProcessHost> host, std::shared_ptr<IExecutableResolver> resolver)
    : host_(std::move(host)), resolver_(std::move(resolver)) {}

NodeDescriptor ProcessStartNode::Descriptor() const {
  return NodeDescriptor{"process.start", "Start Process (scope)",
                        "Starts a long-lived process whose teardown is guaranteed by the paired process.kill node.",
                        "Scopes", "process-start"};
}

std::vector<PortDescriptor> ProcessStartNode::Inputs() const { return TriggerInput(); }
std::vector<PortDescriptor> ProcessStartNode::Outputs() const { return ScopeOutput(); }

std::vector<ParameterDescriptor> ProcessStartNode::Parameters() const {
  // The three killStrategy choices and the defaults "graceful" and "5" are repeated in
  // ExecuteAsync, so a change here must be made there too.
  return {
      NodeParameters::Text("scopeId", true, std::nullopt, "Scope id", ParameterEditor::Auto),
      NodeParameters::Text("command", true, std::nullopt, "Command", ParameterEditor::Multiline),
      NodeParameters::Text("args", false, "", "Arguments (one token per line)", ParameterEditor::Multiline),
      NodeParameters::Text("workingDirectory", false, std::nullopt, "Working directory", ParameterEditor::Path),
      NodeParameters::Text("killStrategy", false, "graceful", "Kill strategy", ParameterEditor::Choice, std::nullopt,
                           std::vector<std::string>{"graceful", "force", "terminate-only"}),
      NodeParameters::Text("graceSeconds", false, "5", "Grace (s)", ParameterEditor::Number),
      NodeParameters::Text("label", false, "", "Label", ParameterEditor::Auto),
  };
}

std::vector<std::string> ProcessStartNode::SplitNonBlankLines(std::string_view text) {
  return EnvironmentOverlay::SplitNonBlankLines(text);
}

// All parameter checks come before the host is called, so a rejected parameter never leaves a
// process behind. Bad parameters give failed results, not exceptions, and the first one found
// decides the message.
NodeResult ProcessStartNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const ParameterMap& parameters = input.Parameters;
  const std::string scopeId = TrimmedParameter(parameters, "scopeId", "");
  if (scopeId.empty()) {
    return NodeResult::Failure("scopeId is required");
  }
  const std::string command = TrimmedParameter(parameters, "command", "");
  if (command.empty()) {
    return NodeResult::Failure("command is required");
  }
  const std::string killStrategy = TrimmedParameter(parameters, "killStrategy", "graceful");
  if (killStrategy != "graceful" && killStrategy != "force" && killStrategy != "terminate-only") {
    return NodeResult::Failure("killStrategy must be 'graceful', 'force', or 'terminate-only', got '" + killStrategy +
                               "'");
  }
  // The text is kept as given so that the message can quote it. "0" is accepted, while "-1" parses
  // but is refused by the range test.
  const std::string graceText = NodeParameters::Get(parameters, "graceSeconds", "5");
  const std::optional<std::int32_t> graceSeconds = TryParseInt32(graceText);
  if (!graceSeconds || *graceSeconds < 0) {
    return NodeResult::Failure("graceSeconds must be a non-negative integer, got '" + graceText + "'");
  }
  // An absent parameter is passed as nullopt and a present one as its text, even if empty, so
  // WorkingDirectory can tell the two apart.
  const auto it = parameters.find("workingDirectory");
  const auto workingDirectory = ProcessNodeParameters::WorkingDirectory(
      it == parameters.end() ? std::nullopt : std::optional<std::string>(it->second));
  if (!workingDirectory.Ok) {
    return NodeResult::Failure(workingDirectory.Error);
  }
  const std::string label = NodeParameters::Get(parameters, "label", "");

  ProcessRequest request;
  // The host receives the resolver's answer, not the raw command; with
  // PassThroughExecutableResolver the two are equal.
  request.FileName = resolver_->Resolve(command);
  // Each non-blank line becomes one argument, so no shell-style quoting is handled here.
  request.Arguments = SplitNonBlankLines(NodeParameters::Get(parameters, "args", ""));
  request.WorkingDirectory = workingDirectory.Value;
  request.TimeoutMilliseconds = 0;
  request.MaxCaptureBytes = 0;
  request.StripCredentialEnvironment = true;

  std::shared_ptr<IProcessHandle> handle;
  try {
    handle = host_->StartSuspended(request);
  } catch (const ProcessStartException& e) {
    return NodeResult::Failure("could not start process: " + e.FileName());
  }
  // The handle moves into the scope operation, so this method keeps no reference to the process.
  // The strategy and grace period travel with it, for use at teardown.
  auto open = std::make_shared<ScopeOp::Open>(ScopeMarker{scopeId, 0, label}, std::move(handle), killStrategy,
                                              *graceSeconds);
  return NodeResult{NodeStatus::Success, NodeResult::One("out", Value(scopeId)), std::nullopt, std::move(open),
                    std::nullopt};
}

NodeDescriptor ProcessKillNode::Descriptor() const {
  return NodeDescriptor{
      "process.kill", "End Process (scope)",
      "Closes the scope opened by the paired process.start, guaranteeing teardown of the started process.", "Scopes",
      "process-kill"};
}

std::vector<PortDescriptor> ProcessKillNode::Inputs() const { return TriggerInput(); }
std::vector<PortDescriptor> ProcessKillNode::Outputs() const { return ScopeOutput(); }

std::vector<ParameterDescriptor> ProcessKillNode::Parameters() const {
  return {NodeParameters::Text("closesScope", true, std::nullopt, "Closes scope id", ParameterEditor::Auto)};
}

// Does not check that a matching scope is open. Since both nodes trim, " web " here pairs with
// "web" in process.start.
NodeResult ProcessKillNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const std::string scopeId = TrimmedParameter(input.Parameters, "closesScope", "");
  if (scopeId.empty()) {
    return NodeResult::Failure("closesScope is required");
  }
  return NodeResult{NodeStatus::Success, NodeResult::One("out", Value(scopeId)), std::nullopt,
                    std::make_shared<ScopeOp::Close>(scopeId), std::nullopt};
}

}  // namespace quorb
