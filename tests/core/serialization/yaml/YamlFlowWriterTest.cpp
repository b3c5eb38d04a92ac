// Tests of the canonical YAML writer: the golden text, scalar styles, numbers, failures and the size limit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/graph/FlowFormatException.h"
#include "core/serialization/yaml/FlowSamples.h"
#include "core/serialization/yaml/YamlFlowWriter.h"

namespace quorb {
namespace {

// Builds small FlowDto values, passes them to YamlFlowWriter::Write and compares the text, or the
// message of the FlowFormatException, with literals. Most tests start from a minimal flow and add
// one thing to it, so a mismatch points at that one rule. Parameter tests cut their lines out of
// the full text, since the writer is only called on whole flows. Escapes, indentation and line
// feeds are part of the expected text, so a change of layout breaks these tests even where the
// YAML would still mean the same.
FlowDto MinimalDto() {
  FlowDto dto;
  dto.SchemaVersion = "0.1";
  dto.Id = "f_x";
  // Both lists are set, though empty, because the tests append through dto.Nodes->push_back and
  // dto.Connections->push_back, which need a value to be there.
  dto.Nodes = std::vector<NodeDto>{};
  dto.Connections = std::vector<ConnectionDto>{};
  return dto;
}

FlowDto WithParameter(const std::string& name, const std::optional<std::string>& value) {
  FlowDto dto = MinimalDto();
  NodeDto node("n", "t");
  node.Parameters = FlowTextMap{{name, value}};
  // The ui block comes right after the parameters, and ParameterLines uses its first line as the
  // end mark.
  node.Ui = UiDto{};
  dto.Nodes->push_back(node);
  return dto;
}

// The lines of the text between the "parameters:" line and the "ui:" line.
std::string ParameterLines(const std::string& text) {
  const auto begin = text.find("    parameters:\n");
  const auto end = text.find("    ui:\n");
  // The marker stands in for a result when a heading is not found, for instance when the map is
  // empty and the line reads "parameters: {}". It equals no expected text, so the comparison fails
  // instead of substr throwing.
  if (begin == std::string::npos || end == std::string::npos) return "<missing>";
  const auto first = begin + std::string("    parameters:\n").size();
  return text.substr(first, end - first);
}

// Turns a refusal into a string that can be compared. Only FlowFormatException is caught; another
// exception type leaves the helper and fails the test.
std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const FlowFormatException& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(YamlFlowWriter, WritesTheWorkedExampleByteForByte) {
  EXPECT_EQ(YamlFlowWriter::Write(testing::WorkedExampleDto()), testing::WorkedExampleText());
}

TEST(YamlFlowWriter, EmptyFlowEndsWithEmptyListsAndHasNoVariables) {
  FlowDto dto = MinimalDto();
  // A map that is present but empty must leave out the variables key, just as an absent map does
  // in the second half.
  dto.Variables = FlowTextMap{};
  EXPECT_EQ(YamlFlowWriter::Write(dto),
            "schemaVersion: \"0.1\"\n"
            "id: f_x\n"
            "createdAt: \"0001-01-01T00:00:00+00:00\"\n"
            "modifiedAt: \"0001-01-01T00:00:00+00:00\"\n"
            "nodes: []\n"
            "connections: []\n");

  FlowDto absent;  // nothing set at all: absent texts are null, absent lists empty
  EXPECT_EQ(YamlFlowWriter::Write(absent),
            "schemaVersion: null\n"
            "id: null\n"
            "createdAt: \"0001-01-01T00:00:00+00:00\"\n"
            "modifiedAt: \"0001-01-01T00:00:00+00:00\"\n"
            "nodes: []\n"
            "connections: []\n");
}

TEST(YamlFlowWriter, WritesParameterValuesInTheirStyles) {
  struct Case {
    std::string name;
    std::optional<std::string> value;
    std::string lines;
  };
  // A block is used only if its lines survive unchanged: "a\n\n b" becomes "|-" with eight spaces
  // of indentation, so " b" shows nine, and the blank line gets none. Leading space on the first
  // line, trailing space or tab on a line, a carriage return or a second final line feed force
  // quotes.
  const Case cases[] = {
      {"p", "", "      p: \"\"\n"},
      {"p", "null", "      p: \"null\"\n"},
      {"p", std::nullopt, "      p: null\n"},
      {"p", "plain", "      p: plain\n"},
      {"p", "x\n", "      p: |\n        x\n"},
      {"p", "x\n\n", "      p: \"x\\n\\n\"\n"},
      {"p", "\n", "      p: \"\\n\"\n"},
      {"p", "a\n\n b", "      p: |-\n        a\n\n         b\n"},
      {"p", " a\nb", "      p: \" a\\nb\"\n"},
      {"p", "a \nb", "      p: \"a \\nb\"\n"},
      {"p", "a\nb\t", "      p: \"a\\nb\\t\"\n"},
      {"p", "a\r\nb", "      p: \"a\\r\\nb\"\n"},
      {"my key", "v", "      \"my key\": v\n"},
      {"p", "\xF0\x9F\x98\x80 hi\nthere", "      p: |-\n        \xF0\x9F\x98\x80 hi\n        there\n"},
      {"p", "\xF0\x9F\x98\x80 hi", "      p: \"\xF0\x9F\x98\x80 hi\"\n"},
      // Each byte of a UTF-8-encoded surrogate is an invalid sequence of its own.
      {"p", "lone \xED\xA0\x80", "      p: \"lone \\uFFFD\\uFFFD\\uFFFD\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParameterLines(YamlFlowWriter::Write(WithParameter(c.name, c.value))), c.lines)
        << "value " << (c.value ? *c.value : "<absent>");
  }
}

TEST(YamlFlowWriter, NodeWithoutParametersOrUiIsWrittenWithDefaults) {
  FlowDto dto = MinimalDto();
  dto.Nodes->push_back(NodeDto("k", "t"));
  EXPECT_NE(YamlFlowWriter::Write(dto).find("  - id: k\n    typeId: t\n    parameters: {}\n    ui:\n      x: 0\n"
                                            "      y: 0\n"),
            std::string::npos);
}

TEST(YamlFlowWriter, WritesCoordinatesAsShortestRoundTripText) {
  // The pairs at 1E-05 and 1E+15 fix where exponent form begins: 0.0001 and 100000000000000 are
  // still written out. Negative zero keeps its sign, and 0.1 + 0.2 needs all 17 digits to read
  // back as the same double.
  const std::pair<double, std::string> cases[] = {
      {80, "80"},
      {120.5, "120.5"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {100000000000000, "100000000000000"},
      {1e15, "1E+15"},
      {-0.0, "-0"},
      {-3.25, "-3.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1234567890123456789.0, "1.2345678901234568E+18"},
      {std::numeric_limits<double>::denorm_min(), "5E-324"},
  };
  for (const auto& [x, text] : cases) {
    FlowDto dto = MinimalDto();
    NodeDto node("n", "t");
    node.Ui = UiDto{x, 0};
    dto.Nodes->push_back(node);
    // The line feed in the search text makes the match cover the whole number, so "80" is not
    // found in "800".
    EXPECT_NE(YamlFlowWriter::Write(dto).find("      x: " + text + "\n"), std::string::npos) << text;
  }
}

TEST(YamlFlowWriter, RefusesNonFiniteCoordinateNamingTheFirstNode) {
  FlowDto dto = MinimalDto();
  NodeDto good("a", "t");
  good.Ui = UiDto{1, 2};
  NodeDto badY("b", "t");
  badY.Ui = UiDto{1, std::numeric_limits<double>::infinity()};
  NodeDto badX("c", "t");
  badX.Ui = UiDto{std::nan(""), 0};
  // Node b has a bad y and node c a bad x, so the message naming b shows that list order decides,
  // not a pass over all x values first.
  dto.Nodes = std::vector<NodeDto>{good, badY, badX};
  EXPECT_EQ(Message([&] { YamlFlowWriter::Write(dto); }),
            "Flow format error: node 'b': ui coordinate is not a finite number.");
  dto.Nodes = std::vector<NodeDto>{badX};
  EXPECT_EQ(Message([&] { YamlFlowWriter::Write(dto); }),
            "Flow format error: node 'c': ui coordinate is not a finite number.");
}

TEST(YamlFlowWriter, WritesQuotedKeysAndNegativeCapacity) {
  FlowDto dto = MinimalDto();
  dto.Variables = FlowTextMap{{"9lives", "cat"}, {"a", "multi\nline"}};
  ConnectionDto c("c 1", "a", "out", "b", "in");
  // The writer puts out the number as it stands, so a negative capacity is not refused here.
  c.Capacity = -3;
  dto.Connections->push_back(c);
  const std::string text = YamlFlowWriter::Write(dto);
  EXPECT_NE(text.find("variables:\n  \"9lives\": cat\n  a: |-\n    multi\n    line\nnodes: []\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("connections:\n  - id: \"c 1\"\n    fromNode: a\n    fromPort: out\n    toNode: b\n"
                      "    toPort: in\n    capacity: -3\n"),
            std::string::npos)
      << text;
}

// A flow whose text is exactly `size` bytes: the description pads the minimal flow.
FlowDto FlowOfSize(std::size_t size) {
  FlowDto dto = MinimalDto();
  dto.Description = "";
  // The base is measured with the description written as "", so it already counts the key and two
  // quotes. The size must not be below the base, or the unsigned subtraction wraps around.
  const std::size_t base = YamlFlowWriter::Write(dto).size();
  dto.Description = std::string(size - base, 'x');  // "" becomes xxx…: the quotes go, the letters come
  // Plain letters need no quotes, which frees two bytes. With a base of 100 and a size of 150, 98
  // bytes remain and 50 + 2 letters bring the text to 150.
  dto.Description->append(2, 'x');
  return dto;
}

TEST(YamlFlowWriter, AcceptsExactlyEightMebibytesAndRefusesOneByteMore) {
  const std::size_t limit = 8u * 1024u * 1024u;
  const FlowDto atLimit = FlowOfSize(limit);
  EXPECT_EQ(YamlFlowWriter::Write(atLimit).size(), limit);
  // Building this flow only writes the small base text, so the refusal can come only from the call
  // inside Message.
  const FlowDto overLimit = FlowOfSize(limit + 1);
  EXPECT_EQ(Message([&] { YamlFlowWriter::Write(overLimit); }),
            "Flow format error: document exceeds the 8 MiB limit.");
}

}  // namespace
}  // namespace quorb
