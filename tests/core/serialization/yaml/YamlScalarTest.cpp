// Tests of the scalar style rules and the timestamp text of flow files.
#include <gtest/gtest.h>

#include <string>

#include "core/serialization/yaml/TimestampText.h"
#include "core/serialization/yaml/YamlScalar.h"
#include "core/serialization/yaml/FlowDto.h"
#include "core/serialization/yaml/FlowSamples.h"

namespace quorb {
namespace {

// Checks the string functions beneath the flow writer with tables of input and expected output.
// Classify chooses between plain, quoted and block style; Quote produces the escaped form, while
// BlockHeader and BlockLines supply the parts of a block. TimestampText is tested on its own at
// the end. Non-ASCII input is spelled as UTF-8 bytes, so that malformed sequences can be tested
// next to valid ones.
struct ClassifyCase {
  std::string text;
  YamlScalarKind kind;
};

TEST(YamlScalar, ClassifiesByTheStyleRules) {
  // Plain text starts with a letter or underscore and is not a reserved word in any of the tested
  // casings; "Yes." passes because the full stop makes it a different word. In a block, the first
  // non-empty line may not start with a space, as in "\n lead\nx", because YAML takes the
  // indentation from that line. A later line may, as "a\n\tb" shows with a tab.
  const ClassifyCase cases[] = {
      {"f_demo", YamlScalarKind::Plain},
      {"shell.run", YamlScalarKind::Plain},
      {"my-port", YamlScalarKind::Plain},
      {"_", YamlScalarKind::Plain},
      {"a.b-c_9", YamlScalarKind::Plain},
      {"Yes.", YamlScalarKind::Plain},
      {"", YamlScalarKind::Quoted},
      {"3", YamlScalarKind::Quoted},
      {"0.1", YamlScalarKind::Quoted},
      {"-x", YamlScalarKind::Quoted},
      {".x", YamlScalarKind::Quoted},
      {"a b", YamlScalarKind::Quoted},
      {"a:b", YamlScalarKind::Quoted},
      {"caf\xC3\xA9", YamlScalarKind::Quoted},
      {"true", YamlScalarKind::Quoted},
      {"No", YamlScalarKind::Quoted},
      {"NULL", YamlScalarKind::Quoted},
      {"Inf", YamlScalarKind::Quoted},
      {"y", YamlScalarKind::Quoted},
      {"nan", YamlScalarKind::Quoted},
      {"none", YamlScalarKind::Quoted},
      {"OFF", YamlScalarKind::Quoted},
      {"x\n", YamlScalarKind::Block},
      {"a\n\nb", YamlScalarKind::Block},
      {"\nlead", YamlScalarKind::Block},
      {"a\n\tb", YamlScalarKind::Block},
      {"emoji \xF0\x9F\x98\x80\nline", YamlScalarKind::Block},
      {"x\n\n", YamlScalarKind::Quoted},
      {"\n", YamlScalarKind::Quoted},
      {"\n\n", YamlScalarKind::Quoted},
      {" lead\nx", YamlScalarKind::Quoted},
      {"\n lead\nx", YamlScalarKind::Quoted},
      {"\tlead\nx", YamlScalarKind::Quoted},
      {"trail \nx", YamlScalarKind::Quoted},
      {"x\ntrail\t", YamlScalarKind::Quoted},
      {"a\r\nb", YamlScalarKind::Quoted},
      {"a\nb\x01", YamlScalarKind::Quoted},
      {"a\nb\xC2\x85", YamlScalarKind::Quoted},
      {"a\nb\xE2\x80\xA8", YamlScalarKind::Quoted},
      {"a\n\xEF\xBB\xBF", YamlScalarKind::Quoted},
      {"a\n\xED\xA0\x80", YamlScalarKind::Quoted},  // a lone surrogate in generalised UTF-8
      {"a\n\xFF", YamlScalarKind::Quoted},
  };
  for (const ClassifyCase& c : cases) {
    // The failure message prints the quoted form, so control characters and broken bytes stay
    // readable.
    EXPECT_EQ(YamlScalar::Classify(c.text), c.kind) << YamlScalar::Quote(c.text);
  }
}

TEST(YamlScalar, QuotesWithShortAndUnicodeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"null", R"("null")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"t\tn\nr\r", R"("t\tn\nr\r")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x1F\x7F", R"("\u001F\u007F")"},
      {"\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u0085\\u009F\xC2\xA0\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xEF\xBB\xBF", R"("\uFEFF")"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", R"("\uFFFE\uFFFF")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"a\xED\xA0\x80z", R"("a\uFFFD\uFFFD\uFFFDz")"},
      {"\xFF\xFE", R"("\uFFFD\uFFFD")"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(YamlScalar::Quote(text), quoted);
}

TEST(YamlScalar, BlockHeaderAndLines) {
  EXPECT_EQ(YamlScalar::BlockHeader("a\nb"), "|-");
  EXPECT_EQ(YamlScalar::BlockHeader("a\nb\n"), "|");
  // The final line feed adds no empty last line; BlockHeader records it by choosing "|" over "|-".
  // Leading and inner blank lines do become entries.
  EXPECT_EQ(YamlScalar::BlockLines("Hello\n\nBye\n"), (std::vector<std::string>{"Hello", "", "Bye"}));
  EXPECT_EQ(YamlScalar::BlockLines("\n\nx"), (std::vector<std::string>{"", "", "x"}));
  EXPECT_EQ(YamlScalar::BlockLines("x"), (std::vector<std::string>{"x"}));
}

TEST(TimestampText, WritesClockReadingFractionAndOffset) {
  using testing::Time;
  // The fraction counts units of 100 ns: 1'200'000 of 10'000'000 is .12 once trailing zeros are
  // dropped, and a zero fraction drops the point as well.
  EXPECT_EQ(TimestampText::Format(Time(2025, 3, 4, 5, 6, 7, 1'200'000, 0)), "2025-03-04T05:06:07.12+00:00");
  // The offset is in minutes and the clock reading is not shifted by it: 10:00 with 60 stays 10:00
  // and gains +01:00.
  EXPECT_EQ(TimestampText::Format(Time(2025, 3, 5, 10, 0, 0, 0, 60)), "2025-03-05T10:00:00+01:00");
  EXPECT_EQ(TimestampText::Format(Time(2024, 12, 31, 23, 59, 59, 1, -330)), "2024-12-31T23:59:59.0000001-05:30");
  EXPECT_EQ(TimestampText::Format(DateTimeOffset{}), "0001-01-01T00:00:00+00:00");
}

}  // namespace
}  // namespace quorb
