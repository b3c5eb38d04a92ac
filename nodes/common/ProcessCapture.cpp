// Finishing a child's captured output and wording process failures.
#include "nodes/common/ProcessCapture.h"

namespace quorb {

// Shapes what a finished child process leaves behind into node outputs and failure texts, without
// keeping any state. Finish tidies one captured stream. FailureMessage builds on ExitSummary, and
// both it and ErrorReason shorten long detail through Tail, so neither can cut a character in
// half.
std::vector<PortDescriptor> ProcessCapture::OutputPorts() {
  return {
      PortDescriptor{"stdout", PortKind::Text, true, 1, false, 1},
      PortDescriptor{"stderr", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"exitCode", PortKind::Text, true, 1, false, 0},
  };
}

std::string ProcessCapture::Finish(std::string captured, bool truncated, std::string_view streamName) {
  if (truncated) {
    captured += "\n\xE2\x80\xA6[quorb: ";
    captured += streamName;
    captured += " truncated at " + std::to_string(kMaxCaptureBytes) + " bytes]";
  }
  // Only one line feed goes: "a\n\n" becomes "a\n". After truncation the text ends in "]", so
  // nothing is removed.
  if (!captured.empty() && captured.back() == '\n') {
    captured.pop_back();
  }
  return captured;
}

std::string ProcessCapture::ExitSummary(std::string_view what, std::int32_t code) {
  return std::string(what) + " exited with code " + std::to_string(code);
}

std::string ProcessCapture::FailureMessage(std::string_view what, std::int32_t code, std::string_view stdErr) {
  const std::string_view tail = Tail(stdErr, kStdErrTailChars);
  if (tail.empty()) {
    return ExitSummary(what, code);
  }
  return ExitSummary(what, code) + "\n--- stderr (tail) ---\n" + std::string(tail);
}

std::string ProcessCapture::ErrorReason(std::string_view what, std::string_view reason,
                                        std::optional<std::int32_t> code, std::optional<std::string_view> detail,
                                        std::int32_t tailChars) {
  std::string head = std::string(what) + " failed (" + std::string(reason);
  if (code) {
    head += ", code " + std::to_string(*code);
  }
  head += ")";
  // The sign is tested before the cast, since a negative count would turn into a huge size and let
  // the whole detail through.
  if (tailChars > 0 && detail && !detail->empty()) {
    return head + ": " + std::string(Tail(*detail, static_cast<std::size_t>(tailChars)));
  }
  return head;
}

std::string_view ProcessCapture::Tail(std::string_view text, std::size_t chars) {
  std::size_t start = text.size();
  std::size_t units = 0;
  while (start > 0) {
    // Step back over continuation bytes to the start of the previous character.
    std::size_t begin = start - 1;
    // Stops at four bytes, the longest UTF-8 character, so a run of stray continuation bytes is
    // still consumed in bounded steps.
    while (begin > 0 && start - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
      --begin;
    }
    const unsigned char lead = static_cast<unsigned char>(text[begin]);
    // A four-byte character is a surrogate pair in UTF-16: two units.
    const std::size_t width = (lead >= 0xF0 && lead <= 0xF4 && start - begin == 4) ? 2 : 1;
    // With chars = 1, a text ending in a four-byte emoji (two units) yields an empty tail rather
    // than half a pair.
    if (units + width > chars) {
      break;
    }
    units += width;
    start = begin;
  }
  return text.substr(start);
}

}  // namespace quorb
