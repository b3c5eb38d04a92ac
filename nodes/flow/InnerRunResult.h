// Reading a finished inner flow run: its exit code and the JSON result on its standard output.
#pragma once

#include "core/abstractions/IProcessRunner.h"
#include "core/abstractions/NodeResult.h"
#include "core/abstractions/PortDescriptor.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// The inner run prints one JSON value on standard output (a byte-order mark before it and white space around it
// allowed): its result, or on failure an object whose string members `error` and `failedNodeId` say why and
// where. Only those two members are read; the value itself is passed on unchanged.
class InnerRunResult {
public:
  InnerRunResult() = delete;

  // The outputs of a node that runs an inner flow, as Parse fills them: `result` (Json), `stdout`, `stderr`
  // and `exitCode` (Text). Thread-safe.
  static std::vector<PortDescriptor> OutputPorts();

  // The node's result for the finished child `run`: a failure (no outputs) when it timed out (label + " run
  // timed out after " + timeoutSeconds + "s"), exited with one of `runtimeFailureCodes` (the runtime's own
  // failure), printed no JSON result ("inner run exited " + code + " but did not emit valid JSON on stdout", or
  // the truncation text when its standard output was cut at the capture limit), or exited non-zero under
  // `failOnNonZeroExit` (InnerFailureMessage); otherwise success with `result` (the JSON text as printed,
  // trimmed), `stdout`, `stderr` (finished captures) and `exitCode`, plus the exit summary as a warning for a
  // non-zero exit. Thread-safe.
  static NodeResult Parse(const ProcessResult& run, bool failOnNonZeroExit,
                          const std::set<std::int32_t>& runtimeFailureCodes, std::string_view label,
                          std::string_view runtimeName, std::int32_t timeoutSeconds);

  // "inner flow failed (exit " + code + ")", " at node '" + failedNodeId + "'" when the inner result names one,
  // then ": " and its `error`, when `jsonText` is an object with a non-empty string `error`; otherwise
  // ProcessCapture::FailureMessage(label, exitCode, stdErr). Thread-safe.
  static std::string InnerFailureMessage(std::string_view label, std::int32_t exitCode, std::string_view stdErr,
                                         const std::optional<std::string>& jsonText);
};

}  // namespace quorb
