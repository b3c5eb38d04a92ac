// Splitting one command-line text into arguments by the usual rules: blanks separate, double quotes group.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// The arguments of `line`: spaces and tabs outside double quotes separate arguments; a double quote toggles
// quoting and is dropped; inside quotes two double quotes give one literal quote; backslashes are literal
// unless they precede a double quote, where each pair gives one backslash and an odd one makes the quote
// literal. Thread-safe.
std::vector<std::string> SplitArgumentLine(std::string_view line);

}  // namespace quorb
