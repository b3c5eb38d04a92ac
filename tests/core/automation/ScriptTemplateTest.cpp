// Template reference checks and the two hand-written pattern scanners.
#include <gtest/gtest.h>

#include <string>

#include "core/automation/ScriptPatterns.h"
#include "core/automation/ScriptTemplate.h"
#include "core/automation/ScriptValue.h"

namespace quorb::automation {
namespace {

std::string Invalid(const std::string& match) {
  return "invalid template '" + match +
         "' \xE2\x80\x94 a reference must be ${name} (letter/underscore then letters/digits/underscore)";
}

struct TemplateCase {
  std::string text;
  std::string error;  // empty: passes
};

class ScriptTemplateValidate : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(ScriptTemplateValidate, Checks) {
  const TemplateCase& c = GetParam();
  const TemplateCheck check = ScriptTemplate::ValidateSyntax(c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(check.Ok) << c.text;
    EXPECT_FALSE(check.Error.has_value());
  } else {
    EXPECT_FALSE(check.Ok) << c.text;
    EXPECT_EQ(check.Error.value_or("<none>"), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ScriptTemplate, ScriptTemplateValidate,
    ::testing::Values(TemplateCase{"hello ${user}", ""}, TemplateCase{"${_a1} and ${B}", ""},
                      TemplateCase{"no references", ""}, TemplateCase{"${}", Invalid("${}")},
                      TemplateCase{"x ${1abc} y", Invalid("${1abc}")}, TemplateCase{"${a-b}", Invalid("${a-b}")},
                      TemplateCase{"\\${1 whatever}", ""}, TemplateCase{"\\${", ""},
                      TemplateCase{"tail ${user", "unclosed '${' in template"},
                      TemplateCase{"${ok} then ${open", "unclosed '${' in template"},
                      TemplateCase{"ends in ${", "unclosed '${' in template"},
                      // The match runs from the first "${" to the first "}", so the name holds the inner "${".
                      TemplateCase{"${a${b}", Invalid("${a${b}")},
                      // An invalid name wins over a later unclosed reference; only the first is reported.
                      TemplateCase{"${1} ${2} ${open", Invalid("${1}")},
                      // Line breaks are part of the run; the name pattern's end accepts one final line feed.
                      TemplateCase{"${a\n}", ""}, TemplateCase{"${a\n\n}", Invalid("${a\n\n}")},
                      TemplateCase{"}${x", "unclosed '${' in template"}));

TEST(ScriptTemplate, FindsReferencesLeftToRightWithoutOverlap) {
  const auto matches = FindReferences("a\\${x}b${y}${}${z");
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_TRUE(matches[0].Escaped);
  EXPECT_EQ(matches[0].Offset, 1u);
  EXPECT_EQ(matches[0].Length, 5u);
  EXPECT_FALSE(matches[1].Escaped);
  EXPECT_EQ(matches[1].Name, "y");
  EXPECT_EQ(matches[2].Name, "");
  EXPECT_EQ(matches[2].Offset, 11u);
}

TEST(ScriptTemplate, ScansManyUnclosedReferencesInLinearTime) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "${";
  text += "}";
  // One match from the first "${" to the brace; nothing is unclosed since a brace follows every "${".
  EXPECT_EQ(FindReferences(text).size(), 1u);
  EXPECT_FALSE(ScriptTemplate::HasUnclosedReference(text));
}

TEST(ScriptTemplate, NamePattern) {
  EXPECT_TRUE(IsNamePattern("user"));
  EXPECT_TRUE(IsNamePattern("_1"));
  EXPECT_TRUE(IsNamePattern("abc\n"));
  EXPECT_FALSE(IsNamePattern(""));
  EXPECT_FALSE(IsNamePattern("\n"));
  EXPECT_FALSE(IsNamePattern("1s"));
  EXPECT_FALSE(IsNamePattern("a b"));
  EXPECT_FALSE(IsNamePattern("abc\n\n"));
  EXPECT_FALSE(IsNamePattern("abc\r\n"));
  EXPECT_FALSE(IsNamePattern("caf\xC3\xA9"));
}

TEST(ScriptTemplate, HasVarsCountsEscapedReferences) {
  EXPECT_TRUE(ScriptValue{"\\${x}"}.HasVars());
  EXPECT_TRUE(ScriptValue{"${"}.HasVars());
  EXPECT_FALSE(ScriptValue{"$ {x}"}.HasVars());
}

}  // namespace
}  // namespace quorb::automation
