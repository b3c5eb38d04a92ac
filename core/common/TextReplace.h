// Replacing every occurrence of a text in a text.
#pragma once

#include <string>
#include <string_view>

namespace quorb {

// `text` with every occurrence of `what` (left to right, non-overlapping) replaced by `with`. `what` must not be
// empty. Thread-safe.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

}  // namespace quorb
