// Proleptic Gregorian calendar arithmetic, the ISO 8601 text form and the local-offset lookup.
#include "core/common/DateTimeOffset.h"

#include <chrono>
#include <ctime>

#include "core/common/NumberText.h"

namespace quorb {
namespace {

// Converts between tick counts, calendar parts, Unix milliseconds and ISO 8601 text. Parsing walks
// the text with a cursor, settles the offset (asking the C library for the local one when none is
// written) and hands the parts to FromParts, which checks their ranges before counting days.
// Formatting goes the other way, splitting the ticks into a day count and a time of day. Both
// directions count days from 0001-01-01, so DaysFromCivil and CivilFromDays must stay exact
// inverses.
constexpr bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be within 1..12, since it indexes the table unchecked.
constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 0001-01-01 of a valid date.
constexpr std::int64_t DaysFromCivil(int year, int month, int day) {
  constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const std::int64_t y = year - 1;
  // Whole years before this one, their leap days, then the days within the year. For 1970-01-01, y
  // is 1969: 718685 + 492 - 19 + 4 = 719162, the day count behind kUnixEpochTicks.
  std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kBefore[month - 1] + day - 1;
  // The table is for common years, so this year's own leap day is added once February is over.
  if (month > 2 && IsLeapYear(year)) ++days;
  return days;
}

struct Civil {
  int year;
  int month;
  int day;
};

// The date of a day count since 0001-01-01 (0 ≤ days ≤ the last day of 9999).
Civil CivilFromDays(std::int64_t days) {
  // The cycles are 400 years (146097 days), 100 years (36524), 4 years (1461) and one year (365),
  // peeled off from the largest down.
  const std::int64_t n400 = days / 146097;
  days %= 146097;
  std::int64_t n100 = days / 36524;
  // The last day of a 400-year cycle has index 146096, which is 4 × 36524; it still belongs to the
  // fourth century, not to a fifth.
  if (n100 == 4) n100 = 3;
  days -= n100 * 36524;
  const std::int64_t n4 = days / 1461;
  days %= 1461;
  std::int64_t n1 = days / 365;
  // The same for the last day of a leap year: day index 1460 gives 4, is held at 3, and the
  // remaining 365 days lead to 31 December of year 4.
  if (n1 == 4) n1 = 3;
  days -= n1 * 365;
  const int year = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
  int month = 1;
  while (days >= DaysInMonth(year, month)) {
    days -= DaysInMonth(year, month);
    ++month;
  }
  return {year, month, static_cast<int>(days) + 1};
}

// The offset of this machine's local time zone, in whole minutes, for a local clock reading.
int LocalOffsetMinutes(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value leaves it to mktime to decide whether daylight time applies.
  local.tm_isdst = -1;
  // mktime fills tm_gmtoff with the offset in force at that reading (standard or daylight time).
  std::mktime(&local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

// Writes exactly `width` digits, zero-padded on the left. The value must not be negative, and
// `width` must not exceed the buffer's 8.
void AppendDigits(std::string& out, std::int64_t value, int width) {
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<std::size_t>(width));
}

// A cursor over the text being parsed.
class Cursor {
public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  // The '\0' at the end lets callers test for a character without checking AtEnd first; it is
  // neither a digit nor a separator, so those tests just fail.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Skip() { ++pos_; }

  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  // Exactly `count` digits.
  std::optional<int> Digits(int count) {
    // On failure the cursor stays after the digits already read; the parser gives up then, so
    // nothing is rewound.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = Peek();
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

  // One or more digits as fractional ticks, rounded half up (may reach a whole second).
  std::optional<std::int64_t> FractionTicks() {
    std::int64_t ticks = 0;
    int count = 0;
    bool roundUp = false;
    while (Peek() >= '0' && Peek() <= '9') {
      const int digit = Peek() - '0';
      // Seven digits make whole ticks, the eighth decides the rounding, and later ones are
      // consumed but have no effect.
      if (count < 7) {
        ticks = ticks * 10 + digit;
      } else if (count == 7) {
        roundUp = digit >= 5;
      }
      ++count;
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    // Short fractions are scaled up to ticks: ".12" reads as 12 and becomes 1,200,000.
    for (int i = count; i < 7; ++i) ticks *= 10;
    return ticks + (roundUp ? 1 : 0);
  }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

DateTimeOffset DateTimeOffset::UtcNow() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>>(
      sinceEpoch);
  return {kUnixEpochTicks + ticks.count(), 0};
}

DateTimeOffset DateTimeOffset::FromUnixMilliseconds(std::int64_t milliseconds) {
  return {kUnixEpochTicks + milliseconds * (kTicksPerSecond / 1000), 0};
}

std::optional<DateTimeOffset> DateTimeOffset::FromParts(int year, int month, int day, int hour, int minute,
                                                        int second, std::int64_t fractionTicks, int offsetMinutes) {
  // The month test must stand before the day test, because DaysInMonth indexes its table with it.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  if (fractionTicks < 0 || fractionTicks >= kTicksPerSecond) return std::nullopt;
  if (offsetMinutes < -kMaxOffsetMinutes || offsetMinutes > kMaxOffsetMinutes) return std::nullopt;
  const std::int64_t ticks = DaysFromCivil(year, month, day) * kTicksPerDay + hour * 3600 * kTicksPerSecond +
                             minute * kTicksPerMinute + second * kTicksPerSecond + fractionTicks;
  const DateTimeOffset result{ticks, offsetMinutes};
  const std::int64_t utc = result.UtcTicks();
  // A valid clock reading can still fall outside the range in UTC: 0001-01-01T00:30 at +01:00 is
  // 30 minutes before the first tick.
  if (utc < 0 || utc > kMaxTicks) return std::nullopt;
  return result;
}

std::optional<DateTimeOffset> DateTimeOffset::TryParseIso8601(std::string_view text) {
  while (!text.empty() && IsNumberWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsNumberWhiteSpace(text.back())) text.remove_suffix(1);
  Cursor cursor(text);
  const auto year = cursor.Digits(4);
  if (!year || !cursor.Take('-')) return std::nullopt;
  const auto month = cursor.Digits(2);
  if (!month || !cursor.Take('-')) return std::nullopt;
  const auto day = cursor.Digits(2);
  if (!day) return std::nullopt;

  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t fraction = 0;
  // Stays empty when no offset is written, which keeps that case apart from an explicit zero such
  // as Z.
  std::optional<int> offset;
  if (!cursor.AtEnd()) {
    if (!cursor.Take('T') && !cursor.Take('t') && !cursor.Take(' ')) return std::nullopt;
    const auto h = cursor.Digits(2);
    if (!h || !cursor.Take(':')) return std::nullopt;
    const auto m = cursor.Digits(2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (cursor.Take(':')) {
      const auto s = cursor.Digits(2);
      if (!s) return std::nullopt;
      second = *s;
      if (cursor.Take('.') || cursor.Take(',')) {
        const auto f = cursor.FractionTicks();
        if (!f) return std::nullopt;
        fraction = *f;
      }
    }
    if (cursor.Take('Z') || cursor.Take('z')) {
      offset = 0;
    } else if (cursor.Peek() == '+' || cursor.Peek() == '-') {
      const int sign = cursor.Peek() == '-' ? -1 : 1;
      cursor.Skip();
      const auto offsetHours = cursor.Digits(2);
      if (!offsetHours) return std::nullopt;
      int offsetMinutePart = 0;
      if (!cursor.AtEnd()) {
        // The result is ignored on purpose: the colon is optional, so +05:30 and +0530 read alike.
        cursor.Take(':');
        const auto om = cursor.Digits(2);
        // Checked here because FromParts sees only the total: +01:75 would pass there as 135
        // minutes.
        if (!om || *om > 59) return std::nullopt;
        offsetMinutePart = *om;
      }
      // The sign covers both parts: -03:30 is -210.
      offset = sign * (*offsetHours * 60 + offsetMinutePart);
    }
    if (!cursor.AtEnd()) return std::nullopt;
  }

  // Seconds' fractions that rounded up to a whole second carry into the time.
  std::int64_t carry = 0;
  // FromParts refuses a fraction of a whole second, so the second is held back and added to the
  // finished ticks, where it runs on into minutes, days and years by itself.
  if (fraction == kTicksPerSecond) {
    fraction = 0;
    carry = kTicksPerSecond;
  }
  // The local lookup runs on parts not yet checked for range; FromParts refuses bad ones right
  // after, whatever offset came back.
  const int offsetMinutes =
      offset ? *offset : LocalOffsetMinutes(*year, *month, *day, hour, minute, second);
  auto result = FromParts(*year, *month, *day, hour, minute, second, fraction, offsetMinutes);
  if (!result) return std::nullopt;
  result->ticks += carry;
  const std::int64_t utc = result->UtcTicks();
  // The carry came after FromParts' checks, so the limits are tested again. The clock reading
  // needs its own test: 9999-12-31T23:59:59.99999999+01:00 leaves year 9999 locally while its UTC
  // instant does not.
  if (result->ticks > kMaxTicks || utc < 0 || utc > kMaxTicks) return std::nullopt;
  return result;
}

std::int64_t DateTimeOffset::ToUnixMilliseconds() const {
  const std::int64_t sinceEpoch = UtcTicks() - kUnixEpochTicks;
  constexpr std::int64_t kTicksPerMillisecond = kTicksPerSecond / 1000;
  std::int64_t result = sinceEpoch / kTicksPerMillisecond;
  // Division truncates towards zero, so one tick before the epoch would give 0; the correction
  // makes it -1.
  if (sinceEpoch % kTicksPerMillisecond < 0) --result;
  return result;
}

std::string DateTimeOffset::ToIso8601() const {
  // `ticks` is a public member and may hold anything; clamping keeps the day count within what
  // CivilFromDays accepts and the year within four digits.
  const std::int64_t clamped = ticks < 0 ? 0 : (ticks > kMaxTicks ? kMaxTicks : ticks);
  const Civil date = CivilFromDays(clamped / kTicksPerDay);
  std::int64_t timeOfDay = clamped % kTicksPerDay;
  std::string out;
  out.reserve(33);
  AppendDigits(out, date.year, 4);
  out.push_back('-');
  AppendDigits(out, date.month, 2);
  out.push_back('-');
  AppendDigits(out, date.day, 2);
  out.push_back('T');
  AppendDigits(out, timeOfDay / (3600 * kTicksPerSecond), 2);
  timeOfDay %= 3600 * kTicksPerSecond;
  out.push_back(':');
  AppendDigits(out, timeOfDay / kTicksPerMinute, 2);
  timeOfDay %= kTicksPerMinute;
  out.push_back(':');
  AppendDigits(out, timeOfDay / kTicksPerSecond, 2);
  std::int64_t fraction = timeOfDay % kTicksPerSecond;
  if (fraction != 0) {
    // The width shrinks with each dropped zero so that leading zeros survive: 500,000 ticks become
    // 5 at width 2, written ".05".
    int width = 7;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    out.push_back('.');
    AppendDigits(out, fraction, width);
  }
  // Sign and size are split so that the hour and minute parts both come out non-negative: -210
  // gives "-03:30".
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  out.push_back(offsetMinutes < 0 ? '-' : '+');
  AppendDigits(out, magnitude / 60, 2);
  out.push_back(':');
  AppendDigits(out, magnitude % 60, 2);
  return out;
}

}  // namespace quorb
