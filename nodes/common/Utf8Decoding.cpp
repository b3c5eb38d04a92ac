// Reading bytes that stand for UTF-8 text.
#include "nodes/common/Utf8Decoding.h"

#include "core/common/UnicodeText.h"

namespace quorb {

std::string DecodeUtf8Text(std::string_view bytes) {
  std::string text = ToValidUtf8(bytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(text).starts_with(kByteOrderMark)) {
    text.erase(0, kByteOrderMark.size());
  }
  return text;
}

}  // namespace quorb
