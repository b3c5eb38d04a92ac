// Decimal arithmetic on a 128-bit working integer: parsing with rounding, text layouts, conversions.
#include "core/common/Decimal.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "core/common/NumberText.h"

namespace quorb {
namespace {

// Implements a decimal as a 96-bit mantissa, a scale and a sign, widening the mantissa to a
// 128-bit integer whenever it has to be computed with. Parse collects the significant digits and a
// decimal exponent, then packs as many digits as fit and rounds the rest. Values with different
// scales can be equal, so equality, hashing, integer conversion and the general layout all go
// through Normalize first. Zero is kept without a sign throughout, which lets equality compare the
// fields directly.
__extension__ typedef unsigned __int128 Mantissa;

constexpr Mantissa kMaxMantissa = (Mantissa{1} << 96) - 1;

Mantissa Combine(std::uint64_t low, std::uint32_t high) { return (Mantissa{high} << 64) | low; }

std::string MantissaDigits(Mantissa value) {
  if (value == 0) return "0";
  // 2^128 has 39 digits, so 40 characters hold any value; they are filled from the back, as
  // division yields the lowest digit first.
  char buffer[40];
  char* end = buffer + sizeof buffer;
  char* p = end;
  while (value != 0) {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  return std::string(p, end);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Decimal Decimal::FromInt64(std::int64_t value) {
  Decimal result;
  result.negative_ = value < 0;
  // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude 2^63
  // has no signed counterpart.
  result.low_ = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return result;
}

std::optional<Decimal> Decimal::FromParts(std::uint32_t low, std::uint32_t mid, std::uint32_t high, bool negative,
                                          int scale) {
  if (scale < 0 || scale > kMaxScale) return std::nullopt;
  Decimal result;
  result.low_ = (std::uint64_t{mid} << 32) | low;
  result.high_ = high;
  result.scale_ = static_cast<std::uint8_t>(scale);
  result.negative_ = negative && !result.IsZero();
  return result;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  while (!text.empty() && IsNumberWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsNumberWhiteSpace(text.back())) text.remove_suffix(1);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Significant digits (from the first non-zero one) and the position of the decimal point relative
  // to them: value = 0.digits × 10^pointScale.
  std::string digits;
  // "12.5" gives digits 125 and pointScale 2; "0.0012" gives digits 12 and pointScale -2.
  long long pointScale = 0;
  bool anyDigit = false;
  bool afterPoint = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (IsDigit(c)) {
      anyDigit = true;
      if (c != '0' || !digits.empty()) {
        digits.push_back(c);
        if (!afterPoint) ++pointScale;
      } else if (afterPoint) {
        --pointScale;
      }
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exponentNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponentNegative = text[pos] == '-';
      ++pos;
    }
    const std::size_t start = pos;
    long long exponent = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      // The cap keeps a long exponent from overflowing; a value that large is already far outside
      // the range either way.
      exponent = std::min<long long>(exponent * 10 + (text[pos] - '0'), 1'000'000'000LL);
      ++pos;
    }
    if (pos == start) return std::nullopt;
    pointScale += exponentNegative ? -exponent : exponent;
  }
  if (pos != text.size()) return std::nullopt;

  Decimal result;
  if (digits.empty()) {
    // A zero has no significant digits but keeps its written scale: "0.00" has pointScale -2 and
    // so scale 2.
    result.scale_ = static_cast<std::uint8_t>(std::clamp<long long>(-pointScale, 0, kMaxScale));
    return result;
  }
  // The largest mantissa has 29 digits, so a longer integer part cannot fit; stopping here also
  // spares the loop below from padding a huge exponent with zeros.
  if (pointScale > 29) return std::nullopt;

  // Take digits (padding with zeros up to the point) while the scale allows and the mantissa fits.
  long long e = pointScale;
  std::size_t next = 0;
  Mantissa mantissa = 0;
  // `e` is the power of ten still owed to the mantissa. "2.50" starts at 1 and ends with mantissa
  // 250 and e = -2, hence scale 2; "1.5e3" starts at 4 and is padded to 1500 with e = 0.
  while (e > 0 || (next < digits.size() && e > -kMaxScale)) {
    const int digit = next < digits.size() ? digits[next] - '0' : 0;
    // Tests whether mantissa × 10 + digit would pass the maximum before doing it; the digit then
    // stays at `next` for the rounding.
    if (mantissa > (kMaxMantissa - static_cast<Mantissa>(digit)) / 10) break;
    mantissa = mantissa * 10 + static_cast<Mantissa>(digit);
    if (next < digits.size()) ++next;
    --e;
  }
  // Round the rest half to even.
  if (next < digits.size() && digits[next] >= '5') {
    bool roundUp = true;
    // An exact half goes up only from an odd mantissa; any non-zero digit after the 5 makes it
    // more than half.
    if (digits[next] == '5' && mantissa % 2 == 0) {
      roundUp = std::any_of(digits.begin() + static_cast<std::ptrdiff_t>(next) + 1, digits.end(),
                            [](char c) { return c != '0'; });
    }
    if (roundUp) {
      ++mantissa;
      if (mantissa > kMaxMantissa) {
        // Rounding went past 96 bits, so one digit is given up: the maximum plus one, divided by
        // ten and rounded, is this value, and `e` rises to match.
        mantissa = (kMaxMantissa / 10) + 1;
        ++e;
      }
    }
  }
  // Integer places are still owed, so the value is too large. This also catches a maximum at scale
  // 0 that was rounded up.
  if (e > 0) return std::nullopt;
  // Below 10^-28 the digits were never taken, so the result is an unsigned zero at the largest
  // scale.
  if (e <= -(kMaxScale + 1)) {
    result.scale_ = kMaxScale;
    return result;
  }
  result.low_ = static_cast<std::uint64_t>(mantissa);
  result.high_ = static_cast<std::uint32_t>(mantissa >> 64);
  result.scale_ = static_cast<std::uint8_t>(-e);
  result.negative_ = negative && mantissa != 0;
  return result;
}

std::string Decimal::ToString() const {
  const std::string digits = MantissaDigits(Combine(low_, high_));
  std::string out;
  if (negative_) out.push_back('-');
  const std::size_t scale = scale_;
  if (scale == 0) {
    out.append(digits);
  } else if (digits.size() > scale) {
    out.append(digits, 0, digits.size() - scale);
    out.push_back('.');
    out.append(digits, digits.size() - scale);
  } else {
    out.append("0.");
    // Fills the gap between the point and the first digit: mantissa 1 at scale 3 gives "0.001".
    out.append(scale - digits.size(), '0');
    out.append(digits);
  }
  return out;
}

std::string Decimal::ToGeneralString() const {
  const Decimal normal = Normalize();
  if (normal.IsZero()) return "0";
  const std::string digits = MantissaDigits(Combine(normal.low_, normal.high_));
  // The power of ten of the first digit: 0.000015 is mantissa 15 at scale 6, so 2 - 1 - 6 = -5,
  // and the text is "1.5E-05".
  const int exponent = static_cast<int>(digits.size()) - 1 - normal.scale_;
  if (exponent >= -4) return normal.ToString();
  std::string out;
  if (negative_) out.push_back('-');
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.append("E-");
  if (-exponent < 10) out.push_back('0');
  out.append(std::to_string(-exponent));
  return out;
}

Decimal Decimal::Normalize() const {
  Mantissa mantissa = Combine(low_, high_);
  int scale = scale_;
  // Only fractional zeros go: 1500 at scale 3 becomes 15 at scale 1, while 100 at scale 0 stays.
  while (scale > 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --scale;
  }
  Decimal result = *this;
  result.low_ = static_cast<std::uint64_t>(mantissa);
  result.high_ = static_cast<std::uint32_t>(mantissa >> 64);
  result.scale_ = static_cast<std::uint8_t>(mantissa == 0 ? 0 : scale);
  return result;
}

double Decimal::ToDouble() const {
  // Through the text so the result is correctly rounded.
  std::string text = MantissaDigits(Combine(low_, high_));
  text.append("e-").append(std::to_string(scale_));
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return negative_ ? -value : value;
}

std::optional<std::int64_t> Decimal::TryToInt64() const {
  const Decimal normal = Normalize();
  if (normal.scale_ != 0 || normal.high_ != 0) return std::nullopt;
  // 2^63 is allowed as a negative magnitude but not as a positive value, hence the different
  // comparisons below.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (normal.negative_) {
    if (normal.low_ > kLimit) return std::nullopt;
    return static_cast<std::int64_t>(0 - normal.low_);
  }
  if (normal.low_ >= kLimit) return std::nullopt;
  return static_cast<std::int64_t>(normal.low_);
}

bool operator==(const Decimal& a, const Decimal& b) {
  const Decimal x = a.Normalize();
  const Decimal y = b.Normalize();
  return x.low_ == y.low_ && x.high_ == y.high_ && x.scale_ == y.scale_ && x.negative_ == y.negative_;
}

std::size_t Decimal::Hash() const {
  // Hashing the normal form gives 2.50 and 2.5 the same hash, as their equality requires.
  const Decimal normal = Normalize();
  std::size_t hash = std::hash<std::uint64_t>{}(normal.low_);
  hash = hash * 31 + normal.high_;
  hash = hash * 31 + normal.scale_;
  return hash * 2 + (normal.negative_ ? 1 : 0);
}

}  // namespace quorb
