// The flow.run node.
#include "nodes/flow/FlowRunNode.h"

#include "core/abstractions/NodeDefinition.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/NodeOutputBridge.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/NodePaths.h"
#include "nodes/common/PayloadText.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"
#include "nodes/flow/InnerFlowPath.h"
#include "nodes/flow/InnerRunResult.h"

#include <filesystem>
#include <utility>

namespace quorb {
namespace {

// Starts a second quorb process on another flow file and turns what it prints into this node's
// outputs. ExecuteAsync reads and checks the parameters first, then asks SubflowDepth for
// permission to nest, and only then builds the process request and blocks on the runner. The
// variables SubflowDepth returns travel in the request's environment overlay, which is how the
// child learns its own depth. InnerRunResult then decides between success, warning and failure.
// The environment and the executable path come in as functions, so a caller can replace both.
constexpr std::string_view kLabel = "subflow";

// Asks Linux for the target of the /proc/self/exe link. The error_code overload keeps a failed
// read from throwing; it becomes an empty optional, and ResolveExecutable then falls back to the
// plain name.
std::optional<std::string> RunningExecutable() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  return executable.string();
}

}  // namespace

// Calling an empty std::function throws std::bad_function_call, so both are given a working
// default here and the other methods can call them without a check.
FlowRunNode::FlowRunNode(std::shared_ptr<IProcessRunner> runner, EnvironmentLookup environment,
                         ExecutablePathProvider ownExecutable)
    : runner_(std::move(runner)),
      environment_(environment ? std::move(environment) : EnvironmentLookup(&SubflowDepth::ProcessEnvironment)),
      ownExecutable_(ownExecutable ? std::move(ownExecutable) : ExecutablePathProvider(&RunningExecutable)) {}

NodeDescriptor FlowRunNode::Descriptor() const {
  return NodeDescriptor{
      "flow.run", "Run Subflow",
      "Runs an entire .quorbflow as a separate host quorb process (no container) and parses the inner run's JSON "
      "result.",
      "Subflows", "subflow"};
}

std::vector<PortDescriptor> FlowRunNode::Inputs() const {
  return {PortDescriptor{"in", PortKind::Text, false, 1, false, 0}};
}

std::vector<PortDescriptor> FlowRunNode::Outputs() const { return InnerRunResult::OutputPorts(); }

std::vector<ParameterDescriptor> FlowRunNode::Parameters() const {
  return {
      NodeParameters::FlowReference(
          NodeParameters::Text("flow", true, std::nullopt, "Inner flow", ParameterEditor::Path)),
      NodeParameters::Text("quorbPath", false, "", "quorb executable (blank = auto)", ParameterEditor::Path),
      NodeParameters::Text("workingDirectory", false, "", "Working directory", ParameterEditor::Path),
      NodeParameters::Text("timeoutSeconds", false, "0", "Timeout (s, 0 = none)", ParameterEditor::Number),
      NodeParameters::Text("failOnNonZeroExit", false, "true", "Fail on non-zero exit", ParameterEditor::Bool),
      NodeParameters::Text("maxDepth", false, "3", "Max subflow depth", ParameterEditor::Number),
  };
}

// A named entry to the shared parser, so the error wording stays the same as for other nodes'
// parameters.
FlowRunNode::IntReading FlowRunNode::TryParseNonNegativeInt(const std::optional<std::string>& raw,
                                                            std::string_view name) {
  return NodeParameters::NonNegativeInt(raw, name);
}

FlowRunNode::IntReading FlowRunNode::TryParsePositiveInt(const std::optional<std::string>& raw,
                                                         std::string_view name) {
  return NodeParameters::PositiveInt(raw, name);
}

// Tries three sources in order. With a blank `quorbPath`, an own path of "/opt/bin/Quorb" is
// returned whole because its file name matches, while "/opt/bin/tests" does not match and gives
// "quorb". Without the name check, a program that merely hosts this code would be started with
// arguments meant for quorb.
std::string FlowRunNode::ResolveExecutable(const std::optional<std::string>& quorbPath) const {
  const std::string_view configured = quorbPath ? Trim(*quorbPath) : std::string_view();
  if (!configured.empty()) return std::string(configured);
  if (const std::optional<std::string> own = ownExecutable_()) {
    const std::string name = std::filesystem::path(*own).filename().string();
    if (EqualsIgnoringAsciiCase(name, "quorb") || EqualsIgnoringAsciiCase(name, "quorb.exe")) return *own;
  }
  return "quorb";
}

NodeResult FlowRunNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;

  const auto flowPath = InnerFlowPath::Read(parameters);
  if (!flowPath.Ok) return NodeResult::Failure(flowPath.Error);

  const std::string workingDirectoryText(Trim(NodeParameters::Get(parameters, "workingDirectory", "")));
  // Text that cannot be made a path is caught here to give it its own message. Blank text skips
  // the test and goes on to the shared reader.
  if (!workingDirectoryText.empty() && !NodePaths::TryFullPath(workingDirectoryText)) {
    return NodeResult::Failure("invalid working directory: " + workingDirectoryText);
  }
  const auto workingDirectory = ProcessNodeParameters::WorkingDirectory(workingDirectoryText);
  if (!workingDirectory.Ok) return NodeResult::Failure(workingDirectory.Error);

  const auto limits = ProcessNodeParameters::ReadLimits(parameters);
  if (!limits.Ok) return NodeResult::Failure(limits.Error);
  // An absent parameter reads as "3". Zero is refused as a malformed parameter here, before it
  // could act as a cap that lets nothing start.
  const IntReading maxDepth = TryParsePositiveInt(NodeParameters::Get(parameters, "maxDepth", "3"), "maxDepth");
  if (!maxDepth.Ok) return NodeResult::Failure(maxDepth.Error);

  // Refused before anything starts, so runaway nesting never reaches another process.
  auto nesting = SubflowDepth::TryEnter("flow", maxDepth.Value, environment_);
  if (!nesting.Ok) return NodeResult::Failure(nesting.Error);

  ProcessRequest request;
  request.FileName = ResolveExecutable(NodeParameters::Find(parameters, "quorbPath"));
  // The flow path is already absolute, so it still names the same file when the child starts in
  // another working directory. Each element is one argument, so spaces in the path need no
  // quoting.
  request.Arguments = {"run", flowPath.Value, "--output-format", "json"};
  request.WorkingDirectory = workingDirectory.Value;
  request.EnvironmentOverlay = std::move(nesting.Value);
  // Always given, even empty: the inner runner reads its standard input to the end and must not wait on ours.
  request.StandardInput = PayloadText(input.Payload("in")).value_or("");
  request.TimeoutMilliseconds = limits.Value.TimeoutSeconds * 1000;
  request.MaxCaptureBytes = ProcessCapture::kMaxCaptureBytes;
  // The inner run resolves the same credentials as this one.
  request.StripCredentialEnvironment = false;
  request.OnOutputLine = NodeOutputBridge::ForProcess(input.Output);

  ProcessResult run;
  try {
    // The request is passed without a move because the handler below still needs its FileName for
    // the message. Cancellation is not caught here and goes on to the caller.
    run = runner_->RunAsync(request, std::move(cancellation));
  } catch (const ProcessStartException&) {
    return NodeResult::Failure("quorb not found (tried '" + request.FileName + "')");
  }
  // The empty set means no exit code is put down to a runtime of its own, as there is no container
  // between this node and the inner run. Every exit code is therefore judged together with the
  // JSON output.
  return InnerRunResult::Parse(run, limits.Value.FailOnNonZeroExit, {}, kLabel, kLabel, limits.Value.TimeoutSeconds);
}

}  // namespace quorb
