// The shell.run node.
#include "nodes/shell/ShellNode.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/PayloadText.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"

#include <utility>

namespace quorb {
namespace {

std::optional<std::string> Parameter(const ParameterMap& parameters, std::string_view name) {
  const auto it = parameters.find(name);
  return it == parameters.end() ? std::nullopt : std::optional<std::string>(it->second);
}

ParameterDescriptor TextParameter(std::string name, bool required, std::optional<std::string> defaultValue,
                                  std::string label, ParameterEditor editor) {
  return ParameterDescriptor{.Name = std::move(name),
                             .Kind = PortKind::Text,
                             .Required = required,
                             .Default = std::move(defaultValue),
                             .Label = std::move(label),
                             .Editor = editor};
}

}  // namespace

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

std::vector<PortDescriptor> ShellNode::Outputs() const {
  return {
      PortDescriptor{"stdout", PortKind::Text, true, 1, false, 1},
      PortDescriptor{"stderr", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"exitCode", PortKind::Text, true, 1, false, 0},
  };
}

std::vector<ParameterDescriptor> ShellNode::Parameters() const {
  return {
      TextParameter("command", true, std::nullopt, "Command", ParameterEditor::Multiline),
      TextParameter("args", false, "", "Arguments", ParameterEditor::Auto),
      TextParameter("workingDirectory", false, std::nullopt, "Working directory", ParameterEditor::Path),
      TextParameter("env", false, std::nullopt, "Environment (NAME=value per line)", ParameterEditor::Multiline),
      TextParameter("secretEnv", false, std::nullopt, "Secret env (NAME=secretRef per line)",
                    ParameterEditor::Multiline),
      TextParameter("timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number),
      TextParameter("failOnNonZeroExit", false, "true", "Fail on non-zero exit", ParameterEditor::Bool),
  };
}

NodeResult ShellNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  const std::optional<std::string> command = Parameter(parameters, "command");
  if (!command || IsBlank(*command)) {
    return NodeResult::Failure("command is required");
  }
  const auto timeout = ProcessNodeParameters::TimeoutSeconds(parameters);
  if (!timeout.Ok) {
    return NodeResult::Failure(timeout.Error);
  }
  const auto failOnNonZeroExit = ProcessNodeParameters::Flag(parameters, "failOnNonZeroExit", "true");
  if (!failOnNonZeroExit.Ok) {
    return NodeResult::Failure(failOnNonZeroExit.Error);
  }
  const auto workingDirectory = ProcessNodeParameters::WorkingDirectory(Parameter(parameters, "workingDirectory"));
  if (!workingDirectory.Ok) {
    return NodeResult::Failure(workingDirectory.Error);
  }
  auto environment =
      EnvironmentOverlay::TryBuild(Parameter(parameters, "env"), Parameter(parameters, "secretEnv"), *credentials_);
  if (!environment.Success) {
    return NodeResult::Failure(*environment.Error);
  }

  ProcessRequest request;
  request.FileName = *command;
  request.Arguments = EnvironmentOverlay::SplitNonBlankLines(ProcessNodeParameters::Get(parameters, "args", ""));
  request.WorkingDirectory = workingDirectory.Value;
  request.EnvironmentOverlay = std::move(environment.Overlay);
  if (input.Inputs.contains("stdin")) {
    request.StandardInput = PayloadText(input.Payload("stdin"));
  }
  request.TimeoutMilliseconds = timeout.Value * 1000;
  request.MaxCaptureBytes = ProcessCapture::kMaxCaptureBytes;
  request.StripCredentialEnvironment = true;

  const auto& secrets = environment.Secrets;
  const CapturedProcess::Outcome run =
      CapturedProcess::Run(*runner_, std::move(request), secrets, input.Output, std::move(cancellation));
  if (!run.Started) {
    return NodeResult::Failure(CredentialSupport::Redact("command not found: " + run.FileName, secrets));
  }
  if (run.TimedOut) {
    return NodeResult::Failure("command timed out after " + std::to_string(timeout.Value) + "s");
  }
  if (failOnNonZeroExit.Value && run.ExitCode != 0) {
    return NodeResult::Failure(ProcessCapture::FailureMessage("command", run.ExitCode, run.StdErr));
  }
  NodeResult result = NodeResult::Success({
      {"stdout", Value(run.StdOut)},
      {"stderr", Value(run.StdErr)},
      {"exitCode", Value(std::to_string(run.ExitCode))},
  });
  if (run.ExitCode != 0) {
    return result.WithWarning(ProcessCapture::ExitSummary("command", run.ExitCode));
  }
  return result;
}

ShellNodeFactory::ShellNodeFactory(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials)
    : runner_(std::move(runner)),
      credentials_(std::move(credentials)),
      definition_(NodeDefinition::FromNode(ShellNode(runner_, credentials_))) {}

std::unique_ptr<INode> ShellNodeFactory::Create() const { return std::make_unique<ShellNode>(runner_, credentials_); }

}  // namespace quorb
