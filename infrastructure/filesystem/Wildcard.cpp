// File-name wildcard matching over UTF-8 characters.
#include "infrastructure/filesystem/Wildcard.h"

#include "core/common/UnicodeText.h"

#include <cstddef>
#include <vector>

namespace quorb {
namespace {

// The characters of a text; an invalid sequence stays one character of its own, so "?" can match it.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = DecodeUtf8(text, i).length;
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

}  // namespace

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  if (pattern == "*") return true;
  const std::vector<std::string_view> n = Characters(name);
  const std::vector<std::string_view> p = Characters(pattern);
  // Greedy match that remembers only the last star: a later star makes every earlier choice final, which
  // keeps the work bounded by |name| * |pattern|.
  std::size_t ni = 0;
  std::size_t pi = 0;
  std::size_t starP = p.size();
  std::size_t starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == "?" || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (starP != p.size()) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

}  // namespace quorb
