// Float layout on top of std::to_chars, and hand-written number grammars over std::from_chars.
#include "core/common/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quorb {
namespace {

// Lays out shortest scientific digits ("-d.ddde+XX" from to_chars) in the general layout.
std::string LayOut(std::string_view scientific, int positionalLimit) {
  // The text arrives as to_chars wrote it, so it is taken apart into sign, digits and exponent,
  // then put together again from those three. For "-1.5e-03" they are a minus, "15" and -3.
  std::string_view rest = scientific;
  bool negative = false;
  if (!rest.empty() && rest.front() == '-') {
    negative = true;
    rest.remove_prefix(1);
  }
  const std::size_t ePos = rest.find('e');
  std::string_view mantissa = rest.substr(0, ePos);
  std::string_view exponentText = rest.substr(ePos + 1);
  // from_chars accepts a leading '-' but not a leading '+', so the plus of "e+20" has to go before
  // the exponent can be read.
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  std::string digits;
  digits.reserve(mantissa.size());
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // to_chars keeps no trailing zeros in the shortest form, but be safe: they carry no precision.
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // At least one digit is left, since the trimming loop stops at a single one. Zero therefore
  // reaches the layouts below as "0" with exponent 0 and comes out as "0", or "-0" with the sign.
  const int count = static_cast<int>(digits.size());

  std::string out;
  out.reserve(32);
  if (negative) out.push_back('-');
  // The upper bound grows with the digits, so a long number is not cut into an exponent form while
  // its digits still reach the units place. With limit 15, 1e15 (one digit) becomes "1E+15", but
  // 12345678901234567 (17 digits, exponent 16) stays positional.
  if (exponent < -4 || exponent >= std::max(count, positionalLimit)) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('E');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out.push_back('0');
    out.append(std::to_string(magnitude));
  } else if (exponent < 0) {
    out.append("0.");
    // The first significant digit stands -exponent places after the point, so one zero fewer goes
    // before it: digits "15" with exponent -3 give "0.0015".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  } else if (count > exponent + 1) {
    // The integer part takes exponent + 1 digits: "12345" with exponent 2 splits into "123.45".
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    out.append(digits);
    // Zeros fill the places between the last digit and the units: "12" with exponent 3 needs 3 + 1
    // - 2 = 2 of them and gives "1200".
    out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
  }
  return out;
}

template <typename Float>
std::string FormatGeneral(Float value, int positionalLimit) {
  // Non-finite values leave here because to_chars would give them words, which LayOut cannot split
  // into digits and an exponent. The sign of a NaN is dropped.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  // The overload follows Float, so a float gets the shortest digits that identify it among floats:
  // 0.1f gives "1e-01", not the longer digits of its value widened to double. The longest double
  // in this form takes 24 characters, well within the buffer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return LayOut(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), positionalLimit);
}

// A checked number body: sign, integer digits, fraction digits, exponent digits (all views into the text).
struct NumberParts {
  bool negative = false;
  std::string_view integer;
  std::string_view fraction;
  bool hasExponent = false;
  bool exponentNegative = false;
  std::string_view exponent;
};

