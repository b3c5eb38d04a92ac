// The script parser: document shapes, the vars section, step cutting, YAML faults and the size bound.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/automation/AutomationCommands.h"
#include "core/automation/AutomationScriptParser.h"

namespace quorb::automation {
namespace {

// Puts each error on its own newline-ended line, so one string comparison checks the count, order,
// line numbers and wording at once. A parse without errors gives an empty string.
std::string Errors(const AutomationParseResult& result) {
  std::string text;
  for (const AutomationParseError& error : result.Errors) text += error.ToString() + "\n";
  return text;
}

// An empty text, one with only blanks and one with only a comment all count as a valid script with
// no steps, not as a script of the wrong shape.
TEST(AutomationScriptParser, EmptyScriptsAreOk) {
  for (const char* script : {"", "  \n\n   \n", "# only a comment\n"}) {
    const AutomationParseResult result = AutomationScriptParser::Parse(script);
    EXPECT_TRUE(result.Ok()) << script << result.ToString();
    EXPECT_TRUE(result.Commands.empty());
    EXPECT_TRUE(result.InlineVars.empty());
  }
  // The input is optional: nullopt and a default string_view, whose data pointer is null, must
  // both be accepted like an empty text.
  EXPECT_TRUE(AutomationScriptParser::Parse(std::nullopt).Ok());
  EXPECT_TRUE(AutomationScriptParser::Parse(std::string_view()).Ok());
}

TEST(AutomationScriptParser, StepsGetTheLineTheyStartOn) {
  const AutomationParseResult result = AutomationScriptParser::Parse("- click\n- type: hello\n\n-\n  wait: 5\n");
  ASSERT_TRUE(result.Ok()) << Errors(result);
  ASSERT_EQ(result.Commands.size(), 3u);
  // Both sides are dereferenced so that the commands are compared by value; comparing the pointers
  // themselves would only compare addresses.
  EXPECT_EQ(*result.Commands[0], *ClickCommand(ClickKind::Left).WithLine(1));
  EXPECT_EQ(*result.Commands[1], *TypeCommand(ScriptValue{"hello"}).WithLine(2));
  EXPECT_EQ(result.Commands[2]->Line, 5);  // the mapping node starts at its key
  EXPECT_EQ(result.Commands[2]->Verb(), "wait");
}

TEST(AutomationScriptParser, DocumentMappingWithVars) {
  const AutomationParseResult result =
      AutomationScriptParser::Parse("vars:\n  user: bob\n  n: 5\nsteps:\n  - type: '${user}'\n");
  ASSERT_TRUE(result.Ok()) << Errors(result);
  // Inline values are kept as text, so the YAML number 5 is expected as the string "5".
  EXPECT_EQ(result.InlineVars, (TextMap{{"user", "bob"}, {"n", "5"}}));
  ASSERT_EQ(result.Commands.size(), 1u);
  EXPECT_EQ(result.Commands[0]->Line, 5);
}

TEST(AutomationScriptParser, VarsProblemsAreReportedAndStepsStillParsed) {
  const AutomationParseResult notMapping = AutomationScriptParser::Parse("vars:\n  - a\nsteps:\n  - click\n");
  EXPECT_EQ(Errors(notMapping), "line 2: 'vars' must be a mapping of name: value\n");
  EXPECT_EQ(notMapping.Commands.size(), 1u);

  const AutomationParseResult badEntry =
      AutomationScriptParser::Parse("vars:\n  a: 1\n  list:\n    - x\n  ? [k]\n  : v\n  b: 2\nsteps: [click]\n");
  EXPECT_EQ(Errors(badEntry),
            "line 4: vars 'list' must be a scalar value\n"
            "line 6: vars '?' must be a scalar value\n");
  EXPECT_EQ(badEntry.InlineVars, (TextMap{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(badEntry.Commands.size(), 1u);
}

TEST(AutomationScriptParser, DuplicateVarsAreAYamlError) {
  const AutomationParseResult result = AutomationScriptParser::Parse("vars:\n  a: 1\n  a: 2\nsteps: [click]\n");
  ASSERT_EQ(result.Errors.size(), 1u);
  EXPECT_EQ(result.Errors[0].Line, 3);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the text
  // after the prefix is left open.
  EXPECT_EQ(result.Errors[0].Message.rfind("invalid YAML: duplicate key 'a'", 0), 0u) << result.Errors[0].Message;
  EXPECT_TRUE(result.Commands.empty());
  EXPECT_TRUE(result.InlineVars.empty());
}

TEST(AutomationScriptParser, TopLevelKeysAndShapes) {
  const AutomationParseResult extra =
      AutomationScriptParser::Parse("vars: {}\nname: x\n? [a]\n: b\nsteps:\n  - click\n");
  // Unknown keys are reported at the key's own line, one error each, and the steps are still read.
  EXPECT_EQ(Errors(extra),
            "line 2: unknown top-level key 'name' (only 'vars' and 'steps' are allowed)\n"
            "line 3: unknown top-level key '?' (only 'vars' and 'steps' are allowed)\n");
  EXPECT_EQ(extra.Commands.size(), 1u);

  EXPECT_EQ(Errors(AutomationScriptParser::Parse("\nvars:\n  a: b\n")),
            "line 2: document mapping must have a 'steps:' sequence\n");
  EXPECT_EQ(Errors(AutomationScriptParser::Parse("steps: click\n")),
            "line 1: document mapping must have a 'steps:' sequence\n");
  EXPECT_EQ(Errors(AutomationScriptParser::Parse("click")),
            "line 1: script must be a sequence of steps or a { steps: [...] } mapping\n");
  // Quoted keys count the same as plain ones.
  EXPECT_TRUE(AutomationScriptParser::Parse("\"steps\": [click]\n'vars': {a: b}\n").Ok());
}

TEST(AutomationScriptParser, TwoDocumentsAreRefused) {
  const AutomationParseResult result = AutomationScriptParser::Parse("- click\n---\n- type: a\n");
  EXPECT_EQ(Errors(result),
            "line 3: multiple YAML documents ('---' separators) are not supported; use a single document\n");
  EXPECT_TRUE(result.Commands.empty());
  // One document behind one document-start marker is fine.
  EXPECT_TRUE(AutomationScriptParser::Parse("---\n- click\n").Ok());
}

TEST(AutomationScriptParser, MultiKeyStepDoesNotStopTheLaterSteps) {
  const AutomationParseResult result =
      AutomationScriptParser::Parse("- click\n- click: left\n  type: a\n- type: b\n- Click\n- ' type ': c\n");
  EXPECT_EQ(Errors(result), "line 2: a step must be a single verb (one key), got a multi-key mapping\n");
  ASSERT_EQ(result.Commands.size(), 4u);
  EXPECT_EQ(result.Commands[1]->Line, 4);
  EXPECT_EQ(result.Commands[2]->Verb(), "click");
  EXPECT_EQ(*result.Commands[3], *TypeCommand(ScriptValue{"c"}).WithLine(6));
  // Commands can be filled while Ok is false, so a caller has to test Ok and not whether Commands
  // is empty.
  EXPECT_FALSE(result.Ok());
}

TEST(AutomationScriptParser, UnclosedFlowSequenceIsOneYamlErrorAtItsLine) {
  const AutomationParseResult result =
      AutomationScriptParser::Parse("- click\n- type: a\n- wait: 5\n- keys: [ctrl, s\n");
  // A syntax fault is all or nothing: the three good steps before the open bracket are dropped
  // too, and a single error remains.
  ASSERT_EQ(result.Errors.size(), 1u) << Errors(result);
  EXPECT_EQ(result.Errors[0].Line, 4);
  EXPECT_EQ(result.Errors[0].Message.rfind("invalid YAML: ", 0), 0u);
  // Requires some detail after the prefix without fixing its wording.
  EXPECT_GT(result.Errors[0].Message.size(), std::string("invalid YAML: ").size());
  EXPECT_TRUE(result.Commands.empty());
}

TEST(AutomationScriptParser, AnchorsAliasesAndTagsAreAllowed) {
  const AutomationParseResult result = AutomationScriptParser::Parse(
      "vars: { who: &w bob }\nsteps:\n  - &t { type: *w }\n  - *t\n  - !custom click\n"
      "  - { !!str type : !!str again }\n");
  // The anchor w is set in vars and used in a step, so anchors reach across sections. The tag
  // !custom does not keep click from being read as a verb.
  ASSERT_TRUE(result.Ok()) << Errors(result);
  ASSERT_EQ(result.Commands.size(), 4u);
  EXPECT_EQ(*result.Commands[0], *TypeCommand(ScriptValue{"bob"}).WithLine(3));
  // An alias is its anchored node, so the step carries the line where that node starts.
  EXPECT_EQ(*result.Commands[1], *TypeCommand(ScriptValue{"bob"}).WithLine(3));
  EXPECT_EQ(result.Commands[2]->Verb(), "click");
  EXPECT_EQ(*result.Commands[3], *TypeCommand(ScriptValue{"again"}).WithLine(6));
}

TEST(AutomationScriptParser, AliasExpansionBombIsRefused) {
  // Nine levels of ten aliases each would expand to 10^9 scalars; the tree keeps them shared.
  std::string script = "vars:\n  l0: &l0 [a, a, a, a, a, a, a, a, a, a]\n";
  // Each level holds ten aliases of the level before it, so the script is only about 550 bytes
  // long while its expanded size grows tenfold per level. A limit on the input length alone would
  // let it through.
  for (int level = 1; level < 9; ++level) {
    const std::string previous = "*l" + std::to_string(level - 1);
    script += "  l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) script += (i ? ", " : "") + previous;
    script += "]\n";
  }
  script += "steps: [click]\n";
  const AutomationParseResult result = AutomationScriptParser::Parse(script);
  ASSERT_EQ(result.Errors.size(), 1u) << Errors(result);
  EXPECT_EQ(result.Errors[0].Message, "script is too large (more than 4194304 bytes once aliases are expanded)");
  EXPECT_GE(result.Errors[0].Line, 2);
  EXPECT_LE(result.Errors[0].Line, 10);
  EXPECT_TRUE(result.Commands.empty());
}

TEST(AutomationScriptParser, SizeBoundIsAtTheLimit) {
  // One step: a sequence (1) holding a mapping (1) of "type" (5) and a text of n bytes (n + 1).
  const std::size_t overhead = 1 + 1 + 5 + 1;
  const auto script = [](std::size_t textBytes) { return "- type: " + std::string(textBytes, 'x') + "\n"; };
  // The overhead is 8, so with a limit of 4194304 a text of 4194296 bytes lands exactly on it and
  // passes; one byte more is refused. The bound is inclusive.
  EXPECT_TRUE(AutomationScriptParser::Parse(script(AutomationScriptParser::kMaxExpandedSize - overhead)).Ok());
  const AutomationParseResult over =
      AutomationScriptParser::Parse(script(AutomationScriptParser::kMaxExpandedSize - overhead + 1));
  ASSERT_EQ(over.Errors.size(), 1u);
  EXPECT_EQ(over.Errors[0].Line, 1);
}

TEST(AutomationScriptParser, ResultPrintsAndCompares) {
  const AutomationParseResult a = AutomationScriptParser::Parse("- click\n- clik\n");
  const AutomationParseResult b = AutomationScriptParser::Parse("- click\n- clik\n");
  EXPECT_EQ(a, b);
  // The extra newline changes nothing but line numbers, and that alone must make two results
  // unequal.
  EXPECT_FALSE(a == AutomationScriptParser::Parse("\n- click\n- clik\n"));
  EXPECT_EQ(a.ToString(),
            "AutomationParseResult { Commands = [ClickCommand { Line = 1, Verb = click, Kind = Left }], "
            "InlineVars = {}, Errors = [line 2: unknown command 'clik'], Ok = False }");
}

TEST(AutomationScriptParser, ConcurrentParsesAgree) {
  // Parses share nothing but the read-only verb table.
  const std::string script =
      "vars: { user: bob }\nsteps:\n  - focus\n  - type: '${user}'\n  - clickElement: '#save'\n  - clik\n";
  // The script holds good steps and one bad verb, so the comparison covers commands, variables and
  // errors together.
  const AutomationParseResult expected = AutomationScriptParser::Parse(script);
  // The vector gets its full size before any thread starts. Each thread writes only its own
  // element, and the references they hold stay valid because the vector never grows.
  std::vector<AutomationParseResult> results(8);
  {
    // The jthread destructors join at the end of this inner block, so all writes are finished
    // before the results are compared below.
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&result, &script] {
        for (int i = 0; i < 50; ++i) result = AutomationScriptParser::Parse(script);
      });
    }
  }
  for (const AutomationParseResult& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace quorb::automation
