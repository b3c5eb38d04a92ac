// DateTimeOffset: a clock reading in 100-nanosecond ticks together with its offset from UTC.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// A point in time as a clock showed it: `ticks` is the clock reading in 100 ns units since
// 0001-01-01T00:00:00 in the clock's own offset, `offsetMinutes` the offset from UTC (-840..840).
// The default value is 0001-01-01T00:00:00+00:00, the earliest representable time.
// Equality and order are by the instant (UTC), as in 10:00+01:00 == 09:00+00:00; compare the members to
// tell equal instants written with different offsets apart.
struct DateTimeOffset {
  static constexpr std::int64_t kTicksPerSecond = 10'000'000;
  static constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
  static constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
  // 9999-12-31T23:59:59.9999999
  static constexpr std::int64_t kMaxTicks = 3'652'059 * kTicksPerDay - 1;
  static constexpr int kMaxOffsetMinutes = 14 * 60;
  // Ticks of 1970-01-01T00:00:00.
  static constexpr std::int64_t kUnixEpochTicks = 719'162 * kTicksPerDay;

  std::int64_t ticks = 0;
  std::int32_t offsetMinutes = 0;

  // The current time in UTC (offset +00:00), to the clock's resolution in ticks. Thread-safe.
  static DateTimeOffset UtcNow();

  // The instant `milliseconds` after 1970-01-01T00:00:00Z, at offset +00:00. Thread-safe.
  static DateTimeOffset FromUnixMilliseconds(std::int64_t milliseconds);

  // Builds a time from its calendar parts (fractionTicks 0..9999999); nothing when a part is out of
  // range, the offset is beyond ±14:00 or the UTC instant leaves years 1..9999. Thread-safe.
  static std::optional<DateTimeOffset> FromParts(int year, int month, int day, int hour, int minute, int second,
                                                 std::int64_t fractionTicks, int offsetMinutes);

  // Reads an ISO 8601 date and time: yyyy-MM-dd, then T (or t or one space) and HH:mm, optionally :ss
  // and a fraction ("." or "," and digits, rounded to ticks); then Z, ±HH:mm, ±HHmm, ±HH or nothing.
  // Without an offset the time is taken at the offset of this machine's local time zone for that date;
  // a date alone is midnight. White space (as number readers skip it) may stand around the text.
  // Accepts what ToIso8601 writes. Nothing for any other text or an out-of-range value. Thread-safe.
  static std::optional<DateTimeOffset> TryParseIso8601(std::string_view text);

  // The instant in UTC ticks. Thread-safe.
  std::int64_t UtcTicks() const { return ticks - offsetMinutes * kTicksPerMinute; }

  // Milliseconds since 1970-01-01T00:00:00Z, fractions dropped towards minus infinity. Thread-safe.
  std::int64_t ToUnixMilliseconds() const;

  // The clock reading in its own offset as yyyy-MM-ddTHH:mm:ss, a fraction of up to seven digits with
  // trailing zeros dropped (none when zero), and the offset as ±HH:MM, zero as +00:00 (never Z):
  // "2025-03-04T05:06:07.12+00:00". Thread-safe.
  std::string ToIso8601() const;

  friend bool operator==(const DateTimeOffset& a, const DateTimeOffset& b) { return a.UtcTicks() == b.UtcTicks(); }
  friend std::strong_ordering operator<=>(const DateTimeOffset& a, const DateTimeOffset& b) {
    return a.UtcTicks() <=> b.UtcTicks();
  }
};

}  // namespace quorb

template <>
struct std::hash<quorb::DateTimeOffset> {
  std::size_t operator()(const quorb::DateTimeOffset& value) const noexcept {
    return std::hash<std::int64_t>{}(value.UtcTicks());
  }
};
