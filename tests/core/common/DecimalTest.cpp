// Tests of the 96-bit decimal: reading, rounding, layouts and value equality.
#include "core/common/Decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace quorb {
namespace {

// Checks a decimal made of a sign, a 96-bit whole number and a scale from 0 to 28. Text is parsed
// into it, rounded where it has too many digits and printed in two layouts. The scale survives
// parsing, so 2.50 and 2.5 print differently but are equal and hash alike. Text that is malformed
// or out of range gives an empty optional.
Decimal Parsed(const char* text) {
  const auto value = Decimal::Parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal());
}

// The rounding test leaves `general` null and compares only the plain text.
struct DecimalRow {
  const char* input;
  const char* plain;    // ToString
  const char* general;  // ToGeneralString
};

TEST(Decimal, ParseAndPrint) {
  // The general layout drops trailing zeros and switches to an exponent of at least two digits for
  // small values: 0.0001 stays as it is, 0.00001 becomes 1E-05. Large values are written out in
  // full, and "-0" loses its sign.
  const DecimalRow rows[] = {
      {"2.50", "2.50", "2.5"},
      {"1.500", "1.500", "1.5"},
      {"2.000", "2.000", "2"},
      {"100", "100", "100"},
      {"-0.001", "-0.001", "-0.001"},
      {"0.0001", "0.0001", "0.0001"},
      {"0.00001", "0.00001", "1E-05"},
      {"0.0000001", "0.0000001", "1E-07"},
      {"-0.00000012", "-0.00000012", "-1.2E-07"},
      {"1E+20", "100000000000000000000", "100000000000000000000"},
      {"1e20", "100000000000000000000", "100000000000000000000"},
      {"1.5e-3", "0.0015", "0.0015"},
      {"25e-1", "2.5", "2.5"},
      {" +3.0 ", "3.0", "3"},
      {".5", "0.5", "0.5"},
      {"5.", "5", "5"},
      {"0.000", "0.000", "0"},
      {"-0", "0", "0"},
      {"79228162514264337593543950335", "79228162514264337593543950335", "79228162514264337593543950335"},
      {"-7.9228162514264337593543950335", "-7.9228162514264337593543950335", "-7.9228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", "1E-28"},
  };
  for (const auto& row : rows) {
    const Decimal value = Parsed(row.input);
    EXPECT_EQ(value.ToString(), row.plain) << row.input;
    EXPECT_EQ(value.ToGeneralString(), row.general) << row.input;
  }
}

TEST(Decimal, GeneralTextReadsBackToTheNormalisedValue) {
  // The canonical result writer's path: general text, read back, printed plainly.
  for (const char* input : {"1.500", "0.0000001", "1E+20", "-2.50", "0.00001200"}) {
    const Decimal value = Parsed(input);
    // The general text may have an exponent, so Parse has to accept it: 0.00001200 becomes 1.2E-05
    // and reads back as 0.000012.
    const Decimal back = Parsed(value.ToGeneralString().c_str());
    EXPECT_EQ(back.ToString(), value.Normalize().ToString()) << input;
  }
  EXPECT_EQ(Parsed("0.0000001").Normalize().ToString(), "0.0000001");
}

TEST(Decimal, RefusesValuesBeyondTheRangeAndOtherTexts) {
  // The first two texts are one unit beyond the largest magnitude, 2^96 - 1. A comma is refused,
  // so "1,5" is not read as 15 or 1.5.
  for (const char* text : {"79228162514264337593543950336", "-79228162514264337593543950336", "1e29", "1E+30",
                           "792281625142643375935439503350", "", " ", ".", "abc", "1..2", "1e", "--1", "1,5", "0x1",
                           "1 2", "NaN", "Infinity"}) {
    EXPECT_FALSE(Decimal::Parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(Decimal, RoundsHalfToEvenBeyondTwentyEightFractionalDigits) {
  // An exact half goes to the even digit: a final 25 becomes 2 and 35 becomes 4, but 250001 is
  // above half and gives 3. In the row ending in 33.56, keeping one decimal would need the whole
  // number 79228162514264337593543950336, one more than fits, so both decimals are rounded away.
  const DecimalRow rows[] = {
      {"0.12345678901234567890123456789", "0.1234567890123456789012345679", nullptr},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002", nullptr},
      {"0.00000000000000000000000000035", "0.0000000000000000000000000004", nullptr},
      {"0.000000000000000000000000000250001", "0.0000000000000000000000000003", nullptr},
      {"1e-50", "0.0000000000000000000000000000", nullptr},
      // More significant digits than the mantissa holds: the fraction is rounded away.
      {"7922816251426433759354395033.56", "7922816251426433759354395034", nullptr},
      {"1.23456789012345678901234567890123", "1.2345678901234567890123456789", nullptr},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Parsed(row.input).ToString(), row.plain) << row.input;
  }
  // A value too small to hold becomes zero but keeps the full scale of 28, which is why it prints
  // all its zeros.
  EXPECT_EQ(Parsed("1e-50").Scale(), Decimal::kMaxScale);
}

TEST(Decimal, EqualityAndHashAreByValue) {
  EXPECT_EQ(Parsed("2.50"), Parsed("2.5"));
  EXPECT_EQ(Parsed("-0.0"), Decimal());
  EXPECT_EQ(Parsed("1E+2"), Decimal::FromInt64(100));
  EXPECT_NE(Parsed("1"), Parsed("1.01"));
  EXPECT_NE(Parsed("-1"), Parsed("1"));
  // Three scales of one value have to collapse into one element, so the hash must not depend on
  // the scale.
  std::unordered_set<Decimal> set{Parsed("2.50"), Parsed("2.5"), Parsed("2.500000")};
  EXPECT_EQ(set.size(), 1u);
}

TEST(Decimal, Conversions) {
  EXPECT_EQ(Parsed("2.5").ToDouble(), 2.5);
  EXPECT_EQ(Parsed("0.1").ToDouble(), 0.1);
  EXPECT_EQ(Parsed("-1E+20").ToDouble(), -1e20);
  EXPECT_EQ(Parsed("2.000").TryToInt64(), 2);
  EXPECT_EQ(Parsed("9223372036854775807").TryToInt64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(Parsed("-9223372036854775808").TryToInt64(), std::numeric_limits<std::int64_t>::min());
  // This magnitude fits only with a minus sign, as the line above shows, so the limit has to be
  // checked with the sign in mind.
  EXPECT_FALSE(Parsed("9223372036854775808").TryToInt64().has_value());
  EXPECT_FALSE(Parsed("1.5").TryToInt64().has_value());
  // The smallest 64-bit value has no positive counterpart in that type, so its magnitude has to be
  // taken without negating it as a signed number.
  EXPECT_EQ(Decimal::FromInt64(std::numeric_limits<std::int64_t>::min()).ToString(), "-9223372036854775808");
}

TEST(Decimal, FromPartsChecksTheScale) {
  // The whole number 250 with scale 2 and the negative flag is -2.50.
  const auto value = Decimal::FromParts(250, 0, 0, true, 2);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->ToString(), "-2.50");
  EXPECT_EQ(Decimal::FromParts(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false, 0)->ToString(),
            "79228162514264337593543950335");
  // The scale is limited at both ends: 28 is the largest allowed, and a negative scale is refused
  // instead of multiplying the value.
  EXPECT_FALSE(Decimal::FromParts(1, 0, 0, false, 29).has_value());
  EXPECT_FALSE(Decimal::FromParts(1, 0, 0, false, -1).has_value());
}

}  // namespace
}  // namespace quorb
