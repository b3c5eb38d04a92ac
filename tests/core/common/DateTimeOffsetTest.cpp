// Tests of the date-time with offset: calendar, ISO 8601 text in both directions, instants.
#include "core/common/DateTimeOffset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorb {
namespace {

// Checks a date-time held as clock ticks plus an offset in minutes, going from parts, text or Unix
// milliseconds to a value and back to text. The ticks hold the clock reading as written, not UTC,
// so comparing, hashing and converting to Unix time have to take the offset into account. Text
// without an offset depends on the process time zone, which the fixture near the end changes and
// puts back.
DateTimeOffset Make(int year, int month, int day, int hour, int minute, int second, std::int64_t fraction,
                    int offset) {
  const auto value = DateTimeOffset::FromParts(year, month, day, hour, minute, second, fraction, offset);
  EXPECT_TRUE(value.has_value());
  // Refused parts have already been recorded as a failure; the default value lets the caller
  // continue without reading an empty optional.
  return value.value_or(DateTimeOffset{});
}

TEST(DateTimeOffset, WritesTheIsoForm) {
  // The fraction counts units of 100 nanoseconds: 1'200'000 is 0.12 seconds and 1 is 0.0000001.
  // Trailing zeros are dropped, and a zero fraction drops the point too. The offset is in minutes,
  // so -330 is written as -05:30.
  const std::pair<DateTimeOffset, std::string_view> rows[] = {
      {Make(2025, 3, 4, 5, 6, 7, 1'200'000, 0), "2025-03-04T05:06:07.12+00:00"},
      {Make(2025, 3, 5, 10, 0, 0, 0, 60), "2025-03-05T10:00:00+01:00"},
      {Make(2025, 3, 5, 10, 0, 0, 0, -330), "2025-03-05T10:00:00-05:30"},
      {Make(2024, 2, 29, 23, 59, 59, 1, 330), "2024-02-29T23:59:59.0000001+05:30"},
      {Make(2024, 12, 31, 0, 0, 0, 9'999'999, -480), "2024-12-31T00:00:00.9999999-08:00"},
      {Make(9999, 12, 31, 23, 59, 59, 9'999'999, 0), "9999-12-31T23:59:59.9999999+00:00"},
      {DateTimeOffset{}, "0001-01-01T00:00:00+00:00"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(value.ToIso8601(), text);
}

TEST(DateTimeOffset, RoundTripsWithOffsets) {
  // Only texts already in the written form can come back unchanged. The last one stays in range
  // because +14:00 puts its UTC instant before the end of year 9999.
  for (std::string_view text : {"2025-03-04T05:06:07.12+00:00", "2025-03-04T05:06:07+05:30",
                                "2025-03-04T05:06:07.1234567-08:00", "2000-02-29T00:00:00.5+14:00",
                                "0001-01-01T00:00:00+00:00", "9999-12-31T23:59:59.9999999+14:00"}) {
    const auto parsed = DateTimeOffset::TryParseIso8601(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->ToIso8601(), text);
  }
  const auto parsed = DateTimeOffset::TryParseIso8601("2025-03-04T05:06:07+05:30");
  EXPECT_EQ(parsed->offsetMinutes, 330);
  // The ticks equal those of 05:06:07 with offset 0: the offset is kept beside the clock reading
  // and not subtracted from it.
  EXPECT_EQ(parsed->ticks, Make(2025, 3, 4, 5, 6, 7, 0, 0).ticks);
}

TEST(DateTimeOffset, ReadsOtherIsoForms) {
  // Digits beyond the seventh are rounded, not cut: .123456789 becomes .1234568. Rounding can
  // carry through every field, so eight nines on the last second of 2025 give the first instant of
  // 2026.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07+00:00"},
      {"2025-03-04t05:06:07.5z", "2025-03-04T05:06:07.5+00:00"},
      {"2025-03-04 05:06:07+0530", "2025-03-04T05:06:07+05:30"},
      {"2025-03-04T05:06-08", "2025-03-04T05:06:00-08:00"},
      {"2025-03-04T05:06:07,25+01:00", "2025-03-04T05:06:07.25+01:00"},
      {" 2025-03-04T05:06:07.120Z\n", "2025-03-04T05:06:07.12+00:00"},
      {"2025-03-04T05:06:07.123456789Z", "2025-03-04T05:06:07.1234568+00:00"},
      {"2025-12-31T23:59:59.99999999Z", "2026-01-01T00:00:00+00:00"},
  };
  for (const auto& [input, written] : rows) {
    const auto parsed = DateTimeOffset::TryParseIso8601(input);
    ASSERT_TRUE(parsed.has_value()) << input;
    EXPECT_EQ(parsed->ToIso8601(), written) << input;
  }
}

TEST(DateTimeOffset, RefusesOtherTexts) {
  // Several rows are well formed but leave the range: midnight on 0001-01-01 at +01:00 is an hour
  // before the first instant, 9999-12-31T23:59:59-00:01 falls into the next year, and eight nines
  // there would round up past the end. White space is accepted around the text but not before the
  // Z.
  for (std::string_view text :
       {"", "not a date", "2025-02-30T00:00:00Z", "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z",
        "2025-03-04T24:00:00Z", "2025-03-04T05:60:00Z", "2025-03-04T05:06:60Z", "2025-03-04T05:06:07+15:00",
        "2025-03-04T05:06:07+05:60", "2025-03-04T05:06:07.Z", "2025-03-04T05:06:07ZZ", "2025-3-4T05:06:07Z",
        "2025-03-04T5:06:07Z", "2025-03-04X05:06:07Z", "2025-03-04T05:06:07 Z", "0000-01-01T00:00:00Z",
        "0001-01-01T00:00:00+01:00", "9999-12-31T23:59:59-00:01", "9999-12-31T23:59:59.99999999Z",
        "2025-03-04T05:06:07+5:30", "12025-03-04T05:06:07Z", "2025-03-04T"}) {
    EXPECT_FALSE(DateTimeOffset::TryParseIso8601(text).has_value()) << text;
  }
}

TEST(DateTimeOffset, ComparesInstants) {
  const auto a = *DateTimeOffset::TryParseIso8601("2025-03-05T10:00:00+01:00");
  const auto b = *DateTimeOffset::TryParseIso8601("2025-03-05T09:00:00Z");
  const auto c = *DateTimeOffset::TryParseIso8601("2025-03-05T09:30:00+00:00");
  EXPECT_EQ(a, b);
  EXPECT_NE(a.offsetMinutes, b.offsetMinutes);
  EXPECT_LT(b, c);
  EXPECT_GT(c, a);
  // 10:00 at +01:00 and 09:00 at UTC are equal, so their hashes have to match or unordered
  // containers would keep both.
  EXPECT_EQ(std::hash<DateTimeOffset>{}(a), std::hash<DateTimeOffset>{}(b));
}

TEST(DateTimeOffset, UnixMilliseconds) {
  EXPECT_EQ(DateTimeOffset::FromUnixMilliseconds(0).ToIso8601(), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(DateTimeOffset::FromUnixMilliseconds(1'741'064'767'120).ToIso8601(), "2025-03-04T05:06:07.12+00:00");
  EXPECT_EQ(DateTimeOffset::FromUnixMilliseconds(-1).ToIso8601(), "1969-12-31T23:59:59.999+00:00");
  EXPECT_EQ(DateTimeOffset::TryParseIso8601("2025-03-04T06:06:07.1205+01:00")->ToUnixMilliseconds(), 1'741'064'767'120);
  // This is half a millisecond before the epoch. The conversion rounds down and gives -1; cutting
  // towards zero would give 0. In the same way .1205 above gives 120 milliseconds.
  EXPECT_EQ(DateTimeOffset::TryParseIso8601("1969-12-31T23:59:59.9995Z")->ToUnixMilliseconds(), -1);
}

TEST(DateTimeOffset, UtcNowIsTheSystemClockInUtc) {
  // Both bounds are cut to whole milliseconds, like the value under test, so all three may be
  // equal. The check relies on the system clock not being set back in between.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const DateTimeOffset now = DateTimeOffset::UtcNow();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(now.offsetMinutes, 0);
  EXPECT_GE(now.ToUnixMilliseconds(), before);
  EXPECT_LE(now.ToUnixMilliseconds(), after);
}

TEST(DateTimeOffset, CalendarAgreesWithTheStandardLibrary) {
  using namespace std::chrono;
  constexpr std::int64_t kDays = DateTimeOffset::kMaxTicks / DateTimeOffset::kTicksPerDay;
  const sys_days first = sys_days(year_month_day(year(1), month(1), day(1)));
  // A step of 13 days touches each month of the range at least twice while keeping the run much
  // shorter than a daily walk.
  for (std::int64_t d = 0; d <= kDays; d += 13) {
    const year_month_day date(first + days(d));
    char expected[32];
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02uT00:00:00+00:00", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    const DateTimeOffset value{d * DateTimeOffset::kTicksPerDay, 0};
    // A fatal assertion stops at the first wrong date, as one calendar mistake would otherwise be
    // reported for a great many days.
    ASSERT_EQ(value.ToIso8601(), expected);
    ASSERT_EQ(DateTimeOffset::TryParseIso8601(expected)->ticks, value.ticks) << expected;
  }
}

// Sets the process time zone for one test and restores it afterwards.
class DateTimeOffsetLocalZone : public testing::Test {
protected:
  // The C library may keep the zone it read earlier, so tzset has to follow the change of TZ.
  void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // Runs even when an assertion has ended the test early, so the zone does not leak into later
  // tests. A variable that was absent is removed, because an empty TZ is not the same as none.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

private:
  // Set when the fixture is constructed, before the test body can call SetZone. The text is copied
  // because a later setenv may invalidate the pointer from getenv.
  std::optional<std::string> saved_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(DateTimeOffsetLocalZone, TextWithoutOffsetTakesTheLocalOffsetOfThatDate) {
  // The rule puts daylight time between the second Sunday of March and the first Sunday of
  // November, so January gets -08:00 and July -07:00, whatever today's date is.
  SetZone("PST8PDT,M3.2.0,M11.1.0");
  EXPECT_EQ(DateTimeOffset::TryParseIso8601("2025-01-15T12:00:00")->ToIso8601(), "2025-01-15T12:00:00-08:00");
  EXPECT_EQ(DateTimeOffset::TryParseIso8601("2025-07-15T12:00:00.5")->ToIso8601(), "2025-07-15T12:00:00.5-07:00");
  EXPECT_EQ(DateTimeOffset::TryParseIso8601("2025-07-15")->ToIso8601(), "2025-07-15T00:00:00-07:00");
  // POSIX zone texts count hours west of Greenwich as positive, so "-5:30" here means +05:30.
  SetZone("IST-5:30");
  EXPECT_EQ(DateTimeOffset::TryParseIso8601("2025-03-04T05:06")->ToIso8601(), "2025-03-04T05:06:00+05:30");
  // An explicit offset wins over the local zone.
  EXPECT_EQ(DateTimeOffset::TryParseIso8601("2025-03-04T05:06Z")->offsetMinutes, 0);
}

}  // namespace
}  // namespace quorb
