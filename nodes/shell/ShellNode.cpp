// The shell.run node.
#include "nodes/shell/ShellNode.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/PayloadText.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"

#include <utility>

namespace quorb {

// Starts one local program and reports what it printed and how it ended. Control runs straight
// through ExecuteAsync: the parameters are checked, a request is filled, CapturedProcess runs it,
// and the outcome becomes a failure, a success, or a success with a warning. A failed check
// returns before the request exists, so bad parameters start nothing. The node holds just its two
// shared services and keeps nothing from one run to the next.
ShellNode::ShellNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials)
    : runner_(std::move(runner)), credentials_(std::move(credentials)) {}

NodeDescriptor ShellNode::Descriptor() const {
  return NodeDescriptor{"shell.run", "Run Shell Command",
                        "Runs a local command (direct exec, no shell) and captures stdout, stderr, and exit code.",
                        "Shell", "shell"};
}

std::vector<PortDescriptor> ShellNode::Inputs() const {
  return {PortDescriptor{"stdin", PortKind::Text, false, 1, false, 0}};
}

std::vector<PortDescriptor> ShellNode::Outputs() const { return ProcessCapture::OutputPorts(); }

std::vector<ParameterDescriptor> ShellNode::Parameters() const {
  return {
      NodeParameters::Text("command", true, std::nullopt, "Command", ParameterEditor::Multiline),
      NodeParameters::Text("args", false, "", "Arguments", ParameterEditor::Auto),
      NodeParameters::Text("workingDirectory", false, std::nullopt, "Working directory", ParameterEditor::Path),
      NodeParameters::Text("env", false, std::nullopt, "Environment (NAME=value per line)", ParameterEditor::Multiline),
      NodeParameters::Text("secretEnv", false, std::nullopt, "Secret env (NAME=secretRef per line)",
                           ParameterEditor::Multiline),
      NodeParameters::Text("timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number),
      NodeParameters::Text("failOnNonZeroExit", false, "true", "Fail on non-zero exit", ParameterEditor::Bool),
  };
}

NodeResult ShellNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  const std::optional<std::string> command = NodeParameters::Find(parameters, "command");
  if (!command || IsBlank(*command)) {
    return NodeResult::Failure("command is required");
  }
  // Read ahead of the launch settings, so a bad limit ends the activation before ReadLaunch
  // receives the credential store.
  const auto limits = ProcessNodeParameters::ReadLimits(parameters);
  if (!limits.Ok) {
    return NodeResult::Failure(limits.Error);
  }
  // The working directory comes from the parameter alone, as this node has no input port for it.
  const auto launch = ProcessNodeParameters::ReadLaunch(
      parameters, NodeParameters::Find(parameters, "workingDirectory"), *credentials_);
  if (!launch.Ok) {
    return NodeResult::Failure(launch.Error);
  }

  ProcessRequest request = ProcessNodeParameters::Request(launch.Value, limits.Value.TimeoutSeconds);
  // The whole text is handed over as the program name, without splitting at spaces; "ls -l" would
  // be one name, so the "-l" belongs in `args`.
  request.FileName = *command;
  // Spaces within a line need no quoting: the lines "-m" and "two words" give two arguments.
  request.Arguments = EnvironmentOverlay::SplitNonBlankLines(NodeParameters::Get(parameters, "args", ""));
  if (input.Inputs.contains("stdin")) {
    request.StandardInput = PayloadText(input.Payload("stdin"));
  }

  const auto& secrets = launch.Value.Secrets;
  const CapturedProcess::Outcome run =
      CapturedProcess::Run(*runner_, std::move(request), secrets, input.Output, std::move(cancellation));
  // Must precede the success result, since a failure carries only its text and drops the captured
  // output.
  if (const auto failure = CapturedProcess::Failure(run, "command", "command", limits.Value.TimeoutSeconds,
                                                    limits.Value.FailOnNonZeroExit, secrets)) {
    return NodeResult::Failure(*failure);
  }
  NodeResult result = NodeResult::Success({
      {"stdout", Value(run.StdOut)},
      {"stderr", Value(run.StdErr)},
      {"exitCode", Value(std::to_string(run.ExitCode))},
  });
  // Only a non-zero exit that the check above tolerated arrives here, so the outputs are kept and
  // the code is repeated as a warning.
  if (run.ExitCode != 0) {
    return result.WithWarning(ProcessCapture::ExitSummary("command", run.ExitCode));
  }
  return result;
}

}  // namespace quorb
