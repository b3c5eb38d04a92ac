// Reading JSON number texts: the grammar and the conversions the document and the node model share.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorb::json {

// True when `text` is exactly one number of the JSON grammar: an optional minus, an integer part without
// leading zeros, an optional fraction with at least one digit, an optional exponent with at least one digit.
// Thread-safe.
bool IsJsonNumber(std::string_view text) noexcept;

// Reads a JSON number text that is a plain integer (no fraction, no exponent: "1.0" and "1e2" do not read)
// within the signed 64-bit range. Returns false and leaves `value` unchanged otherwise. Thread-safe.
bool TryParseInt64(std::string_view text, std::int64_t& value) noexcept;

// As TryParseInt64, for the unsigned 64-bit range (no minus sign, "-0" included). Thread-safe.
bool TryParseUInt64(std::string_view text, std::uint64_t& value) noexcept;

// Reads a JSON number text as the nearest double; a magnitude beyond the double range reads as an infinity of
// its sign ("1e400" → +inf), one too small as a zero of its sign. Returns false (value unchanged) only when
// the text is not a JSON number. Thread-safe.
bool TryParseDouble(std::string_view text, double& value) noexcept;

}  // namespace quorb::json
