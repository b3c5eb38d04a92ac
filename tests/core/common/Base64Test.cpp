// Tests of standard Base64 encoding and decoding.
#include "core/common/Base64.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Checks Base64 in both directions against known pairs, all byte values and malformed text, where
// decoding gives an empty optional instead of partial bytes.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [plain, encoded] : rows) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), Bytes(plain)) << encoded;
  }
}

TEST(Base64, EveryByteRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // The three lengths leave remainders 1, 0 and 2 when divided by 3, so the runs end in two
  // padding signs, none and one.
  for (std::size_t length : {256u, 255u, 254u}) {
    const std::span<const std::uint8_t> bytes(all.data(), length);
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
}

TEST(Base64, SkipsWhiteSpaceAndRefusesMalformedText) {
  EXPECT_EQ(Base64Decode(" Zm9v\r\nYmFy\t"), Bytes("foobar"));
  EXPECT_EQ(Base64Decode("Zg = =\n"), Bytes("f"));
  // Spaces are skipped before the symbols are grouped, so "Zm9v YmF" is refused for its seven
  // symbols. The URL alphabet in "-_8=" is refused too.
  for (std::string_view text : {"Zm9", "Zg=", "Z===", "====", "Zg==Zg==", "Zg==x", "Zm9v!", "Zg=a", "-_8=", "Zm9v YmF"}) {
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace quorb
