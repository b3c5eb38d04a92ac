// Base64 in the standard alphabet with '=' padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// The standard Base64 text of the bytes (alphabet A-Z a-z 0-9 + /, '=' padding, no line breaks).
// Thread-safe.
std::string Base64Encode(std::span<const std::uint8_t> bytes);

// The standard Base64 text of the bytes of a string. Thread-safe.
std::string Base64Encode(std::string_view bytes);

// Decodes standard Base64. Space, tab, carriage return and line feed may stand anywhere and are
// skipped; the remaining characters must be a whole number of four-character groups with at most two
// '=' at the very end. Returns nothing for any other text. Thread-safe.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

}  // namespace quorb
