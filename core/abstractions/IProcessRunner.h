// The service that runs one outside program to completion: its request, its result and its start failure.
#pragma once

#include "core/abstractions/INodeOutput.h"
#include "core/common/Error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorb {

// Receives one output line of a running child; called on the runner's reader thread, one line at a time per
// stream and in order.
using OutputLineCallback = std::function<void(OutputStream stream, const std::string& line)>;

// One run of an outside program. Lists and maps are plain values; the callback cannot be compared, so the
// record has no equality.
struct ProcessRequest {
  // The program: a path, or a bare name looked up on the search path.
  std::string FileName;
  // One element per argument, passed verbatim; ignored when RawArgumentLine is present.
  std::vector<std::string> Arguments;
  // The child's current directory; the application's when absent.
  std::optional<std::string> WorkingDirectory;
  // Variables set after the optional stripping; an empty value sets the variable to the empty string.
  std::optional<std::map<std::string, std::string>> EnvironmentOverlay;
  // Written to the child's standard input, which is then closed; when absent the child inherits ours.
  std::optional<std::string> StandardInput;
  // Time limit of the whole run; 0 or less means none.
  std::int32_t TimeoutMilliseconds = 0;
  // Capture limit of each output stream: the UTF-8 bytes of the kept lines plus one per kept line.
  std::int32_t MaxCaptureBytes = 10485760;
  // Remove the credential variables ("QUORB_CREDENTIAL_" prefix, any ASCII case) from the inherited environment.
  bool StripCredentialEnvironment = false;
  // The whole argument text as one command line (blanks separate, double quotes group); wins over Arguments.
  std::optional<std::string> RawArgumentLine;
  // Receives every output line while the child runs; optional.
  OutputLineCallback OnOutputLine;
};

// The outcome of a run that was not cancelled.
struct ProcessResult {
  // The child's exit status (128 + the signal number when a signal ended it); -1 when the time limit ended it.
  std::int32_t ExitCode = 0;
  // The kept lines of standard output, each followed by a line feed.
  std::string StdOut;
  // The kept lines of standard error, each followed by a line feed.
  std::string StdErr;
  bool TimedOut = false;
  bool StdOutTruncated = false;
  bool StdErrTruncated = false;

  bool operator==(const ProcessResult&) const = default;
};

// The operating system could not start the child; the system's own error is kept as the cause.
class ProcessStartException : public Error {
public:
  ProcessStartException(std::string fileName, std::error_code cause)
      : Error("command not found or could not be started: " + fileName),
        fileName_(std::move(fileName)),
        cause_(cause) {}

  // The request's FileName. Thread-safe.
  const std::string& FileName() const noexcept { return fileName_; }
  // The operating system's refusal. Thread-safe.
  std::error_code Cause() const noexcept { return cause_; }

private:
  std::string fileName_;
  std::error_code cause_;
};

// Runs outside programs; the one way node families start them.
class IProcessRunner {
public:
  virtual ~IProcessRunner() = default;

  // Starts `request.FileName` directly (no shell), waits until it has exited and both output streams have
  // ended, and returns its exit code and captures. A time-out is a result (TimedOut, ExitCode -1), never an
  // error. Throws ProcessStartException when the child cannot be started, OperationCanceledError when
  // `cancellation` is stopped (the child's process tree is killed first; a token stopped before the call starts
  // nothing), InvalidArgumentError for a request that cannot be expressed (an empty program name, a NUL
  // character in the program name, an argument, the working directory or an environment entry). Blocks the
  // calling thread. Thread-safe.
  virtual ProcessResult RunAsync(const ProcessRequest& request, std::stop_token cancellation) = 0;
};

}  // namespace quorb
