// Flow-file syntax detection.
#include "core/serialization/FlowFormatDetector.h"

namespace quorb {

namespace {
// Skips leading white space and byte order marks, in any mix, then decides by one character
// without parsing the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

FlowFormat FlowFormatDetector::Detect(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (text.substr(i, kByteOrderMark.size()) == kByteOrderMark) {
      i += kByteOrderMark.size();
    } else {
      break;
    }
  }
  // The bounds test comes first, so a text skipped to its end is Yaml without a read past it.
  return i < text.size() && text[i] == '{' ? FlowFormat::Json : FlowFormat::Yaml;
}

}  // namespace quorb
