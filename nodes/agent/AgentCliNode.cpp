// The agent.cli node.
#include "nodes/agent/AgentCliNode.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "nodes/agent/AgentCliTemplate.h"
#include "nodes/agent/AgentLaunch.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/PayloadText.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"

#include <utility>

namespace quorb {
namespace {

// Turns the node's text parameters and wired inputs into one child process run and maps its
// outcome to output ports. ExecuteAsync picks a template, checks the task and the error
// parameters, resolves the launch environment with its secrets, builds the arguments and blocks on
// the run. The result is then sorted in a fixed order: not started, timed out, non-zero exit,
// done. Each error case goes through RouteReason when the error output is on, and otherwise
// becomes a failure or a success with a warning. Successful results are all built by Routed.
constexpr std::string_view kWhat = "agent CLI";
// Reported on `exitCode` where the node decides the outcome instead of the child: 127 when nothing
// was started, 124 after a time-out.
constexpr std::int32_t kNotFoundExitCode = 127;
constexpr std::int32_t kTimedOutExitCode = 124;

// What the error parameters make of an execution error.
struct ErrorPolicy {
  // When false, a non-zero exit does not count as an error at all: it passes with a warning, and
  // nothing reaches the `error` port even if the error output is on.
  bool FailOnNonZeroExit = true;
  // Consulted only while the error output is off; with it on, errors are routed and the node
  // succeeds whatever this says.
  bool FailOnError = true;
  // Otherwise port mode, when the error output is on at all.
  bool InlineMode = false;
  std::int32_t TailChars = 2000;
  std::string Marker;
};

// The outcome of an execution error when the error output is on: the reason inline behind the marker, or on
// the `error` port with nothing on `stdout`.
NodeResult RouteReason(const ErrorPolicy& policy, std::string_view kind, std::optional<std::int32_t> code,
                       std::string_view detail, std::string stdErr, std::int32_t exitCode, std::string warning) {
  // Both modes carry the same reason. What the child wrote to stdout is not a parameter here, so
  // routing an error discards it, even after a time-out or a non-zero exit.
  std::string reason = ProcessCapture::ErrorReason(kWhat, kind, code, detail, policy.TailChars);
  // The marker and the reason are joined without a separator, so a consumer recognises an error by
  // `stdout` starting with the marker.
  if (policy.InlineMode) {
    return AgentCliNode::Routed(policy.Marker + reason, std::move(stdErr), exitCode, std::nullopt,
                                std::move(warning));
  }
  return AgentCliNode::Routed(std::nullopt, std::move(stdErr), exitCode, std::move(reason), std::move(warning));
}

}  // namespace

AgentCliNode::AgentCliNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials)
    : runner_(std::move(runner)), credentials_(std::move(credentials)) {}

NodeDescriptor AgentCliNode::Descriptor() const {
  return NodeDescriptor{
      "agent.cli", "Agent CLI",
      "Runs an agentic coding CLI (codex, claude, aider, opencode, gemini, \xE2\x80\xA6) non-interactively with a "
      "task and captures stdout, stderr, exit code, and \xE2\x80\x94 under the error-output policy \xE2\x80\x94 a "
      "bounded failure reason on error.",
      "Agent", "agent-cli"};
}

// Each port shares its name with a parameter that ExecuteAsync uses when the port is not wired.
std::vector<PortDescriptor> AgentCliNode::Inputs() const {
  return {
      PortDescriptor{"task", PortKind::Text, false, 1, false, 0},
      PortDescriptor{"workingDirectory", PortKind::Text, false, 1, false, 0},
  };
}

std::vector<PortDescriptor> AgentCliNode::Outputs() const {
  std::vector<PortDescriptor> outputs = ProcessCapture::OutputPorts();
  outputs.push_back(PortDescriptor{"error", PortKind::Text, true, 1, false, 0});
  return outputs;
}

