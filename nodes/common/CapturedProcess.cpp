// One child run of a node with its secrets redacted everywhere it shows.
#include "nodes/common/CapturedProcess.h"

#include "nodes/common/CredentialSupport.h"
#include "nodes/common/NodeOutputBridge.h"
#include "nodes/common/ProcessCapture.h"

#include <utility>

namespace quorb {

ProcessRequest CapturedProcess::NodeRequest(std::int32_t timeoutSeconds) {
  ProcessRequest request;
  // The limit is given in seconds and stored in milliseconds. The product fits 32 bits for values
  // up to 2147483.
  request.TimeoutMilliseconds = timeoutSeconds * 1000;
  request.MaxCaptureBytes = ProcessCapture::kMaxCaptureBytes;
  request.StripCredentialEnvironment = true;
  return request;
}

CapturedProcess::Outcome CapturedProcess::Run(IProcessRunner& runner, ProcessRequest request,
                                              const std::vector<std::string>& secrets,
                                              std::shared_ptr<INodeOutput> output, std::stop_token cancellation) {
  NodeOutputBridge::Transform transform;
  // Without secrets the transform stays empty, so lines are not passed through a redaction that
  // would change nothing.
  if (!secrets.empty()) {
    // The secrets are captured by reference, so the caller's vector must outlive every call of
    // this callback.
    transform = [&secrets](const std::string& line) { return CredentialSupport::Redact(line, secrets); };
  }
  request.OnOutputLine = NodeOutputBridge::ForProcess(std::move(output), std::move(transform));
  Outcome outcome;
  ProcessResult result;
  try {
    result = runner.RunAsync(request, std::move(cancellation));
  } catch (const ProcessStartException& e) {
    // Started keeps its default of false, which Failure reads as a program that was not found.
    outcome.FileName = e.FileName();
    return outcome;
  }
  outcome.Started = true;
  outcome.ExitCode = result.ExitCode;
  outcome.TimedOut = result.TimedOut;
  // The capture is redacted as a whole, so a secret spanning several lines is matched too. This
  // happens before Finish, so StdOut is built from redacted text.
  outcome.RawStdOut = secrets.empty() ? std::move(result.StdOut) : CredentialSupport::Redact(result.StdOut, secrets);
  outcome.StdOutTruncated = result.StdOutTruncated;
  // RawStdOut is passed as a copy because the outcome keeps it beside the finished form. Standard
  // error has no raw counterpart and is moved.
  outcome.StdOut = ProcessCapture::Finish(outcome.RawStdOut, result.StdOutTruncated, "stdout");
  std::string stdErr = secrets.empty() ? std::move(result.StdErr) : CredentialSupport::Redact(result.StdErr, secrets);
  outcome.StdErr = ProcessCapture::Finish(std::move(stdErr), result.StdErrTruncated, "stderr");
  return outcome;
}

// The order matters: a run that never started has no meaningful exit code, and a timed-out run is
// reported as a timeout whatever its exit code.
std::optional<std::string> CapturedProcess::Failure(const Outcome& run, std::string_view what,
                                                    std::string_view missing, std::int32_t timeoutSeconds,
                                                    bool failOnNonZeroExit, const std::vector<std::string>& secrets) {
  if (!run.Started) {
    // The file name did not pass through the redaction in Run and may hold a secret, so it is
    // redacted here. StdErr, used further down, is already redacted.
    return CredentialSupport::Redact(std::string(missing) + " not found: " + run.FileName, secrets);
  }
  if (run.TimedOut) {
    return std::string(what) + " timed out after " + std::to_string(timeoutSeconds) + "s";
  }
  if (failOnNonZeroExit && run.ExitCode != 0) {
    return ProcessCapture::FailureMessage(what, run.ExitCode, run.StdErr);
  }
  return std::nullopt;
}

}  // namespace quorb
