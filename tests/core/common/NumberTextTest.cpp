// Tests of the float layout and the number readers.
#include "core/common/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace quorb {
namespace {

// Checks number-to-text and text-to-number conversion against fixed tables and against random bit
// patterns. The tables pin the exact text, above all where plain digits give way to an exponent,
// and the random test proves that formatted text reads back to the same bits. Two double readers
// are held apart: ParseDouble keeps to the strict grammar, while ParseDoubleInvariant also takes
// outer blanks, a plus sign and bare decimal points. The integer readers are tested at the exact
// ends of their ranges. Refused text gives an empty result rather than an exception.
struct DoubleRow {
  double value;
  const char* text;
};

TEST(NumberText, FormatDoubleGeneralLayout) {
  // The rows fix where the exponent form starts. Plain digits are kept while the integer part has
  // no more digits than the larger of 15 and the count of significant digits: 1234567890123456 has
  // 16 of both and stays plain, while 1e15 needs 16 places for one significant digit and becomes
  // 1E+15. On the small side 0.0001 stays plain and 0.00001 does not. The exponent has a sign and
  // at least two digits.
  const DoubleRow rows[] = {
      {80, "80"},
      {120.5, "120.5"},
      {0.25, "0.25"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.0001, "0.0001"},
      {0.000123, "0.000123"},
      {0.00001, "1E-05"},
      {1e-7, "1E-07"},
      {1.25e-7, "1.25E-07"},
      {100000000000000.0, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1234567890123456"},
      {1e15, "1E+15"},
      {1.5e20, "1.5E+20"},
      {1e20, "1E+20"},
      {1e100, "1E+100"},
      {-1e-100, "-1E-100"},
      {9223372036854775808.0, "9.223372036854776E+18"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157E+308"},
      {5e-324, "5E-324"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FormatDouble(row.value), row.text) << row.text;
  }
}

// Singles have their own table because the threshold is 7 digits instead of 15: 1234567 stays
// plain, 1e7 turns into 1E+07, and 16777216 stays plain since all 8 digits are significant.
struct SingleRow {
  float value;
  const char* text;
};

TEST(NumberText, FormatSingleGeneralLayout) {
  const SingleRow rows[] = {
      {80.0f, "80"},
      {0.1f, "0.1"},
      {-0.0f, "-0"},
      {0.0001f, "0.0001"},
      {1e-5f, "1E-05"},
      {1234567.0f, "1234567"},
      {1e7f, "1E+07"},
      {16777216.0f, "16777216"},
      {1.5e10f, "1.5E+10"},
      {3.4028235e38f, "3.4028235E+38"},
      {1.4e-45f, "1E-45"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FormatSingle(row.value), row.text) << row.text;
  }
}

TEST(NumberText, NonFiniteRoundTripTexts) {
  EXPECT_EQ(FormatRoundTripNonFinite(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatRoundTripNonFinite(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(FormatRoundTripNonFinite(-std::numeric_limits<double>::infinity()), "-Infinity");
  // A finite value passes through in the ordinary layout, so callers need not test for it first.
  EXPECT_EQ(FormatRoundTripNonFinite(2.5), "2.5");
}

TEST(NumberText, FormattedDoublesAndSinglesReadBackExactly) {
  // The fixed seed yields the same bit patterns on each run, so a failure can be repeated. Raw
  // bits, unlike a uniform range, spread the values over all exponents.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = FormatDouble(value);
    const auto back = ParseDouble(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Comparing bytes is stricter than ==, which would let -0 pass for 0.
    ASSERT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << text;

    // The low half of the same random number serves as a single, so a round whose double is not
    // finite skips this part too.
    const auto bits32 = static_cast<std::uint32_t>(bits);
    float single;
    std::memcpy(&single, &bits32, sizeof single);
    if (!std::isfinite(single)) continue;
    const std::string singleText = FormatSingle(single);
    float singleBack = 0;
    // Read straight into a float: going through a double and narrowing would round twice and could
    // miss the last bit.
    const auto result = std::from_chars(singleText.data(), singleText.data() + singleText.size(), singleBack);
    // The end pointer shows that the whole text was used. A range error leaves singleBack at 0,
    // which the bit comparison below then catches for a nonzero value.
    ASSERT_EQ(result.ptr, singleText.data() + singleText.size()) << singleText;
    ASSERT_EQ(std::memcmp(&singleBack, &single, sizeof single), 0) << singleText;
  }
}

TEST(NumberText, ParseDoubleFollowsTheJsonGrammar) {
  const std::pair<const char*, double> accepted[] = {
      {"0", 0.0},        {"-0", -0.0},      {"1.5", 1.5},          {"2.5E+3", 2500.0},
      {"1e-2", 0.01},    {"120.5", 120.5},  {"1E+15", 1e15},        {"-123456789012345678901234567890", -1.2345678901234568e29},
  };
  for (const auto& [text, value] : accepted) {
    const auto parsed = ParseDouble(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
    // Needed for "-0", because -0.0 == 0.0 holds and the check above cannot see a lost sign.
    EXPECT_EQ(std::signbit(*parsed), std::signbit(value)) << text;
  }
  for (const char* text : {"", "-", "01", "1.", ".5", "+1", " 1", "1 ", "1e", "1e+", "0x10", "NaN", "Infinity", "1,5",
                           "--1", "1.5.2"}) {
    EXPECT_FALSE(ParseDouble(text).has_value()) << '"' << text << '"';
  }
}

TEST(NumberText, ParseDoubleBeyondRangeGivesInfinityOrZero) {
  EXPECT_EQ(ParseDouble("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseDouble("-1e400"), -std::numeric_limits<double>::infinity());
  // The exponent itself overflows a 64-bit integer here, yet the result must still be infinity and
  // not a refusal.
  EXPECT_EQ(ParseDouble("1e99999999999999999999"), std::numeric_limits<double>::infinity());
  const auto tiny = ParseDouble("-1e-400");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(*tiny, 0.0);
  EXPECT_TRUE(std::signbit(*tiny));
  EXPECT_EQ(ParseDouble("0.000001e-99999999999"), 0.0);
  // A zero mantissa stays zero however large the exponent is.
  EXPECT_EQ(ParseDouble("0e99999"), 0.0);
}

TEST(NumberText, ParseDoubleInvariantForms) {
  const std::pair<const char*, double> accepted[] = {
      {" 1.5 ", 1.5}, {"+2", 2.0},    {"-.5", -0.5},  {"5.", 5.0},       {"1e3", 1000.0},
      {"1E-2", 0.01}, {"\t80\r\n", 80.0}, {"007", 7.0}, {"-0", -0.0}, {"120.5", 120.5},
  };
  for (const auto& [text, value] : accepted) {
    const auto parsed = ParseDoubleInvariant(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  EXPECT_EQ(ParseDoubleInvariant("Infinity"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseDoubleInvariant(" -infinity "), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseDoubleInvariant("1e400"), std::numeric_limits<double>::infinity());
  // NaN is unequal to itself, so it cannot sit in the table above and is tested with isnan.
  const auto nan = ParseDoubleInvariant("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  for (const char* text : {"", " ", ".", "+", "1,5", "1 000", "0x10", ".inf", ".nan", "1e", "e5", "\u00A01", "1_000",
                           "Inf", "++1", "1.2.3"}) {
    EXPECT_FALSE(ParseDoubleInvariant(text).has_value()) << '"' << text << '"';
  }
}

TEST(NumberText, TryParseInt32WithWhiteSpaceAndSign) {
  // The lowest value is written as a subtraction because 2147483648 does not fit an int. Leading
  // zeros do not count towards overflow: the 13 digits of the last row still give 12.
  const std::pair<const char*, std::int32_t> accepted[] = {
      {"64", 64}, {" -3 ", -3}, {"+7", 7}, {"\t0\n", 0}, {"-0", 0}, {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"0000000000012", 12},
  };
  for (const auto& [text, value] : accepted) {
    EXPECT_EQ(TryParseInt32(text), value) << text;
  }
  for (const char* text : {"", " ", "2.0", "3000000000", "2147483648", "-2147483649", "1 2", "--1", "+-1", "0x1", "1e3",
                           "1,000", "- 1", "\u00A01"}) {
    EXPECT_FALSE(TryParseInt32(text).has_value()) << '"' << text << '"';
  }
}

// Passing false turns off both allowances at once: outer blanks and either sign are refused.
TEST(NumberText, TryParseWithoutWhiteSpaceAndSignTakesDigitsOnly) {
  EXPECT_EQ(TryParseInt32("12", false), 12);
  EXPECT_FALSE(TryParseInt32(" 12", false).has_value());
  EXPECT_FALSE(TryParseInt32("-12", false).has_value());
  EXPECT_FALSE(TryParseInt32("+12", false).has_value());
  EXPECT_EQ(TryParseInt64("9223372036854775807", false), std::numeric_limits<std::int64_t>::max());
}

TEST(NumberText, TryParseInt64Bounds) {
  EXPECT_EQ(TryParseInt64(" 9223372036854775807 "), std::numeric_limits<std::int64_t>::max());
  // The negative limit is one larger in magnitude than the positive one, so a reader that builds
  // the positive number first and then negates it would fail here.
  EXPECT_EQ(TryParseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(TryParseInt64("9223372036854775808").has_value());
  EXPECT_FALSE(TryParseInt64("-9223372036854775809").has_value());
  EXPECT_FALSE(TryParseInt64("99999999999999999999999").has_value());
}

}  // namespace
}  // namespace quorb
