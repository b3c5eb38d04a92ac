// Tests of the ordinal (UTF-16 code-unit) text order.
#include "core/common/Ordinal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/common/UnicodeText.h"

namespace quorb {
namespace {

// Checks that comparing UTF-8 strings gives the order their UTF-16 code units would give. The two
// differ because characters from U+10000 up start with a surrogate in UTF-16 and so sort below
// U+E000 to U+FFFF, while their UTF-8 bytes sort above. Fixed rows cover known cases, and random
// texts are compared with a real UTF-16 conversion. Results pass through Sign, since only the sign
// of a comparison matters, not its size. Further tests cover malformed bytes and use as a map
// comparator.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(Ordinal, OrdersTexts) {
  struct Row {
    std::string_view a;
    std::string_view b;
    int expected;
  };
  const Row rows[] = {
      {"a", "b", -1},
      {"Z", "a", -1},
      {"GREETING", "count", -1},
      {"", "a", -1},
      {"a", "ab", -1},
      {"abc", "abc", 0},
      {"", "", 0},
      {"z", "\u00E9", -1},
      {"\uFFFD", "\U00010000", 1},   // U+10000 is a surrogate pair in UTF-16, below U+FFFD
      {"\uE000", "\U0001F600", 1},   // private use area comes after every supplementary character
      {"\uD7FF", "\U00010000", -1},  // below the surrogates
      {"x\U0010FFFF", "x\uE000", -1},
      {"\U0001F600", "\U0001F601", -1},
      {"a\U00010000b", "a\U00010000c", -1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Sign(OrdinalCompare(row.a, row.b)), row.expected) << row.a << " vs " << row.b;
    // The swapped call must give the opposite sign, as sorting relies on it.
    EXPECT_EQ(Sign(OrdinalCompare(row.b, row.a)), -row.expected) << row.b << " vs " << row.a;
  }
}

// Reference encoder for the random test; it expects valid code points and no lone surrogates.
// U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and whose low ten bits 0x200
// give DE00.
std::u16string ToUtf16(const std::vector<char32_t>& codePoints) {
  std::u16string out;
  for (char32_t c : codePoints) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

TEST(Ordinal, MatchesUtf16OrderOnRandomTexts) {
  // Characters drawn near the ranges where UTF-8 and UTF-16 orders part.
  const std::pair<char32_t, char32_t> ranges[] = {
      {0x61, 0x63}, {0x7E, 0x81}, {0x7FF, 0x800}, {0xD7FE, 0xD7FF}, {0xE000, 0xE001}, {0xFFFD, 0xFFFF},
      {0x10000, 0x10001}, {0x10FFFF, 0x10FFFF}};
  std::mt19937 random(7);
  auto randomText = [&] {
    // Zero to three characters: short texts make equal pairs and shared prefixes common.
    std::vector<char32_t> codePoints(random() % 4);
    for (auto& c : codePoints) {
      const auto& range = ranges[random() % std::size(ranges)];
      // Both ends of a range are included, hence the + 1, which also keeps the divisor at 1 for
      // the single-character range.
      c = range.first + random() % (range.second - range.first + 1);
    }
    return codePoints;
  };
  for (int i = 0; i < 20000; ++i) {
    const auto a = randomText();
    const auto b = randomText();
    std::string utf8A;
    std::string utf8B;
    for (char32_t c : a) AppendUtf8(utf8A, c);
    for (char32_t c : b) AppendUtf8(utf8B, c);
    ASSERT_EQ(Sign(OrdinalCompare(utf8A, utf8B)), Sign(ToUtf16(a).compare(ToUtf16(b)))) << utf8A << " vs " << utf8B;
  }
}

TEST(Ordinal, InvalidBytesKeepTheOrderTotal) {
  std::vector<std::string> texts = {"\xFF", "\xFE", "a\xFF", "a", "\xE2\x82", "\xE2\x82\xAC", "\xE2\x82\x41",
                                    "\x80", "\U0010FFFF", "\uFFFF", "", "\xC3"};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const int ab = Sign(OrdinalCompare(a, b));
      EXPECT_EQ(ab, -Sign(OrdinalCompare(b, a)));
      // Different malformed strings must not compare equal, or a map would merge their keys.
      EXPECT_EQ(ab == 0, a == b);
      for (const auto& c : texts) {
        // Checks transitivity: a before b and b before c requires a before c.
        if (ab < 0 && OrdinalCompare(b, c) < 0) {
          EXPECT_LT(OrdinalCompare(a, c), 0);
        }
      }
    }
  }
  EXPECT_GT(OrdinalCompare("\xFF", "\U0010FFFF"), 0);  // invalid bytes after every character
}

TEST(Ordinal, TransparentComparatorForMaps) {
  std::map<std::string, int, OrdinalLess> map{{"b", 2}, {"\uFFFD", 3}, {"\U00010000", 4}, {"B", 1}};
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "b", "\U00010000", "\uFFFD"}));
  // Looking up by string_view compiles only because the comparator is transparent; no temporary
  // std::string key is built.
  EXPECT_EQ(map.find(std::string_view("b"))->second, 2);
  EXPECT_TRUE(OrdinalLessThan("a", "b"));
}

}  // namespace
}  // namespace quorb
