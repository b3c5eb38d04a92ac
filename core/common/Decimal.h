// Decimal: a 96-bit unsigned integer scaled by a power of ten from 0 to 28, with a sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// A decimal number: (-1)^negative × mantissa / 10^scale with 0 ≤ mantissa < 2^96 and 0 ≤ scale ≤ 28.
// The scale is part of the value's text (2.50 keeps two digits) but not of its identity: equality and
// hashing are by numeric value. Zero carries no sign. Immutable; every member is thread-safe.
class Decimal {
public:
  static constexpr int kMaxScale = 28;

  // Zero with scale 0. Thread-safe.
  constexpr Decimal() = default;

  // The integer value with scale 0. Thread-safe.
  static Decimal FromInt64(std::int64_t value);

  // Builds a decimal from its three 32-bit mantissa words (low first), sign and scale; nothing when
  // the scale is outside 0..28. Thread-safe.
  static std::optional<Decimal> FromParts(std::uint32_t low, std::uint32_t mid, std::uint32_t high, bool negative,
                                          int scale);

  // Reads a decimal: optional number white space around it, an optional leading + or -, digits with an
  // optional "." (digits on at least one side), an optional exponent (e or E, optional sign, digits).
  // Trailing zeros are kept as scale (2.50 has scale 2). Digits that do not fit (more than 28
  // fractional digits, or beyond the 96-bit mantissa) are rounded half to even; a value that is too
  // small becomes zero with scale 28. Returns nothing for another text or a value whose integer part is
  // beyond the 96-bit range. Thread-safe.
  static std::optional<Decimal> Parse(std::string_view text);

  // Plain decimal text with exactly `Scale()` fractional digits ("2.50", "-0.001", "100"). Thread-safe.
  std::string ToString() const;

  // The general 29-digit layout: trailing zeros dropped, positional unless the decimal exponent of the
  // first significant digit is below -4 (then d[.ddd]E-XX); "1E-07", "1.5", "0.0001". Thread-safe.
  std::string ToGeneralString() const;

  // The same value with trailing fractional zeros removed (1.500 → 1.5, 2.0 → 2). Thread-safe.
  Decimal Normalize() const;

  // The nearest double. Thread-safe.
  double ToDouble() const;

  // The value as a 64-bit integer when it has no fractional part and fits; nothing otherwise. Thread-safe.
  std::optional<std::int64_t> TryToInt64() const;

  // Accessors. Thread-safe.
  bool IsNegative() const { return negative_; }
  bool IsZero() const { return low_ == 0 && high_ == 0; }
  int Scale() const { return scale_; }
  std::uint32_t Low() const { return static_cast<std::uint32_t>(low_); }
  std::uint32_t Mid() const { return static_cast<std::uint32_t>(low_ >> 32); }
  std::uint32_t High() const { return high_; }

  // Equality by numeric value (2.50 == 2.5, 0 == -0). Thread-safe.
  friend bool operator==(const Decimal& a, const Decimal& b);

  // A hash consistent with value equality. Thread-safe.
  std::size_t Hash() const;

private:
  std::uint64_t low_ = 0;   // mantissa bits 0..63
  std::uint32_t high_ = 0;  // mantissa bits 64..95
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace quorb

template <>
struct std::hash<quorb::Decimal> {
  std::size_t operator()(const quorb::Decimal& value) const noexcept { return value.Hash(); }
};
