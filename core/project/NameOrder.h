// The order of display names in the project model: ordinal after simple upper-casing.
#pragma once

#include <string_view>

namespace quorb {

// Compares two UTF-8 names ordinally after mapping every character to its simple upper case ("Alpha" and
// "alpha" are equal, both sort before "beta"); negative, zero or positive. Thread-safe.
int CompareOrdinalIgnoreCase(std::string_view a, std::string_view b);

}  // namespace quorb
