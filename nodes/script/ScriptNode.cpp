// The script.run node.
#include "nodes/script/ScriptNode.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/JsonProbe.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/PayloadText.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"

#include <array>
#include <utility>

namespace quorb {
namespace {

// Runs inline code as a child process and turns the outcome into a node result. A fixed table maps
// each accepted language to a program and the flag that introduces the code. ExecuteAsync checks
// the parameters, combines the launch settings with the table entry into one request, and hands it
// to the shared capture helper. A failed check returns early, so no child starts for it. After the
// run the failure test comes first, and only then are the outputs assembled.
constexpr std::array<std::pair<std::string_view, ScriptNode::Interpreter>, 4> kInterpreters{{
    {"python", {"python", "-c"}},
    {"node", {"node", "-e"}},
    {"pwsh", {"pwsh", "-Command"}},
    {"bash", {"bash", "-c"}},
}};

}  // namespace

ScriptNode::ScriptNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials)
    : runner_(std::move(runner)), credentials_(std::move(credentials)) {}

NodeDescriptor ScriptNode::Descriptor() const {
  return NodeDescriptor{"script.run", "Run Script",
                        "Runs inline code in a chosen interpreter (python, node, pwsh, bash) and captures stdout, "
                        "stderr, exit code, and parsed JSON when stdout is valid JSON.",
                        "Script", "script"};
}

std::vector<PortDescriptor> ScriptNode::Inputs() const {
  return {
      PortDescriptor{"stdin", PortKind::Text, false, 1, false, 0},
      PortDescriptor{"workingDirectory", PortKind::Text, false, 1, false, 0},
  };
}

std::vector<PortDescriptor> ScriptNode::Outputs() const {
  std::vector<PortDescriptor> outputs = ProcessCapture::OutputPorts();
  // MinBurst is 0 because a run can succeed without a message here: truncated output, or output
  // that is not one JSON document, leaves `json` out.
  outputs.push_back(PortDescriptor{"json", PortKind::Json, true, 1, false, 0});
  return outputs;
}

std::vector<ParameterDescriptor> ScriptNode::Parameters() const {
  // The language choices repeat the keys of kInterpreters and the list in the unsupported-language
  // message, so a new language has to be added in all of these places.
  return {
      NodeParameters::Text("language", true, std::nullopt, "Language", ParameterEditor::Choice, std::nullopt,
                           std::vector<std::string>{"python", "node", "pwsh", "bash"}),
      NodeParameters::Text("code", true, std::nullopt, "Code", ParameterEditor::Multiline),
      NodeParameters::Text("workingDirectory", false, std::nullopt, "Working directory", ParameterEditor::Path,
                           "Overridden by the working directory input port when wired."),
      NodeParameters::Text("env", false, std::nullopt, "Environment (NAME=value per line)", ParameterEditor::Multiline),
      NodeParameters::Text("secretEnv", false, std::nullopt, "Secret env (NAME=secretRef per line)",
                           ParameterEditor::Multiline),
      NodeParameters::Text("timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number),
      NodeParameters::Text("failOnNonZeroExit", false, "true", "Fail on non-zero exit", ParameterEditor::Bool),
  };
}

std::optional<ScriptNode::Interpreter> ScriptNode::FindInterpreter(std::string_view language) {
  for (const auto& [key, interpreter] : kInterpreters) {
    if (key == language) {
      return interpreter;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ScriptNode::TryExtractJson(std::string_view text) { return JsonProbe::TryExtract(text); }

NodeResult ScriptNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  const std::optional<std::string> language = NodeParameters::Find(parameters, "language");
  if (!language || IsBlank(*language)) {
    return NodeResult::Failure("language is required");
  }
  // FindInterpreter compares exactly, so the parameter is trimmed and lowered first: " Python "
  // finds the "python" entry. The error below still quotes the text as it was entered.
  const std::optional<Interpreter> interpreter = FindInterpreter(AsciiLower(Trim(*language)));
  if (!interpreter) {
    return NodeResult::Failure("unsupported language '" + *language + "' (expected: python, node, pwsh, bash)");
  }
  const std::optional<std::string> code = NodeParameters::Find(parameters, "code");
  if (!code || IsBlank(*code)) {
    return NodeResult::Failure("code is required");
  }
  // Compared after trimming, so " - " is refused too. The other interpreters get a lone dash as
  // ordinary code.
  if (interpreter->Program == "pwsh" && Trim(*code) == "-") {
    return NodeResult::Failure("code '-' is not supported for pwsh (PowerShell would read commands from stdin)");
  }
  // Limits are read before the launch settings, so a bad limit is reported before ReadLaunch is
  // handed the credential store.
  const auto limits = ProcessNodeParameters::ReadLimits(parameters);
  if (!limits.Ok) {
    return NodeResult::Failure(limits.Error);
  }
  const auto launch = ProcessNodeParameters::ReadLaunch(
      parameters, NodeInputExtensions::WiredOrParam(input, "workingDirectory"), *credentials_);
  if (!launch.Ok) {
    return NodeResult::Failure(launch.Error);
  }

  ProcessRequest request = ProcessNodeParameters::Request(launch.Value, limits.Value.TimeoutSeconds);
  request.FileName = std::string(interpreter->Program);
  // The code travels as one untrimmed argument, which keeps its line breaks and indentation. For
  // python the list is "-c" followed by the code.
  request.Arguments = {std::string(interpreter->CodeFlag), *code};
  // Without a `stdin` entry, StandardInput stays as Request left it.
  if (input.Inputs.contains("stdin")) {
    request.StandardInput = PayloadText(input.Payload("stdin"));
  }

  // This refers into `launch`, which has to outlive both the run and the failure text built from
  // it.
  const auto& secrets = launch.Value.Secrets;
  const CapturedProcess::Outcome run =
      CapturedProcess::Run(*runner_, std::move(request), secrets, input.Output, std::move(cancellation));
  // Decided before any output is built, so a failed run returns its text alone and nothing for
  // stdout, stderr or exitCode.
  if (const auto failure = CapturedProcess::Failure(run, "script", "interpreter", limits.Value.TimeoutSeconds,
                                                    limits.Value.FailOnNonZeroExit, secrets)) {
    return NodeResult::Failure(*failure);
  }
  std::map<std::string, Value, std::less<>> outputs{
      {"stdout", Value(run.StdOut)},
      {"stderr", Value(run.StdErr)},
      {"exitCode", Value(std::to_string(run.ExitCode))},
  };
  // Truncated output is not probed, because a cut text can still be valid JSON with another
  // meaning: 12345 cut after three digits reads as 123.
  if (!run.StdOutTruncated) {
    if (std::optional<std::string> json = TryExtractJson(run.RawStdOut)) {
      outputs.emplace("json", Value(std::move(*json)));
    }
  }
  NodeResult result = NodeResult::Success(outputs);
  // A non-zero code gets this far only when the failure check let it pass. With failOnNonZeroExit
  // off, exit code 3 gives a success with "3" on `exitCode` plus a warning.
  if (run.ExitCode != 0) {
    return result.WithWarning(ProcessCapture::ExitSummary("script", run.ExitCode));
  }
  return result;
}

}  // namespace quorb
