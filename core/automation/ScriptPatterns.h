// The two fixed text patterns of the script language as small scanners: template references and names.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorb::automation {

// One reference found in a text: "${name}", or an escaped "\${...}" that stands for itself.
struct ReferenceMatch {
  std::size_t Offset = 0;  // where the match starts (at the backslash of an escaped one)
  std::size_t Length = 0;  // the whole match, closing brace included
  bool Escaped = false;
  std::string_view Name;   // what stands between "${" and "}" (any characters but "}"); empty when escaped

  friend bool operator==(const ReferenceMatch&, const ReferenceMatch&) = default;
};

// The references of `text`, left to right and without overlap: at each position an escaped reference (a
// backslash, "${", a run of characters other than "}", "}") is tried first, then a plain one ("${", a run of
// characters other than "}", "}"); a position where neither fits is passed over. The run may be empty and may
// hold "$", "{" and line breaks. Linear in the text's length. Thread-safe.
std::vector<ReferenceMatch> FindReferences(std::string_view text);

// True when `text` is an ASCII letter or underscore followed by ASCII letters, digits and underscores,
// optionally followed by one final line feed (the end anchor of the name pattern accepts one). Thread-safe.
bool IsNamePattern(std::string_view text) noexcept;

}  // namespace quorb::automation