// Decimal exponent of the first significant digit, saturated; used only to tell overflow from underflow.
long long LeadingExponent(const NumberParts& parts) {
  long long exponentValue = 0;
  for (char c : parts.exponent) {
    // Capping after each digit keeps the product near ten billion at most, so an exponent of any
    // length cannot overflow the long long.
    exponentValue = std::min<long long>(exponentValue * 10 + (c - '0'), 1'000'000'000LL);
  }
  if (parts.exponentNegative) exponentValue = -exponentValue;
  const std::size_t firstInteger = parts.integer.find_first_not_of('0');
  if (firstInteger != std::string_view::npos) {
    // Leading zeros don't count: "00123" has its first significant digit at index 2 of 5, which
    // gives 5 - 2 - 1 = 2, as in 1.23e2.
    return exponentValue + static_cast<long long>(parts.integer.size() - firstInteger) - 1;
  }
  const std::size_t firstFraction = parts.fraction.find_first_not_of('0');
  if (firstFraction != std::string_view::npos) {
    // For ".00123" the index is 2, which gives -3, as in 1.23e-3.
    return exponentValue - static_cast<long long>(firstFraction) - 1;
  }
  return std::numeric_limits<long long>::min();  // zero
}

// Converts checked digits; `body` is the text from_chars can read (no leading '+', digits before '.').
std::optional<double> Convert(std::string_view body, const NumberParts& parts) {
  double value = 0;
  // result_out_of_range covers both too large and too small and leaves the value unset, so the
  // parts have to decide which it was: 1e400 leads with 400 and becomes infinity, 1e-400 leads
  // with -400 and becomes zero. Testing against 0 is enough because both limits of double lie
  // hundreds of decades away from it.
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const bool overflow = LeadingExponent(parts) > 0;
    const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    return parts.negative ? -magnitude : magnitude;
  }
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return std::nullopt;
  return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances pos past the run of digits and returns it as a view into text. The view is empty when
// no digit stands at pos, which callers use to detect a missing part.
std::string_view TakeDigits(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view TrimNumberWhiteSpace(std::string_view text) {
  while (!text.empty() && IsNumberWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsNumberWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

template <typename Int>
std::optional<Int> ParseInteger(std::string_view text, bool allowWhiteSpaceAndSign) {
  bool negative = false;
  if (allowWhiteSpaceAndSign) {
    text = TrimNumberWhiteSpace(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
    }
  }
  // Also refuses a lone sign and a second one, since just one was removed above.
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  // Accumulate towards the negative side so the minimum value parses without overflow.
  Int value = 0;
  const Int min = std::numeric_limits<Int>::min();
  for (char c : text) {
    const int digit = c - '0';
    // Division truncates towards zero, which for these negative values rounds up to the smallest
    // value that can still take the digit. For 32 bits and digit 8 the bound is -214748364, so
    // 2147483648 can be accumulated; digit 9 raises it to -214748363 and the same prefix is
    // refused.
    if (value < (min + digit) / 10) return std::nullopt;
    value = static_cast<Int>(value * 10 - digit);
  }
  if (!negative) {
    // The minimum has no positive counterpart: "-2147483648" is accepted, "2147483648" is not.
    if (value == min) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace

std::string FormatDouble(double value) { return FormatGeneral(value, 15); }

std::string FormatSingle(float value) { return FormatGeneral(value, 7); }

std::string FormatRoundTripNonFinite(double value) { return FormatGeneral(value, 15); }

std::optional<double> ParseDouble(std::string_view text) {
  NumberParts parts;
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') {
    parts.negative = true;
    ++pos;
  }
  parts.integer = TakeDigits(text, pos);
  // A lone "0" passes, but "01" does not.
  if (parts.integer.empty() || (parts.integer.size() > 1 && parts.integer.front() == '0')) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    parts.fraction = TakeDigits(text, pos);
    if (parts.fraction.empty()) return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    parts.hasExponent = true;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      parts.exponentNegative = text[pos] == '-';
      ++pos;
    }
    parts.exponent = TakeDigits(text, pos);
    if (parts.exponent.empty()) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // The text can go to from_chars as it stands: this grammar has no leading plus, and from_chars
  // does accept one inside the exponent.
  return Convert(text, parts);
}

std::optional<double> ParseDoubleInvariant(std::string_view text) {
  text = TrimNumberWhiteSpace(text);
  NumberParts parts;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    parts.negative = text[pos] == '-';
    ++pos;
  }
  // The words must fill all that remains after the sign. Anything longer, such as "NaN1", falls
  // through to the digit rules and fails there.
  const std::string_view word = text.substr(pos);
  if (EqualsIgnoringAsciiCase(word, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  if (EqualsIgnoringAsciiCase(word, "Infinity")) {
    return parts.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  parts.integer = TakeDigits(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    parts.fraction = TakeDigits(text, pos);
  }
  // Either side of the point may be empty but not both, so "5." and ".5" pass while "." and a bare
  // sign do not.
  if (parts.integer.empty() && parts.fraction.empty()) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    parts.hasExponent = true;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      parts.exponentNegative = text[pos] == '-';
      ++pos;
    }
    parts.exponent = TakeDigits(text, pos);
    if (parts.exponent.empty()) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  // Rebuilds the number in a form from_chars reads, without plus signs or a bare point: "+.5e+3"
  // becomes "0.5e3" and "5." becomes "5".
  std::string body;
  body.reserve(text.size() + 2);
  if (parts.negative) body.push_back('-');
  body.append(parts.integer.empty() ? std::string_view("0") : parts.integer);
  if (!parts.fraction.empty()) {
    body.push_back('.');
    body.append(parts.fraction);
  }
  if (parts.hasExponent) {
    body.push_back('e');
    if (parts.exponentNegative) body.push_back('-');
    body.append(parts.exponent);
  }
  return Convert(body, parts);
}

std::optional<std::int32_t> TryParseInt32(std::string_view text, bool allowWhiteSpaceAndSign) {
  return ParseInteger<std::int32_t>(text, allowWhiteSpaceAndSign);
}

std::optional<std::int64_t> TryParseInt64(std::string_view text, bool allowWhiteSpaceAndSign) {
  return ParseInteger<std::int64_t>(text, allowWhiteSpaceAndSign);
}

}  // namespace quorb
