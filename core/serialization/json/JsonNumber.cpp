// JSON number grammar and conversions.
#include "core/serialization/json/JsonNumber.h"

#include <charconv>
#include <optional>
#include <system_error>

#include "core/common/NumberText.h"

namespace quorb::json {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// True when `text` is an optional minus followed by digits only (no leading zero unless alone).
bool IsPlainInteger(std::string_view text) noexcept {
  // Once the grammar holds, only a point or an exponent can set a number apart from a plain
  // integer. "1e2" is therefore refused, although its value is whole.
  if (!IsJsonNumber(text)) return false;
  return text.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

bool IsJsonNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n) return false;
  if (text[i] == '0') {
    // A leading zero stands alone: for "01" the scan stops at index 1, and the final comparison
    // with the length 2 fails.
    ++i;
  } else if (text[i] >= '1' && text[i] <= '9') {
    while (i < n && IsDigit(text[i])) ++i;
  } else {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent needs a digit after its optional sign, so "1e+" is refused.
    if (i >= n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) ++i;
  }
  return i == n;
}

bool TryParseInt64(std::string_view text, std::int64_t& value) noexcept {
  if (!IsPlainInteger(text)) return false;
  std::int64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // A value out of range, such as 9223372036854775808, sets the error code. Parsing into a local
  // leaves the caller's variable untouched.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  value = v;
  return true;
}

bool TryParseUInt64(std::string_view text, std::uint64_t& value) noexcept {
  // The grammar check comes first because it refuses empty text, on which `front` may not be
  // called. "-0" is refused here, though TryParseInt64 reads it as 0.
  if (!IsPlainInteger(text) || text.front() == '-') return false;
  std::uint64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  value = v;
  return true;
}

bool TryParseDouble(std::string_view text, double& value) noexcept {
  // ParseDouble alone decides what reads; the grammar check of the integer readers is not made
  // here.
  const std::optional<double> parsed = quorb::ParseDouble(text);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

}  // namespace quorb::json
