// ASCII-only text routines the node families share.
#include "nodes/common/AsciiText.h"

#include <algorithm>

namespace quorb {
namespace {

// Compares against fixed ranges and not the C locale, so the result is the same on every host and
// the bytes of a multi-byte UTF-8 character pass through unchanged.
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerChar);
  return lower;
}

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first: std::equal takes no end for `b` and would read past it if
  // `b` were shorter.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerChar(x) == LowerChar(y); });
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace quorb
