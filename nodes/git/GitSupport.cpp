// What the two git nodes share.
#include "nodes/git/GitSupport.h"

#include "nodes/common/CapturedProcess.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/ProcessCapture.h"

#include <algorithm>
#include <utility>

namespace quorb {

// Holds what both git nodes need around a git call: their input port, conditional parameters, the
// common leading arguments, small list helpers and the run itself. It keeps no state besides the
// constant prefix, which is built once on first use. Run is the last step of a node: it takes a
// finished request and maps git's ending to a failed, successful or warned result.
std::vector<PortDescriptor> GitSupport::InputPorts() {
  return {PortDescriptor{"in", PortKind::Json, false, 1, false, 0}};
}

ParameterDescriptor GitSupport::Parameter(std::string name, std::string defaultValue, std::string label,
                                          ParameterEditor editor, std::vector<std::string> shownFor) {
  ParameterDescriptor parameter =
      NodeParameters::Text(std::move(name), false, std::move(defaultValue), std::move(label), editor);
  // An empty list means the parameter is shown for every operation, so no condition is attached.
  if (shownFor.empty()) return parameter;
  return NodeParameters::ShownWhen(std::move(parameter), "operation", std::move(shownFor));
}

const std::vector<std::string>& GitSupport::Prefix() {
  static const std::vector<std::string> prefix{"--no-pager", "-c", "core.editor=true", "-c",
                                               "commit.gpgsign=false"};
  return prefix;
}

std::vector<std::string> GitSupport::SplitNonBlankLines(std::string_view text) {
  return EnvironmentOverlay::SplitNonBlankLines(text);
}

bool GitSupport::IsOneOf(std::string_view name, std::span<const std::string_view> set) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

NodeResult GitSupport::Run(IProcessRunner& runner, ProcessRequest request, std::int32_t timeoutSeconds,
                           bool failOnNonZeroExit, const std::optional<std::string>& token,
                           std::shared_ptr<INodeOutput> output, std::stop_token cancellation) {
  std::vector<std::string> secrets;
  // An empty token gives nothing to mask, so it is not added to the search texts.
  if (token && !token->empty()) {
    secrets.push_back(*token);
  }
  const CapturedProcess::Outcome run =
      CapturedProcess::Run(runner, std::move(request), secrets, std::move(output), std::move(cancellation));
  if (!run.Started) {
    return NodeResult::Failure("git not found on PATH");
  }
  // Tested before the exit code, so a time-out fails the node even when failOnNonZeroExit is off.
  if (run.TimedOut) {
    return NodeResult::Failure("git timed out after " + std::to_string(timeoutSeconds) + "s");
  }
  if (failOnNonZeroExit && run.ExitCode != 0) {
    return NodeResult::Failure(
        CredentialSupport::Redact(ProcessCapture::FailureMessage("git", run.ExitCode, run.StdErr), secrets));
  }
  NodeResult result = NodeResult::Success({
      {"stdout", Value(run.StdOut)},
      {"stderr", Value(run.StdErr)},
      {"exitCode", Value(std::to_string(run.ExitCode))},
  });
  // Reached with a non-zero code only when failOnNonZeroExit is off: exit code 1 then gives a
  // success whose outputs are filled and which carries a warning.
  if (run.ExitCode != 0) {
    return result.WithWarning(ProcessCapture::ExitSummary("git", run.ExitCode));
  }
  return result;
}

}  // namespace quorb