// The defaults given here are repeated as fallbacks where ExecuteAsync reads the parameters, so a
// default has to be changed in both places.
std::vector<ParameterDescriptor> AgentCliNode::Parameters() const {
  using E = ParameterEditor;
  using P = NodeParameters;
  std::vector<ParameterDescriptor> parameters = {
      P::Text("tool", false, "codex", "Tool", E::Choice, std::nullopt, AgentCliTemplates::ToolChoices()),
      P::Text("task", false, std::nullopt, "Task (used when the input port is unwired)", E::Multiline),
      P::Text("model", false, "", "Model", E::Auto),
      P::Text("workingDirectory", false, std::nullopt, "Working directory", E::Path),
      P::Text("extraArgs", false, std::nullopt, "Extra args (one token per line)", E::Multiline),
      P::Text("executablePath", false, std::nullopt, "Executable path (bypasses PATH + cmd wrap)", E::Path),
      P::Text("env", false, std::nullopt, "Environment (NAME=value per line)", E::Multiline),
      P::Text("secretEnv", false, std::nullopt, "Secret env (NAME=secretRef per line)", E::Multiline),
      P::Text("timeoutSeconds", false, "0", "Timeout (s, 0 = none)", E::Number),
      P::Text("failOnNonZeroExit", false, "true", "Fail on non-zero exit", E::Bool),
      P::Text("failOnError", false, "true", "Fail on execution error (timeout / launch / exit)", E::Bool),
      P::Text("errorOutput", false, "false", "Route tolerated failures to the error port", E::Bool),
      P::Text("errorTailChars", false, "2000", "Error stderr tail (chars)", E::Number),
      P::ShownWhen(P::Text("errorOutputMode", false, "port", "Error output mode", E::Choice, std::nullopt,
                           std::vector<std::string>{"port", "inline"}),
                   "errorOutput", {"true"}),
      P::ShownWhen(P::Text("errorMarker", false, "__AGENT_ERROR__", "Inline error marker", E::Auto),
                   "errorOutputMode", {"inline"}),
      P::ShownWhen(P::Text("customCommand", false, "", "Custom command", E::Auto), "tool", {"custom"}),
      P::ShownWhen(P::Text("customPromptMode", false, "arg", "Custom prompt mode", E::Choice, std::nullopt,
                           std::vector<std::string>{"arg", "stdin", "none"}),
                   "tool", {"custom"}),
  };
  // Index 3 is `workingDirectory`, counted from `tool` at 0. Inserting or moving an entry ahead of
  // it would attach this description to another parameter.
  parameters[3].Description = "Overridden by the working directory input port when wired.";
  return parameters;
}

// These are the two ports that Routed may leave without a payload; `stderr` and `exitCode` get one
// in every successful result.
std::vector<std::string> AgentCliNode::RoutingOutputs() const { return {"stdout", "error"}; }

NodeResult AgentCliNode::Routed(std::optional<std::string> stdOut, std::string stdErr, std::int32_t exitCode,
                                std::optional<std::string> error, std::optional<std::string> warning) {
  std::map<std::string, Value, std::less<>> payloads;
  // Presence is tested, not content: "" still puts a value on `stdout`, while nullopt leaves the
  // port out of the map.
  if (stdOut) {
    payloads.emplace("stdout", Value(std::move(*stdOut)));
  }
  payloads.emplace("stderr", Value(std::move(stdErr)));
  payloads.emplace("exitCode", Value(std::to_string(exitCode)));
  if (error) {
    payloads.emplace("error", Value(std::move(*error)));
  }
  NodeResult result = NodeResult::Success(payloads);
  return warning ? result.WithWarning(std::move(*warning)) : result;
}

