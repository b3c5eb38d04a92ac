// Reading a finished inner flow run.
#include "nodes/flow/InnerRunResult.h"

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "nodes/common/JsonProbe.h"
#include "nodes/common/ProcessCapture.h"

namespace quorb {
namespace {

// The string member `name` of an object, or nothing when it is missing or of another type.
std::optional<std::string> StringMember(const json::JsonElement& object, std::string_view name) {
  // A member of another type counts as missing: {"error": 5} gives nothing, so InnerFailureMessage
  // falls back instead of failing on the type.
  const std::optional<json::JsonElement> member = object.FindMember(name);
  if (!member || member->Kind() != json::JsonValueKind::String) return std::nullopt;
  return member->GetString();
}

}  // namespace

// The port names must stay equal to the keys of the success map in Parse, or an output would have
// no matching port.
std::vector<PortDescriptor> InnerRunResult::OutputPorts() {
  return {
      PortDescriptor{"result", PortKind::Json, true, 1, false, 0},
      PortDescriptor{"stdout", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"stderr", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"exitCode", PortKind::Text, true, 1, false, 0},
  };
}

// The order of the checks decides which message wins: time-out, then runtime failure, then missing
// JSON, then exit code. Outputs are built only after all four have passed.
NodeResult InnerRunResult::Parse(const ProcessResult& run, bool failOnNonZeroExit,
                                 const std::set<std::int32_t>& runtimeFailureCodes, std::string_view label,
                                 std::string_view runtimeName, std::int32_t timeoutSeconds) {
  const std::string stdOut = ProcessCapture::Finish(run.StdOut, run.StdOutTruncated, "stdout");
  const std::string stdErr = ProcessCapture::Finish(run.StdErr, run.StdErrTruncated, "stderr");
  const std::string code = std::to_string(run.ExitCode);
  // Tested before the exit code, so a run that was stopped is reported as a time-out whatever code
  // it ended with.
  if (run.TimedOut) {
    return NodeResult::Failure(std::string(label) + " run timed out after " + std::to_string(timeoutSeconds) + "s");
  }
  // These codes mean the inner flow's own report is not to be expected, so the message is built
  // from standard error and no JSON is looked for.
  if (runtimeFailureCodes.contains(run.ExitCode)) {
    return NodeResult::Failure(ProcessCapture::FailureMessage(runtimeName, run.ExitCode, stdErr));
  }
  // Runs whatever the exit code is, so missing JSON fails the node even when `failOnNonZeroExit`
  // is false.
  const std::optional<std::string> json = JsonProbe::TryExtract(stdOut);
  if (!json) {
    // The result document is the last thing a run prints, so a cut capture has lost it: succeeding with an
    // empty result would pass the loss off as an answer.
    if (run.StdOutTruncated) {
      return NodeResult::Failure("inner run exited " + code + " but its stdout was truncated at " +
                                 std::to_string(ProcessCapture::kMaxCaptureBytes) +
                                 " bytes, so its JSON result could not be read");
    }
    return NodeResult::Failure("inner run exited " + code + " but did not emit valid JSON on stdout");
  }
  // The JSON is known to be present here, which lets the message quote the inner run's own error.
  if (failOnNonZeroExit && run.ExitCode != 0) {
    return NodeResult::Failure(InnerFailureMessage(label, run.ExitCode, stdErr, json));
  }
  NodeResult result = NodeResult::Success({
      {"result", Value(*json)},
      {"stdout", Value(stdOut)},
      {"stderr", Value(stdErr)},
      {"exitCode", Value(code)},
  });
  // A non-zero code gets this far only when `failOnNonZeroExit` is false. The outputs are kept and
  // the code is shown as a warning.
  if (run.ExitCode != 0) {
    return result.WithWarning(ProcessCapture::ExitSummary(label, run.ExitCode));
  }
  return result;
}

// Prefers the reason the inner run gave over its standard error. Exit code 2 with {"error":"disk
// full","failedNodeId":"n1"} gives "inner flow failed (exit 2) at node 'n1': disk full".
std::string InnerRunResult::InnerFailureMessage(std::string_view label, std::int32_t exitCode,
                                                std::string_view stdErr, const std::optional<std::string>& jsonText) {
  const auto fallback = [&] { return ProcessCapture::FailureMessage(label, exitCode, stdErr); };
  if (!jsonText) return fallback();
  std::optional<std::string> error;
  std::optional<std::string> failedNodeId;
  try {
    const json::JsonElement root = json::JsonDocument::Parse(*jsonText)->Root();
    // Valid JSON of another kind, such as an array, leaves both members empty and so ends in the
    // fallback below.
    if (root.Kind() == json::JsonValueKind::Object) {
      error = StringMember(root, "error");
      failedNodeId = StringMember(root, "failedNodeId");
    }
  } catch (const json::JsonException&) {
    return fallback();
  }
  // A node id without an error text is not enough, since the message would then name a place but
  // no reason.
  if (!error || error->empty()) return fallback();
  std::string message = "inner flow failed (exit " + std::to_string(exitCode) + ")";
  if (failedNodeId) message += " at node '" + *failedNodeId + "'";
  return message + ": " + *error;
}

}  // namespace quorb
