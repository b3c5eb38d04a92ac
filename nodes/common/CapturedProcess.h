// One child run of a node: live output, finished captures, and the activation's secrets kept out of all of it.
#pragma once

#include "core/abstractions/INodeOutput.h"
#include "core/abstractions/IProcessRunner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class CapturedProcess {
public:
  struct Outcome {
    // False when the operating system refused to start the program; FileName then names it.
    bool Started = false;
    std::string FileName;
    std::int32_t ExitCode = 0;
    bool TimedOut = false;
    // The raw standard-output capture (redacted) and whether it was truncated.
    std::string RawStdOut;
    bool StdOutTruncated = false;
    // Both captures redacted and finished (ProcessCapture::Finish with "stdout" / "stderr").
    std::string StdOut;
    std::string StdErr;
  };

  CapturedProcess() = delete;

  // A request as every node starts its program: a time limit of `timeoutSeconds` (0: none), captures capped at
  // ProcessCapture::kMaxCaptureBytes, and the application's credential variables withheld from the child.
  // Thread-safe.
  static ProcessRequest NodeRequest(std::int32_t timeoutSeconds);

  // Runs `request` through `runner` with the live-output callback of `output` (NodeOutputBridge::ForProcess)
  // and returns the outcome. Every one of `secrets` is replaced by "***" in the live output and in the
  // captures. A start refusal (ProcessStartException) becomes an outcome that was not started; every other
  // error, cancellation included, propagates. Blocks; pool threads only.
  static Outcome Run(IProcessRunner& runner, ProcessRequest request, const std::vector<std::string>& secrets,
                     std::shared_ptr<INodeOutput> output, std::stop_token cancellation);

  // Why a node fails over `run`, for a node that names its program `what` ("command", "script") and the
  // program `missing` when it cannot start: "<missing> not found: <file>" (secrets redacted), "<what> timed
  // out after <timeoutSeconds>s", or under `failOnNonZeroExit` ProcessCapture::FailureMessage of a non-zero
  // exit; none when the run stands. Thread-safe.
  static std::optional<std::string> Failure(const Outcome& run, std::string_view what, std::string_view missing,
                                            std::int32_t timeoutSeconds, bool failOnNonZeroExit,
                                            const std::vector<std::string>& secrets);
};

}  // namespace quorb