// Every parameter check returns a failure before the child is started, so a configuration mistake
// fails the node even when the error parameters tolerate or route execution errors.
NodeResult AgentCliNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;

  // Surrounding blanks are ignored but case is not: " codex " finds its row, "Codex" ends as an
  // unknown tool.
  const std::string tool(Trim(NodeParameters::Get(parameters, "tool", "codex")));
  AgentCliTemplate tmpl;
  if (tool == AgentCliTemplates::kCustomKey) {
    // The trimmed command becomes the executable as one string. It is not split into words here,
    // so options belong in `extraArgs`, one per line.
    const std::string command = NodeParameters::Get(parameters, "customCommand", "");
    if (IsBlank(command)) {
      return NodeResult::Failure("agent.cli: customCommand is required when tool is 'custom'");
    }
    // No value parses as arg mode, whereas an empty text is refused and reported as got ''.
    const std::optional<std::string> rawMode = NodeParameters::Find(parameters, "customPromptMode");
    const std::optional<PromptMode> mode = TryParsePromptMode(rawMode);
    if (!mode) {
      return NodeResult::Failure("agent.cli: customPromptMode must be 'arg', 'stdin', or 'none', got '" +
                                 rawMode.value_or("") + "'");
    }
    tmpl = AgentCliTemplates::Custom(std::string(Trim(command)), *mode);
  } else if (const AgentCliTemplate* known = AgentCliTemplates::Find(tool)) {
    // A copy, so the table shared by all nodes stays as it is.
    tmpl = *known;
  } else {
    return NodeResult::Failure("agent.cli: unknown tool '" + tool + "'");
  }

  // A wired task wins even when empty, so that an upstream node producing nothing does not silently run the
  // parameter's task.
  const std::string task = input.Inputs.contains("task") ? PayloadText(input.Payload("task")).value_or("")
                                                         : NodeParameters::Get(parameters, "task", "");
  // In none mode the task is never handed to the tool, so a blank one is accepted.
  if (tmpl.PromptMode != PromptMode::None && IsBlank(task)) {
    return NodeResult::Failure("agent.cli: task is required (wire the task port or set the task param)");
  }
  // The task is the last bare argument here; one starting with "-" would be read as an option of the tool.
  if (tmpl.PromptMode == PromptMode::Arg && task.starts_with('-')) {
    // No row of the tool table uses arg mode, so only a custom command gets here, which is why the
    // advice names `customPromptMode`.
    return NodeResult::Failure(
        "agent.cli: a task starting with '-' cannot be passed as an argument (the tool would read it as an "
        "option); set customPromptMode to 'stdin'");
  }

  const auto timeout = NodeParameters::TimeoutSeconds(parameters);
  if (!timeout.Ok) {
    return NodeResult::Failure(timeout.Error);
  }
  ErrorPolicy policy;
  bool errorOutput = false;
  // Each entry pairs a parameter with the variable its parsed value is stored in. The first flag
  // that does not parse ends the run with its own error.
  for (const auto& [name, fallback, target] : {std::tuple{"failOnNonZeroExit", "true", &policy.FailOnNonZeroExit},
                                               std::tuple{"failOnError", "true", &policy.FailOnError},
                                               std::tuple{"errorOutput", "false", &errorOutput}}) {
    const auto flag = NodeParameters::Flag(parameters, name, fallback);
    if (!flag.Ok) {
      return NodeResult::Failure(flag.Error);
    }
    *target = flag.Value;
  }
  const std::string tailText(Trim(NodeParameters::Get(parameters, "errorTailChars", "2000")));
  const std::optional<std::int32_t> tailChars = TryParseInt32(tailText);
  // Zero is allowed. "-1" and "abc" both fail, and the message quotes the trimmed text.
  if (!tailChars || *tailChars < 0) {
    return NodeResult::Failure("errorTailChars must be a non-negative integer, got '" + tailText + "'");
  }
  policy.TailChars = *tailChars;
  const std::string outputMode(Trim(NodeParameters::Get(parameters, "errorOutputMode", "port")));
  // Checked even while the error output is off, so a bad value fails the node although the editor
  // hides the parameter then.
  if (outputMode != "port" && outputMode != "inline") {
    return NodeResult::Failure("errorOutputMode must be 'port' or 'inline', got '" + outputMode + "'");
  }
  policy.InlineMode = errorOutput && outputMode == "inline";
  policy.Marker = NodeParameters::Get(parameters, "errorMarker", "__AGENT_ERROR__");

  // The secrets resolved here stay in `launch`, which must outlive the run: `secrets` below refers
  // into it for masking.
  const auto launch = ProcessNodeParameters::ReadLaunch(
      parameters, NodeInputExtensions::WiredOrParam(input, "workingDirectory"), *credentials_);
  if (!launch.Ok) {
    return NodeResult::Failure(launch.Error);
  }
  const std::vector<std::string> extraArgs =
      EnvironmentOverlay::SplitNonBlankLines(NodeParameters::Get(parameters, "extraArgs", ""));
  const std::string model = NodeParameters::Get(parameters, "model", "");
  AgentCliTemplate::Invocation invocation = tmpl.BuildArgs(task, model, extraArgs);

  const std::optional<std::string> executablePath = NodeParameters::Find(parameters, "executablePath");
  // The check needs the finished argument list, because the task, the model and the extra
  // arguments can each bring in text that makes the launch unsafe.
  if (const auto unsafe = AgentLaunch::CmdUnsafeReason(tmpl.Executable, invocation.Arguments,
                                                       AgentLaunch::kHostIsWindows, executablePath)) {
    return NodeResult::Failure("agent.cli: cannot safely launch '" + tool +
                               "' on Windows because the invocation contains " + *unsafe +
                               "; set executablePath to a real executable, or use a stdin-mode tool (codex) or "
                               "custom stdin mode.");
  }
  LaunchPlan plan =
      AgentLaunch::Resolve(tmpl.Executable, executablePath, invocation.Arguments, AgentLaunch::kHostIsWindows);

  ProcessRequest request = ProcessNodeParameters::Request(launch.Value, timeout.Value);
  request.FileName = std::move(plan.FileName);
  request.Arguments = std::move(plan.Argv);
  request.RawArgumentLine = std::move(plan.RawArgumentLine);
  // Always given, empty when the task goes elsewhere, so that a tool never waits on the application's input.
  request.StandardInput = std::move(invocation.StandardInput);

  const auto& secrets = launch.Value.Secrets;
  const CapturedProcess::Outcome run =
      CapturedProcess::Run(*runner_, std::move(request), secrets, input.Output, std::move(cancellation));

  // The order of these tests matters: a child that never started or was stopped by the time-out is
  // dealt with before its exit code is looked at.
  if (!run.Started) {
    // One masked text serves as `stderr`, warning, reason and failure message, so the masking has
    // to come before any of those uses.
    std::string message = CredentialSupport::Redact("agent CLI not found: " + run.FileName, secrets);
    // Tested ahead of `FailOnError`, here and in the two branches below. With both on, the node
    // succeeds and carries the reason instead of failing.
    if (errorOutput) {
      return RouteReason(policy, "launch", std::nullopt, message, message, kNotFoundExitCode, message);
    }
    if (policy.FailOnError) {
      return NodeResult::Failure(std::move(message));
    }
    // An empty `stdout` is still a value, so nodes behind that port receive one, unlike in port
    // mode, where `stdout` gets none.
    return Routed("", message, kNotFoundExitCode, std::nullopt, message);
  }
  if (run.TimedOut) {
    std::string message = "agent CLI timed out after " + std::to_string(timeout.Value) + "s";
    if (errorOutput) {
      return RouteReason(policy, "timeout", std::nullopt, message, message, kTimedOutExitCode, message);
    }
    if (policy.FailOnError) {
      return NodeResult::Failure(std::move(message));
    }
    // Output captured before the time-out is kept, but `stderr` carries the time-out message in
    // place of the child's own text.
    return Routed(run.StdOut, message, kTimedOutExitCode, std::nullopt, message);
  }
  if (run.ExitCode != 0 && policy.FailOnNonZeroExit) {
    std::string summary = ProcessCapture::ExitSummary(kWhat, run.ExitCode);
    if (errorOutput) {
      // For exit code 2 in port mode, `stdout` gets nothing, `stderr` the captured text,
      // `exitCode` "2" and `error` a reason made from that text within `TailChars`; the summary
      // becomes the warning.
      return RouteReason(policy, "nonzero-exit", run.ExitCode, run.StdErr, run.StdErr, run.ExitCode,
                         std::move(summary));
    }
    if (policy.FailOnError) {
      return NodeResult::Failure(ProcessCapture::FailureMessage(kWhat, run.ExitCode, run.StdErr));
    }
    return Routed(run.StdOut, run.StdErr, run.ExitCode, std::nullopt, std::move(summary));
  }
  // Reached with exit code 0, or with another code when `FailOnNonZeroExit` is off; only the
  // latter adds a warning.
  return Routed(run.StdOut, run.StdErr, run.ExitCode, std::nullopt,
                run.ExitCode != 0 ? std::optional<std::string>(ProcessCapture::ExitSummary(kWhat, run.ExitCode))
                                  : std::nullopt);
}

}  // namespace quorb
