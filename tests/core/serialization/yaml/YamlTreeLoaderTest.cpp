// Tests of the YAML event parser and tree loader, unfiltered, and of both readers over the YAML test suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/graph/FlowFormatException.h"
#include "core/serialization/yaml/StrictYamlParser.h"
#include "core/serialization/yaml/YamlEventParser.h"
#include "core/serialization/yaml/YamlException.h"
#include "core/serialization/yaml/YamlFlowReader.h"
#include "core/serialization/yaml/YamlTreeLoader.h"
#include "kit/ConformanceData.h"

namespace quorb::yaml {
namespace {

std::string LoadError(std::string_view text, const YamlLoadOptions& options = {}) {
  try {
    LoadYamlText(text, options);
  } catch (const YamlException& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(YamlTreeLoader, KeepsTextsAndOneBasedPositions) {
  const auto documents = LoadYamlText(
      "# comment\n"
      "steps:\n"
      "  - click: '#ok'\n"
      "  - wait: 5\n"
      "  - flag: true\n"
      "  - empty:\n"
      "  - tilde: ~\n"
      "  - block: |\n"
      "      two\n"
      "      lines\n");
  ASSERT_EQ(documents.size(), 1u);
  const YamlNode& root = *documents[0].root;
  ASSERT_TRUE(root.IsMapping());
  EXPECT_EQ(root.start, (YamlMark{2, 1}));
  const YamlNode* steps = root.Find("steps");
  ASSERT_NE(steps, nullptr);
  ASSERT_TRUE(steps->IsSequence());
  ASSERT_EQ(steps->items.size(), 6u);
  const auto value = [&](std::size_t i) -> const YamlNode& { return *steps->items[i]->entries.at(0).value; };
  EXPECT_EQ(value(0).text, "#ok");
  EXPECT_EQ(value(0).style, YamlScalarStyle::SingleQuoted);
  EXPECT_EQ(value(0).start, (YamlMark{3, 12}));
  EXPECT_EQ(value(1).text, "5");
  EXPECT_EQ(value(2).text, "true");
  EXPECT_EQ(value(3).text, "");
  EXPECT_EQ(value(3).style, YamlScalarStyle::Plain);
  EXPECT_EQ(value(4).text, "~");
  EXPECT_EQ(value(5).text, "two\nlines\n");
  EXPECT_EQ(value(5).style, YamlScalarStyle::Literal);
  EXPECT_EQ(steps->items[5]->start, (YamlMark{8, 5}));
}

TEST(YamlTreeLoader, ResolvesAliasesAndKeepsTags) {
  const auto documents = LoadYamlText("base: &b {x: 1}\nuse: *b\ntagged: !!str 5\nbare: ! v\n");
  const YamlNode& root = *documents.at(0).root;
  EXPECT_EQ(root.Find("use"), root.Find("base"));  // the same node, not a copy
  EXPECT_EQ(root.Find("tagged")->tag, "tag:yaml.org,2002:str");
  EXPECT_EQ(root.Find("bare")->tag, "!");
  EXPECT_FALSE(root.Find("base")->tag.has_value());
}

TEST(YamlTreeLoader, LoadsEveryDocumentOfAStream) {
  EXPECT_TRUE(LoadYamlText("").empty());
  EXPECT_TRUE(LoadYamlText("# nothing\n").empty());
  const auto documents = LoadYamlText("a: 1\n---\n- b\n--- c\n---\n");
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_TRUE(documents[0].root->IsMapping());
  EXPECT_TRUE(documents[1].root->IsSequence());
  EXPECT_EQ(documents[1].root->start, (YamlMark{3, 1}));
  EXPECT_EQ(documents[2].root->text, "c");
  EXPECT_EQ(documents[3].root->text, "");
}

TEST(YamlTreeLoader, RefusesDuplicateKeysUndefinedAliasesAndDeepNesting) {
  EXPECT_EQ(LoadError("a: 1\nb: 2\na: 3\n"), "duplicate key 'a' at line 3, column 1");
  EXPECT_EQ(LoadError("- {k: 1, \"k\": 2}\n"), "duplicate key 'k' at line 1, column 10");
  // Different tags make different keys; complex keys are never compared.
  EXPECT_EQ(LoadError("a: 1\n!x a: 2\n? [k]\n: 1\n? [k]\n: 2\n"), "<no error>");
  EXPECT_EQ(LoadError("a: *nope\n"), "found undefined alias 'nope' at line 1, column 4");
  // An alias inside its own anchored node refers to an unfinished node: refused, no cycle is built.
  EXPECT_EQ(LoadError("a: &s [1, *s]\n"), "found undefined alias 's' at line 1, column 11");
  const std::string longKey(200, 'k');
  EXPECT_EQ(LoadError("? " + longKey + "\n: 1\n? " + longKey + "\n: 2\n"),
            "duplicate key '" + std::string(80, 'k') + "\xE2\x80\xA6' at line 3, column 3");

  YamlLoadOptions options;
  options.MaxDepth = 3;
  EXPECT_EQ(LoadError("[[[x]]]", options), "<no error>");
  EXPECT_EQ(LoadError("[[[[x]]]]", options), "nesting deeper than 3 levels at line 1, column 4");
}

TEST(YamlEventParser, ReportsSyntaxErrorsWithPositionAndContext) {
  EXPECT_EQ(LoadError("a:\n  - b\n c: d\n"),
            "did not find expected key at line 3, column 2 (while parsing a block mapping at line 1, column 1)");
  EXPECT_EQ(LoadError("a: \xFF\n"), "invalid leading UTF-8 octet (#xFF) at line 1, column 4");
  EXPECT_EQ(LoadError("ok: 1\nb: \x07\n"), "control characters are not allowed (#x07) at line 2, column 4");
  // A parser that failed keeps failing.
  YamlEventParser parser("[");
  EXPECT_THROW(while (parser.MoveNext()) {}, YamlException);
  EXPECT_THROW(parser.MoveNext(), YamlException);
}

TEST(YamlEventParser, ReadsUtf8WhateverTheByteOrderMark) {
  const auto documents = LoadYamlText("\xEF\xBB\xBFkey: v\n");
  EXPECT_NE(documents.at(0).root->Find("key"), nullptr);
  // A UTF-16 mark is no reason to decode UTF-16: the text is refused as invalid UTF-8.
  EXPECT_NE(LoadError(std::string("\xFF\xFEk\0:\0", 6)), "<no error>");
}

// Every case of the public YAML test suite: neither reader may crash, hang or raise anything but its own
// error type. libyaml is not fully conformant, so acceptance is not compared with the suite's verdicts
// except for a floor on the cases it must refuse.
TEST(YamlTreeLoader, SurvivesTheYamlTestSuite) {
  namespace fs = std::filesystem;
  const fs::path root = testkit::ConformanceSuite("yaml-test-suite");
  QUORB_REQUIRE_CONFORMANCE_DATA(root);
  int cases = 0;
  int errorCases = 0;
  int refusedErrorCases = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() != "in.yaml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const bool mustFail = fs::exists(entry.path().parent_path() / "error");
    ++cases;
    errorCases += mustFail ? 1 : 0;

    bool refused = false;
    try {
      LoadYamlText(text);
    } catch (const YamlException&) {
      refused = true;
    }
    refusedErrorCases += (mustFail && refused) ? 1 : 0;

    try {
      YamlFlowReader::Read(text);
    } catch (const FlowFormatException&) {
    }
  }
  EXPECT_GT(cases, 350);
  EXPECT_GT(refusedErrorCases, errorCases * 3 / 4) << refusedErrorCases << " of " << errorCases;
}

}  // namespace
}  // namespace quorb::yaml
