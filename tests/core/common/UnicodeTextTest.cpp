// Tests of Unicode white space, trimming and the UTF-8 helpers.
#include "core/common/UnicodeText.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Checks character classification, trimming, decoding, encoding and length counting on UTF-8 text.
// DecodeUtf8 carries the central rule: a malformed sequence yields one replacement character and
// the number of bytes to skip. The repair and UTF-16 length tests expect results that agree with
// that rule. Malformed bytes count as text, so neither trimming nor the blank test may drop them.
TEST(UnicodeText, WhiteSpaceIsTheUnicodeWhiteSpaceSet) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
  // Mostly direct neighbours of white characters, plus invisible ones such as U+200B and U+FEFF
  // that are not white space.
  const char32_t other[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 'a', 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x1FFF,
                            0x200B, 0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10000};
  for (char32_t c : other) EXPECT_FALSE(IsWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
  int count = 0;
  // Scanning the whole code space catches stray extras that the samples miss. The 17 samples plus
  // the 8 unlisted characters between U+2000 and U+200A make 25.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += IsWhiteSpace(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

TEST(UnicodeText, TrimsUnicodeWhiteSpace) {
  struct Row {
    std::string_view text;
    std::string_view trimmed;
    std::string_view start;
    std::string_view end;
  };
  // Each row gives the result of trimming both ends, the start only and the end only. White space
  // inside the text stays, as in "a b".
  const Row rows[] = {
      {" a ", "a", "a ", " a"},
      {"\u00A0 a b\u3000", "a b", "a b\u3000", "\u00A0 a b"},
      {"\t\r\n\u2028\u0085x\u205F\u202F", "x", "x\u205F\u202F", "\t\r\n\u2028\u0085x"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},                    // bare byte A0 is not U+00A0
      {"x \xC2", "x \xC2", "x \xC2", "x \xC2"},                                // truncated sequence at the end
      {"\U0001F600 ", "\U0001F600", "\U0001F600 ", "\U0001F600"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Trim(row.text), row.trimmed);
    EXPECT_EQ(TrimStart(row.text), row.start);
    EXPECT_EQ(TrimEnd(row.text), row.end);
  }
}

TEST(UnicodeText, BlankMeansEmptyOrWhiteSpaceOnly) {
  for (std::string_view text : {"", " ", " \t\n", "\u2028\u3000", "\u0085"}) EXPECT_TRUE(IsBlank(text));
  for (std::string_view text : {"x", " x ", "\u200B", " \xC2", "\xFF"}) EXPECT_FALSE(IsBlank(text));
}

TEST(UnicodeText, DecodesWithOneReplacementPerBrokenSequence) {
  struct Row {
    std::string_view bytes;
    Utf8Sequence expected;
  };
  // The expected values are the code point, the bytes consumed and whether the sequence was valid.
  // E2 82 41 consumes 2, so the "A" is decoded next and not swallowed; E0 80 80 consumes only 1,
  // because 80 may not follow E0. Empty input consumes 0, so a decoding loop must test for the end
  // itself or it would not advance.
  const Row rows[] = {
      {"A", {U'A', 1, true}},
      {"\u00E9", {0xE9, 2, true}},
      {"\u20AC", {0x20AC, 3, true}},
      {"\U0001F600", {0x1F600, 4, true}},
      {"\U0010FFFF", {0x10FFFF, 4, true}},
      {"\xC0\xAF", {kReplacementCharacter, 1, false}},          // overlong
      {"\xC1\xBF", {kReplacementCharacter, 1, false}},          // overlong
      {"\xE0\x80\x80", {kReplacementCharacter, 1, false}},      // overlong
      {"\xED\xA0\x80", {kReplacementCharacter, 1, false}},      // surrogate
      {"\xF4\x90\x80\x80", {kReplacementCharacter, 1, false}},  // above U+10FFFF
      {"\xF5\x80\x80\x80", {kReplacementCharacter, 1, false}},
      {"\x80", {kReplacementCharacter, 1, false}},
      {"\xE2\x82", {kReplacementCharacter, 2, false}},          // truncated at the end
      {"\xE2\x82\x41", {kReplacementCharacter, 2, false}},      // broken by an ASCII byte
      {"\xF0\x9F\x98", {kReplacementCharacter, 3, false}},
      {"", {0, 0, false}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DecodeUtf8(row.bytes), row.expected) << testing::PrintToString(std::string(row.bytes));
  }
  // The second argument is a byte offset: decoding starts after the "a".
  EXPECT_EQ(DecodeUtf8("a\u00E9", 1), (Utf8Sequence{0xE9, 2, true}));
}

TEST(UnicodeText, EncodesAndRepairs) {
  // The values sit at the points where the encoded length changes, such as U+07FF with two bytes
  // and U+0800 with three. U+0000 must give a one-byte string, not an empty one.
  for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    const std::string encoded = EncodeUtf8(c);
    EXPECT_EQ(DecodeUtf8(encoded), (Utf8Sequence{c, encoded.size(), true}));
  }
  // A surrogate or a number above U+10FFFF has no valid encoding, so the replacement character is
  // written instead.
  EXPECT_EQ(EncodeUtf8(0xD800), "\uFFFD");
  EXPECT_EQ(EncodeUtf8(0x110000), "\uFFFD");

  EXPECT_TRUE(IsValidUtf8("plain \u00E9\u20AC\U0001F600"));
  EXPECT_FALSE(IsValidUtf8("a\xE2\x82z"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
  EXPECT_EQ(ToValidUtf8("a\xE2\x82z"), "a\uFFFDz");
  // C0 can never start a sequence, so it and AF are replaced separately, unlike the E2 82 pair
  // above, which becomes one replacement.
  EXPECT_EQ(ToValidUtf8("\xC0\xAF!"), "\uFFFD\uFFFD!");
  EXPECT_EQ(ToValidUtf8("ok \u00E9"), "ok \u00E9");
}

TEST(UnicodeText, CountsUtf16CodeUnits) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("a\U0001F600\u00E9"), 4u);
  EXPECT_EQ(Utf16Length("\uFFFF\U00010000"), 3u);
  // The broken pair E2 82 counts as one unit, the same as its replacement character would, and "z"
  // adds the second.
  EXPECT_EQ(Utf16Length("\xE2\x82z"), 2u);
}

}  // namespace
}  // namespace quorb
