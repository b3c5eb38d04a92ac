// Reading bytes that stand for UTF-8 text, as nodes read files and response bodies.
#pragma once

#include <string>
#include <string_view>

namespace quorb {

// The bytes as UTF-8 text: each invalid sequence becomes U+FFFD, then one leading U+FEFF is dropped.
// Thread-safe.
std::string DecodeUtf8Text(std::string_view bytes);

}  // namespace quorb
