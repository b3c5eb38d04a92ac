// Number text: the one layout every writer uses for floats, and the invariant number readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Writes a finite double in the general layout: the shortest digits that read back to the same value,
// positional unless the decimal exponent of the first significant digit is below -4 or at least
// max(significant digits, 15); then d[.ddd]E±XX (upper-case E, explicit sign, at least two exponent
// digits). Negative zero is "-0". A non-finite value is written as FormatRoundTripNonFinite gives it;
// callers that refuse non-finite values must test before calling. Thread-safe.
std::string FormatDouble(double value);

// Same layout for single precision, with 7 in place of 15 as the exponent bound. Thread-safe.
std::string FormatSingle(float value);

// The round-trip text of a non-finite value: "NaN", "Infinity" or "-Infinity"; for a finite value the
// same text as FormatDouble. Thread-safe.
std::string FormatRoundTripNonFinite(double value);

// Reads a number in the JSON grammar (-?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, nothing around it)
// as the nearest double. A value beyond the double range reads as an infinity of its sign and one too
// small as a zero of its sign. Returns nothing when the text does not match the grammar. Thread-safe.
std::optional<double> ParseDouble(std::string_view text);

// Reads a floating-point number the invariant way: optional number white space (tab, line feed,
// vertical tab, form feed, carriage return, space) around it, an optional leading + or -, digits with an
// optional "." (digits on at least one side), an optional exponent; or the words "NaN" and "Infinity"
// (letter case ignored, after an optional sign). No grouping, no hexadecimal. Beyond the double range
// reads as an infinity. Returns nothing when the text is not such a number. Thread-safe.
std::optional<double> ParseDoubleInvariant(std::string_view text);

// Reads a decimal 32-bit signed integer. With allowWhiteSpaceAndSign, number white space (as for
// ParseDoubleInvariant) may stand before and after it and one leading + or - before the digits;
// without it the text must be ASCII digits only. Returns nothing for any other text or a value outside
// the 32-bit range. Thread-safe.
std::optional<std::int32_t> TryParseInt32(std::string_view text, bool allowWhiteSpaceAndSign = true);

// As TryParseInt32 for the 64-bit range. Thread-safe.
std::optional<std::int64_t> TryParseInt64(std::string_view text, bool allowWhiteSpaceAndSign = true);

// True for the white space number readers skip: U+0009-U+000D and U+0020. Thread-safe.
constexpr bool IsNumberWhiteSpace(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace quorb
