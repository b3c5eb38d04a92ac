// Hand-written scanners for the reference and name patterns.
#include "core/automation/ScriptPatterns.h"

namespace quorb::automation {
namespace {

bool IsAsciiLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<ReferenceMatch> FindReferences(std::string_view text) {
  std::vector<ReferenceMatch> matches;
  // The first "}" at or after the scan position; recomputed only once the scan passes it, so the whole
  // scan stays linear however many unclosed "${" the text holds.
  std::size_t nextBrace = text.find('}');
  std::size_t i = 0;
  while (i < text.size()) {
    if (nextBrace != std::string_view::npos && nextBrace < i) nextBrace = text.find('}', i);
    if (nextBrace == std::string_view::npos) break;  // no match can close any more
    const bool escaped = text[i] == '\\' && text.substr(i + 1, 2) == "${";
    const bool plain = !escaped && text.substr(i, 2) == "${";
    const std::size_t open = escaped ? i + 1 : i;
    if ((escaped || plain) && nextBrace >= open + 2) {
      ReferenceMatch match;
      match.Offset = i;
      match.Length = nextBrace + 1 - i;
      match.Escaped = escaped;
      if (plain) match.Name = text.substr(open + 2, nextBrace - open - 2);
      matches.push_back(match);
      i = nextBrace + 1;
      continue;
    }
    ++i;
  }
  return matches;
}

bool IsNamePattern(std::string_view text) noexcept {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty() || !(IsAsciiLetter(text[0]) || text[0] == '_')) return false;
  for (const char c : text.substr(1)) {
    if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_')) return false;
  }
  return true;
}

}  // namespace quorb::automation
