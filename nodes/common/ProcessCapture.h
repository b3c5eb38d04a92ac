// Finishing a child's captured output and wording process failures.
#pragma once

#include "core/abstractions/PortDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class ProcessCapture {
public:
  // The capture limit every node passes to the process runner, per stream, and the figure of the marker.
  static constexpr std::int32_t kMaxCaptureBytes = 10485760;
  // How much of standard error a failure text carries, in UTF-16 code units.
  static constexpr std::size_t kStdErrTailChars = 2000;

  ProcessCapture() = delete;

  // The outputs of a node that runs one program: `stdout` (one message on every success), `stderr` and
  // `exitCode`, all Text. Thread-safe.
  static std::vector<PortDescriptor> OutputPorts();

  // The capture as a node outputs it: when truncated, a line feed and "…[quorb: <stream> truncated at
  // 10485760 bytes]" appended; then one final line feed, if any, removed. Thread-safe.
  static std::string Finish(std::string captured, bool truncated, std::string_view streamName);

  // what + " exited with code " + code. Thread-safe.
  static std::string ExitSummary(std::string_view what, std::int32_t code);

  // ExitSummary, then, when `stdErr` is not empty, a line feed, "--- stderr (tail) ---", a line feed and the
  // last 2000 characters of `stdErr`. Thread-safe.
  static std::string FailureMessage(std::string_view what, std::int32_t code, std::string_view stdErr);

  // what + " failed (" + reason + ")" or, with a code, what + " failed (" + reason + ", code " + code + ")";
  // then, when tailChars > 0 and `detail` is not empty, ": " and the last tailChars characters of detail.
  // Thread-safe.
  static std::string ErrorReason(std::string_view what, std::string_view reason, std::optional<std::int32_t> code,
                                 std::optional<std::string_view> detail, std::int32_t tailChars);

  // The end of `text` that holds at most `chars` UTF-16 code units, cut only between characters. Thread-safe.
  static std::string_view Tail(std::string_view text, std::size_t chars);
};

}  // namespace quorb
