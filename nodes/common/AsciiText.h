// ASCII-only text routines the node families share: letter case and digits (literal replacement comes with them).
#pragma once

#include "core/common/TextReplace.h"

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


}  // namespace quorb
