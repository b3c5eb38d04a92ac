// Ordinal text order: UTF-8 texts compared as their UTF-16 code units, the order of ids, keys and names.
#pragma once

#include <string_view>

namespace quorb {

// Compares two UTF-8 texts in UTF-16 code-unit order; returns a negative number, zero or a positive
// number. This equals byte order except that characters above U+FFFF sort before U+E000..U+FFFF (their
// surrogates are smaller). Invalid bytes sort after every character, by byte value, so the order stays
// total and only equal texts compare equal. Thread-safe.
int OrdinalCompare(std::string_view a, std::string_view b) noexcept;

// True when a sorts before b in ordinal order. Thread-safe.
inline bool OrdinalLessThan(std::string_view a, std::string_view b) noexcept { return OrdinalCompare(a, b) < 0; }

// Transparent comparator for ordered containers keyed by text (std::map<std::string, T, OrdinalLess>),
// so lookups take string views without building strings. Thread-safe.
struct OrdinalLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return OrdinalCompare(a, b) < 0; }
};

}  // namespace quorb
