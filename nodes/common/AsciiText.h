// ASCII-only text routines the node families share: letter case, digits and literal replacement.
#pragma once

#include <string>
#include <string_view>

namespace quorb {

// `text` with the ASCII letters A-Z lowered; every other byte unchanged. Thread-safe.
std::string AsciiLower(std::string_view text);

// `text` with the ASCII letters a-z raised; every other byte unchanged. Thread-safe.
std::string AsciiUpper(std::string_view text);

// True when `a` and `b` have the same bytes once ASCII letters are lowered. Thread-safe.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// True for '0' to '9'. Thread-safe.
bool IsAsciiDigit(char c);

// `text` with every occurrence of `what` (left to right, non-overlapping) replaced by `with`. `what` must not be
// empty. Thread-safe.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

}  // namespace quorb
