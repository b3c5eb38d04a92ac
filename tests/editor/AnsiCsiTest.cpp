// Removal of terminal control sequences: exactly the matches of the escape pattern.
#include "editor/AnsiCsi.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace quorb::editor {
namespace {

// Each table row becomes its own test of AnsiCsi::RemoveAll, and two further tests check Find's
// positions and a very long run. Together they fix the order ESC, bracket, parameters,
// intermediates, and then a final character or the end of the text.
struct Case {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::u16string input;
  std::u16string cleaned;
};

class AnsiCsiTable : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiCsiTable, RemoveAll) {
  const QString input = QString::fromStdU16String(GetParam().input);
  EXPECT_EQ(AnsiCsi::RemoveAll(input).toStdU16String(), GetParam().cleaned);
}

// The EscLetterStays literal is split after its escape because D and b are hex digits and would
// otherwise be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    AnsiCsi, AnsiCsiTable,
    ::testing::Values(
        Case{"ColouredWord", u"\x1B[31mred\x1B[0m", u"red"},
        Case{"NoParameters", u"\x1B[m", u""},
        Case{"CutOffAtEnd", u"abc\x1B[12;3", u"abc"},
        Case{"LoneEscAtEnd", u"abc\x1B", u"abc"},
        Case{"CutOffBeforeLineFeed", u"abc\x1B[12;3\n", u"abc\x1B[12;3\n"},
        Case{"IntermediateThenFinal", u"\x1B[1;2 more", u"ore"},
        Case{"OperatingSystemCommandStays", u"a\x1B]0;title\x07b", u"a\x1B]0;title\x07b"},
        Case{"EscLetterStays", u"a\x1B" u"Db", u"a\x1B" u"Db"},
        Case{"LoneEscInsideStays", u"a\x1B b", u"a\x1B b"},
        Case{"EscBracketThenNonFinal", u"a\x1B[12\x01x", u"a\x1B[12\x01x"},
        Case{"DoubleEscKeepsFirst", u"\x1B\x1B[1mx", u"\x1Bx"},
        Case{"EscBracketOnlyAtEnd", u"x\x1B[", u"x"},
        Case{"IntermediatesThenParametersAreNotASequence", u"\x1B[ 1m", u"\x1B[ 1m"},
        Case{"IntermediatesRunToEnd", u"x\x1B[1 !", u"x"},
        Case{"AllFinalsAccepted", u"\x1B[@\x1B[~\x1B[?25hok", u"ok"},
        Case{"DelIsNotFinal", u"\x1B[1\x7F", u"\x1B[1\x7F"},
        Case{"RemovalJoinsWithoutRescan", u"\x1B\x1B[0m[1m", u"\x1B[1m"},
        Case{"NoEscapes", u"plain text \u00E9", u"plain text \u00E9"},
        Case{"Empty", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions count UTF-16 units. The ESC at 2 starts no match, ESC[1;31m covers 5 to 11 (length 7),
// and the cut-off ESC[2 at 14 runs to the end (length 3).
TEST(AnsiCsi, FindReportsPositionsLeftmostFirst) {
  const QString text = QString::fromStdU16String(u"ab\x1B]x\x1B[1;31mcd\x1B[2");
  const auto first = AnsiCsi::Find(text);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (AnsiCsi::Match{5, 7}));
  const auto second = AnsiCsi::Find(text, first->Start + first->Length);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (AnsiCsi::Match{14, 3}));
  // Position 15 is past the last ESC, so the remaining "[2" is no match.
  EXPECT_FALSE(AnsiCsi::Find(text, 15));
}

TEST(AnsiCsi, LongLinesOfParametersAreLinear) {
  // A 32,768-unit run of parameters without a final character: no match, and no deep recursion either.
  QString text = QString::fromStdU16String(u"\x1B[") + QString(32'768, u'1') + u'\n';
  EXPECT_EQ(AnsiCsi::RemoveAll(text), text);
  // Without the line feed the parameters run to the end of the text, which completes the match, so
  // the whole text goes.
  text.chop(1);
  EXPECT_EQ(AnsiCsi::RemoveAll(text), QString());
}

}  // namespace
}  // namespace quorb::editor
