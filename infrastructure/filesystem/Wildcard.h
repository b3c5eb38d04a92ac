// File-name wildcards: "*" for any run of characters, "?" for one character.
#pragma once

#include <string_view>

namespace quorb {

// True when the whole UTF-8 name fits the pattern: "*" matches any run of characters (none included), "?"
// exactly one character (one UTF-8 sequence), every other character itself; case-sensitive. Linear in the
// product of the lengths at worst, never exponential. Thread-safe.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

}  // namespace quorb
