// Tests of the strict YAML reader: the filter, the mapping onto flow records and the round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "core/graph/FlowFormatException.h"
#include "core/serialization/yaml/FlowSamples.h"
#include "core/serialization/yaml/YamlException.h"
#include "core/serialization/yaml/YamlFlowReader.h"
#include "core/serialization/yaml/YamlFlowWriter.h"

namespace quorb {
namespace {

constexpr const char* kHead =
    "schemaVersion: \"0.1\"\n"
    "id: f_x\n";

// The fallback text cannot match an expected message, so a wrongly accepted input shows up as a
// failed comparison. Exceptions of other types pass through and fail the test.
std::string Message(std::string_view text) {
  try {
    YamlFlowReader::Read(text);
  } catch (const FlowFormatException& e) {
    return e.what();
  }
  return "<no error>";
}

// Throws when Read finds no document, so callers can use the record without checking. A
// FlowFormatException is left to propagate and fails the calling test.
FlowDto ReadOk(std::string_view text) {
  std::optional<FlowDto> dto = YamlFlowReader::Read(text);
  if (!dto) throw std::logic_error("no document");
  return *dto;
}

TEST(YamlFlowReader, ReadsTheWorkedExampleBackToAnEqualRecord) {
  const FlowDto read = ReadOk(testing::WorkedExampleText());
  const FlowDto expected = testing::WorkedExampleDto();
  EXPECT_EQ(read, expected);
  EXPECT_EQ(read.ModifiedAt.offsetMinutes, 60);  // equality is by instant; the offset must survive too
  // Writing the record again must give the golden bytes, which also covers details that record
  // equality overlooks.
  EXPECT_EQ(YamlFlowWriter::Write(read), testing::WorkedExampleText());
}

TEST(YamlFlowReader, ReturnsNothingForATextWithoutDocument) {
  // An absent document is an empty result, not an error. A lone --- does open a document, and
  // ShapeErrors expects that one to be refused for its root.
  EXPECT_FALSE(YamlFlowReader::Read("").has_value());
  EXPECT_FALSE(YamlFlowReader::Read("  \n\n").has_value());
  EXPECT_FALSE(YamlFlowReader::Read("# only a comment\n   # another\n").has_value());
}

TEST(YamlFlowReader, ReadsHandEditedStylesAsText) {
  // Scalars stay text: 0.1, false, 80 and 2025-01-01 are not converted. Only the plain forms ~,
  // null, Null, NULL and an empty value mean null; quoted 'null' and "~" are ordinary strings.
  // Keys are case-sensitive, so Id is an unknown key, and unknown keys are skipped with all they
  // contain. The >- style joins its lines with a space and drops the final line break.
  const FlowDto dto = ReadOk(
      "# hand edited\n"
      "connections: []\n"
      "id: 'f_x'   # trailing comment\n"
      "schemaVersion: 0.1\n"
      "Id: ignored\n"
      "unknown: {deep: [1, 2, {x: y}]}\n"
      "name: >-\n"
      "  folded\n"
      "  text\n"
      "variables: {A: false, B: yes, C: 80, D: ~, E: 'null', F: \"~\", G: , H: Null, I: \"\"}\n"
      "nodes:\n"
      "- {id: n1, typeId: t, parameters: {p: null, q: NULL, r: 'x', s: 2025-01-01}}\n"
      "- id: n2\n"
      "  typeId: t\n"
      "  ui: {x: ' -1.5e3 ', y: '+2'}\n"
      "  extra: [ignored]\n");
  EXPECT_EQ(dto.SchemaVersion, "0.1");
  EXPECT_EQ(dto.Id, "f_x");
  EXPECT_EQ(dto.Name, "folded text");
  EXPECT_EQ(dto.Variables, (FlowTextMap{{"A", "false"}, {"B", "yes"}, {"C", "80"}, {"D", std::nullopt},
                                        {"E", "null"}, {"F", "~"}, {"G", std::nullopt}, {"H", std::nullopt},
                                        {"I", ""}}));
  ASSERT_EQ(dto.Nodes->size(), 2u);
  EXPECT_EQ((*dto.Nodes)[0].Parameters,
            (FlowTextMap{{"p", std::nullopt}, {"q", std::nullopt}, {"r", "x"}, {"s", "2025-01-01"}}));
  // A key that is left out gives an unset optional, whereas the explicit [] for connections below
  // gives a list that is present and empty.
  EXPECT_FALSE((*dto.Nodes)[0].Ui.has_value());
  EXPECT_FALSE((*dto.Nodes)[1].Parameters.has_value());
  // Coordinates may be quoted, padded with spaces, signed or written with an exponent: ' -1.5e3 '
  // reads as -1500.
  EXPECT_EQ((*dto.Nodes)[1].Ui, (UiDto{-1500, 2}));
  EXPECT_EQ(dto.Connections, std::vector<ConnectionDto>{});
  EXPECT_EQ(dto.CreatedAt, DateTimeOffset{});
}

TEST(YamlFlowReader, ReadsNodeAndConnectionDetails) {
  const FlowDto dto = ReadOk(std::string(kHead) +
                             "nodes:\n"
                             "  - typeId: t\n"
                             "    ui: {}\n"
                             "  - id: ~\n"
                             "    ui: {y: 1e-3}\n"
                             "connections:\n"
                             "  - id: c1\n"
                             "    capacity: 64\n"
                             "  - id: c2\n"
                             "    fromNode: a\n"
                             "    capacity: ' -3 '\n"
                             "  - toPort: p\n");
  ASSERT_EQ(dto.Nodes->size(), 2u);
  // A missing id and a null id both become the empty string instead of an error.
  EXPECT_EQ((*dto.Nodes)[0].Id, "");
  // An empty ui mapping still creates a position, with both coordinates at 0. In the second node
  // only y is given, so x keeps its 0.
  EXPECT_EQ((*dto.Nodes)[0].Ui, (UiDto{0, 0}));
  EXPECT_EQ((*dto.Nodes)[1].Id, "");
  EXPECT_EQ((*dto.Nodes)[1].TypeId, "");
  EXPECT_EQ((*dto.Nodes)[1].Ui, (UiDto{0, 0.001}));
  ASSERT_EQ(dto.Connections->size(), 3u);
  EXPECT_EQ((*dto.Connections)[0].Capacity, 64);
  // Surrounding spaces are ignored, and the reader accepts a negative capacity: it asks for an
  // integer, not for a useful one.
  EXPECT_EQ((*dto.Connections)[1].Capacity, -3);
  EXPECT_EQ((*dto.Connections)[1].FromNode, "a");
  EXPECT_EQ((*dto.Connections)[2], (ConnectionDto("", "", "", "", "p")));
}

TEST(YamlFlowReader, ReadsTimesWithAndWithoutFraction) {
  const FlowDto dto = ReadOk(std::string(kHead) +
                             "createdAt: 2025-03-04T05:06:07.1234567-05:30\n"
                             "modifiedAt: '2025-03-05 10:00:00Z'\n");
  // An offset of -05:30 is -(5 * 60 + 30) = -330 minutes. It is checked separately because time
  // equality compares instants only.
  EXPECT_EQ(dto.CreatedAt.offsetMinutes, -330);
  EXPECT_EQ(dto.CreatedAt, testing::Time(2025, 3, 4, 5, 6, 7, 1'234'567, -330));
  // A space may stand in place of the T, and Z means offset 0.
  EXPECT_EQ(dto.ModifiedAt, testing::Time(2025, 3, 5, 10, 0, 0, 0, 0));
}

TEST(YamlFlowReader, AcceptsASingleDocumentWithMarkers) {
  // A start marker, an end marker or a version directive does not count as a second document.
  EXPECT_EQ(ReadOk(std::string("---\n") + kHead + "...\n").Id, "f_x");
  EXPECT_EQ(ReadOk(std::string("%YAML 1.1\n---\n") + kHead).Id, "f_x");
}

struct ErrorCase {
  std::string text;
  std::string message;  // after "Flow format error: "
};

TEST(YamlFlowReader, FilterRefusalsNameTheirLine) {
  const ErrorCase cases[] = {
      {"schemaVersion: \"0.1\"\nid: f\nname: &a Greeting\n",
       "YAML anchors are not supported in .quorbflow files (line 3)."},
      {"a: &x\n  b: 1\n", "YAML anchors are not supported in .quorbflow files (line 1)."},
      {"a: 1\nb:\n  - c\n  - *x\n", "YAML aliases are not supported in .quorbflow files (line 4)."},
      {"a: &x 1\nb: *x\n", "YAML anchors are not supported in .quorbflow files (line 1)."},
      {"a: 1\nid: !!str f\n", "YAML tags are not supported in .quorbflow files (line 2)."},
      {"a: 1\n\nid: ! f\n", "YAML tags are not supported in .quorbflow files (line 3)."},
      {"a: !custom [1]\n", "YAML tags are not supported in .quorbflow files (line 1)."},
      {"--- !!map\na: 1\n", "YAML tags are not supported in .quorbflow files (line 1)."},
      {"a: !t &x 1\n", "YAML anchors are not supported in .quorbflow files (line 1)."},
      {"a: 1\n---\nb: 2\n", "multiple YAML documents ('---') are not supported."},
      {"---\na: 1\n...\n---\n", "multiple YAML documents ('---') are not supported."},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(Message(c.text), "Flow format error: " + c.message) << c.text;
}

// Puts a scalar inside the given number of flow sequences: Nested(2, "a: ") gives a: [[x]] and a
// line break.
std::string Nested(int levels, const std::string& prefix) {
  return prefix + std::string(static_cast<std::size_t>(levels), '[') + "x" +
         std::string(static_cast<std::size_t>(levels), ']') + "\n";
}

TEST(YamlFlowReader, NestingIsLimitedToThirtyTwoCollections) {
  // The root mapping is the first level, so 31 brackets under an ignored key make 32.
  EXPECT_EQ(ReadOk(std::string(kHead) + Nested(31, "ignored: ")).Id, "f_x");
  // Here the root mapping and 32 brackets make 33 levels, one too many. The limit holds under an
  // ignored key too.
  EXPECT_EQ(Message(std::string(kHead) + Nested(32, "ignored: ")),
            "Flow format error: YAML nesting deeper than 32 levels is not supported.");
  // No mapping surrounds these brackets, so it takes 33 of them to pass the limit.
  EXPECT_EQ(Message(Nested(33, "")), "Flow format error: YAML nesting deeper than 32 levels is not supported.");
  // Nesting beyond the limit is refused before the parser reaches a later syntax error.
  EXPECT_EQ(Message(Nested(40, "a: ") + "b: [\n"),
            "Flow format error: YAML nesting deeper than 32 levels is not supported.");
}

TEST(YamlFlowReader, ShapeErrors) {
  // A std::string is needed because the rows join it to literals with +, which two C strings do
  // not allow.
  const std::string h = kHead;
  // A key with an empty or null value is not treated as absent, hence the refusals of variables,
  // nodes, ui and createdAt without a value. Messages about coordinates and capacity name the node
  // or connection even when its id comes later. Coordinates have two faults: .inf and 0x10 are not
  // numbers at all, while 1e400, NaN and -Infinity are recognised but not finite. A capacity must
  // fit 32 signed bits, so 3000000000 fails against a maximum of 2147483647.
  const ErrorCase cases[] = {
      {"- a\n- b\n", "root must be a mapping."},
      {"just text\n", "root must be a mapping."},
      {"---\n", "root must be a mapping."},
      {"? [a]\n: 1\n", "mapping keys must be scalars."},
      {h + "name: [a]\n", "'name' must be a scalar."},
      {"schemaVersion: \"0.1\"\nid: {a: 1}\n", "'id' must be a scalar."},
      {"schemaVersion: []\n", "'schemaVersion' must be a scalar."},
      {h + "createdAt: [1]\n", "'createdAt' must be a scalar."},
      {h + "createdAt: ~\n", "'createdAt' is not a valid timestamp."},
      {h + "modifiedAt: yesterday\n", "'modifiedAt' is not a valid timestamp."},
      {h + "variables: [a]\n", "'variables' must be a mapping."},
      {h + "variables:\n", "'variables' must be a mapping."},
      {h + "variables: {a: [1]}\n", "variable value must be a scalar."},
      {h + "variables: {[a]: 1}\n", "mapping keys must be scalars."},
      {h + "nodes: {}\n", "'nodes' must be a sequence."},
      {h + "nodes:\n", "'nodes' must be a sequence."},
      {h + "nodes: [a]\n", "each node must be a mapping."},
      {h + "nodes: [{id: [a]}]\n", "'id' must be a scalar."},
      {h + "nodes: [{typeId: {}}]\n", "'typeId' must be a scalar."},
      {h + "nodes: [{parameters: []}]\n", "'parameters' must be a mapping."},
      {h + "nodes: [{parameters: {a: {b: c}}}]\n", "parameter value must be a scalar."},
      {h + "nodes: [{id: n, ui: [1, 2]}]\n", "'ui' must be a mapping."},
      {h + "nodes: [{id: n, ui: null}]\n", "'ui' must be a mapping."},
      {h + "nodes: [{id: n, ui: }]\n", "'ui' must be a mapping."},
      {h + "nodes: [{ui: 5, id: [x]}]\n", "'ui' must be a mapping."},
      {h + "nodes: [{ui: {x: a}, id: n}]\n", "node 'n': ui.x is not a number."},
      {h + "nodes: [{ui: {y: .inf}, id: n}]\n", "node 'n': ui.y is not a number."},
      {h + "nodes: [{ui: {x: '1,5'}, id: n}]\n", "node 'n': ui.x is not a number."},
      {h + "nodes: [{ui: {x: 0x10}, id: n}]\n", "node 'n': ui.x is not a number."},
      {h + "nodes: [{ui: {x: '1 000'}, id: n}]\n", "node 'n': ui.x is not a number."},
      {h + "nodes: [{ui: {x: }, id: n}]\n", "node 'n': ui.x is not a number."},
      {h + "nodes: [{ui: {x: [1]}, id: n}]\n", "node 'n': ui.x is not a number."},
      {h + "nodes: [{ui: {x: 1e400}, id: n}]\n", "node 'n': ui coordinate is not a finite number."},
      {h + "nodes: [{ui: {x: 1, y: -Infinity}, id: n}]\n", "node 'n': ui coordinate is not a finite number."},
      {h + "nodes: [{ui: {x: NaN}}]\n", "node '': ui coordinate is not a finite number."},
      {h + "nodes: []\nconnections: {}\n", "'connections' must be a sequence."},
      {h + "nodes: []\nconnections: [[]]\n", "each connection must be a mapping."},
      {h + "nodes: []\nconnections: [{toPort: {}}]\n", "'toPort' must be a scalar."},
      {h + "nodes: []\nconnections: [{id: c, capacity: 2.0}]\n", "connection 'c': capacity is not an integer."},
      {h + "nodes: []\nconnections: [{id: c, capacity: 3000000000}]\n",
       "connection 'c': capacity is not an integer."},
      {h + "nodes: []\nconnections: [{id: c, capacity: null}]\n", "connection 'c': capacity is not an integer."},
      {h + "nodes: []\nconnections: [{capacity: , id: c}]\n", "connection 'c': capacity is not an integer."},
      {h + "nodes: []\nconnections: [{capacity: 1_000, id: c}]\n", "connection 'c': capacity is not an integer."},
      {h + "nodes: []\nconnections: [{capacity: [1], id: c}]\n", "connection 'c': capacity is not an integer."},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(Message(c.text), "Flow format error: " + c.message) << c.text;
}

TEST(YamlFlowReader, WrapsParserErrorsOnceAsMalformedYaml) {
  // The faults come from different stages of reading: unclosed brackets and quotes, bad
  // indentation, a lone surrogate escape, a control character, an invalid UTF-8 byte and a tab
  // used as indentation. All must surface as the same kind of error.
  const std::string cases[] = {
      "a: [1, 2\n",
      "a: b: c\n",
      "a:\n  - b\n c: d\n",
      "\"unterminated\n",
      "a: \"\\uD800\"\n",
      "a: \x01\n",
      "a: \xFF\n",
      "key: 'x'\n\tb: 1\n",
      std::string(1100, 'k') + ": v\n",  // an implicit key longer than 1024 characters
  };
  for (const std::string& text : cases) {
    try {
      YamlFlowReader::Read(text);
      // This records a failure without leaving the test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const FlowFormatException& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // test for the prefix.
      EXPECT_EQ(message.rfind("Flow format error: malformed YAML: ", 0), 0u) << message;
      EXPECT_NE(message.find(" at line "), std::string::npos) << message;
      // An assertion that stops the test is needed here, because rethrowing a null exception
      // pointer on the next line would be undefined behaviour.
      ASSERT_TRUE(e.Inner()) << message;
      EXPECT_THROW(std::rethrow_exception(e.Inner()), yaml::YamlException);
    }
  }
}

TEST(YamlFlowReader, DuplicateKeyIsMalformedYaml) {
  EXPECT_EQ(Message(std::string(kHead) + "nodes:\n  - id: a\n    typeId: t\n    id: b\n"),
            "Flow format error: malformed YAML: duplicate key 'id' at line 6, column 5");
  // Keys are compared by their value, not their style, so plain a and quoted 'a' collide.
  EXPECT_EQ(Message("a: 1\n'a': 2\n"), "Flow format error: malformed YAML: duplicate key 'a' at line 2, column 1");
  // Duplicates are refused even inside a key the reader otherwise ignores.
  EXPECT_EQ(Message(std::string(kHead) + "other: {x: 1, y: 2, x: 3}\n"),
            "Flow format error: malformed YAML: duplicate key 'x' at line 3, column 21");
}

// A fault of the text anywhere comes before a fault of the record, and the position and the capacity are read
// after the rest of their node or connection.
TEST(YamlFlowReader, FaultsComeInTheOrderOfTheWholeTextThenTheRecordsWalk) {
  const std::string h = kHead;
  struct ErrorCase {
    std::string text;
    std::string message;
  };
  // The first three rows hold a wrong shape plus a fault of the text, and the text fault wins
  // although the shape fault may come earlier. In the others, a bad ui or capacity value is
  // written first, yet the fault in parameters, typeId or toNode is reported. The row with only a
  // bad ui key shows that this fault is still found once the rest of the node is good.
  const ErrorCase cases[] = {
      {h + "nodes: 5\nname: &a x\n", "YAML anchors are not supported in .quorbflow files (line 4)."},
      {h + "nodes: 5\nother: {a: 1, a: 2}\n", "malformed YAML: duplicate key 'a' at line 4, column 15"},
      {"- a\n---\n- b\n", "multiple YAML documents ('---') are not supported."},
      {h + "nodes: [{ui: {x: a}, parameters: 5, id: n}]\n", "'parameters' must be a mapping."},
      {h + "nodes: [{ui: {[k]: 1, x: 1}, typeId: [t]}]\n", "'typeId' must be a scalar."},
      {h + "nodes: [{ui: {[k]: 1}, id: n}]\n", "mapping keys must be scalars."},
      {h + "nodes: []\nconnections: [{capacity: x, toNode: [a]}]\n", "'toNode' must be a scalar."},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(Message(c.text), "Flow format error: " + c.message) << c.text;
  // The syntax error on the last line wins over the wrong node shape above it, so no record fault
  // is raised until the whole text has been parsed.
  EXPECT_EQ(Message(h + "nodes: [a]\nname: [x\n").rfind("Flow format error: malformed YAML: ", 0), 0u);
}

TEST(YamlFlowReader, SizeLimitIsCheckedBeforeParsing) {
  // This is 8388608 bytes. Testing both this size and one byte more pins the boundary: the limit
  // itself is still allowed.
  const std::size_t limit = 8u * 1024u * 1024u;
  // One byte over the limit is refused by size although the text is not even YAML.
  EXPECT_EQ(Message(std::string(limit + 1, '[')), "Flow format error: document exceeds the 8 MiB limit.");
  // Exactly the limit is parsed: a valid flow padded with a comment.
  std::string text = std::string(kHead) + "nodes: []\nconnections: []\n#";
  // The # at the end of the text opens a comment, and the padding holds no line break, so it adds
  // size without changing the record.
  text.append(limit - text.size(), 'c');
  ASSERT_EQ(text.size(), limit);
  EXPECT_EQ(ReadOk(text).Id, "f_x");
}

// Generated records in canonical shape (sorted maps, parameters and positions always present, variables
// absent or non-empty) from texts chosen to hit every scalar style.
class FlowGenerator {
public:
  // The engine is the only state, so the same seed repeats the same flows in a given build. Adding
  // or removing a draw anywhere shifts all the values after it.
  explicit FlowGenerator(std::uint32_t seed) : random_(seed) {}

  FlowDto Next() {
    FlowDto dto;
    dto.SchemaVersion = "0.1";
    dto.Id = Text();
    if (Chance(2)) dto.Name = Text();
    if (Chance(2)) dto.Description = Text();
    dto.CreatedAt = Time();
    dto.ModifiedAt = Time();
    if (Chance(2)) dto.Variables = Map();
    // Map() may come back empty, which is outside the canonical shape for variables, so the field
    // is unset again.
    if (dto.Variables && dto.Variables->empty()) dto.Variables.reset();
    dto.Nodes.emplace();
    // Pick(4) gives 0 to 3 nodes. The emplace before the loop keeps the list present even when it
    // stays empty.
    for (int i = Pick(4); i > 0; --i) {
      NodeDto node(Text(), Text());
      node.Parameters = Map();
      node.Ui = UiDto{Coordinate(), Coordinate()};
      dto.Nodes->push_back(std::move(node));
    }
    dto.Connections.emplace();
    for (int i = Pick(4); i > 0; --i) {
      ConnectionDto connection(Text(), Text(), Text(), Text(), Text());
      // Casting a full 32-bit draw covers the whole capacity range, negative values included.
      if (Chance(2)) connection.Capacity = static_cast<std::int32_t>(random_());
      dto.Connections->push_back(std::move(connection));
    }
    return dto;
  }

private:
  // Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  // True about once in n draws, so Chance(2) is an even chance and a larger n makes it rarer.
  bool Chance(int n) { return Pick(n) == 0; }

  std::string Text() {
    // The pieces are YAML indicators, words that plain style would read as null, booleans or
    // numbers, document markers, line breaks, control characters and multi-byte characters. The
    // zero byte needs an explicit length, because the literal alone would give an empty string.
    static const std::string pieces[] = {
        "a", "Z_", "n.b-c", "9", " ", "\t", "\n", "\r", "\"", "\\", "'", "#", ":", "- ", "? ", "{", "}", "[",
        "]", ",", "&a", "*a", "!", "%", "@", "`", "|", ">", "null", "~", "true", "No", "0.1", "1e3", "---",
        "...", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\x85", "\xE2\x80\xA8", "\xEF\xBB\xBF",
        "\xEF\xBF\xBE", std::string("\0", 1), "\x01", "\x1B", "\x7F", "  x", "x  ", "\n\n", "\xC2\xA0"};
    std::string text;
    // Joins 0 to 5 pieces, so the empty string occurs too, and harmless pieces can combine into
    // risky ones, such as a space followed by #.
    for (int i = Pick(6); i > 0; --i) text += pieces[static_cast<std::size_t>(Pick(std::size(pieces)))];
    return text;
  }

  FlowTextMap Map() {
    FlowTextMap map;
    // Random keys can repeat, in which case the later value replaces the earlier one and the map
    // ends up with fewer entries than draws. About one value in five is null, to keep null apart
    // from texts such as "null" and "~".
    for (int i = Pick(5); i > 0; --i) map.insert_or_assign(Text(), Chance(5) ? std::nullopt : std::optional(Text()));
    return map;
  }

  double Coordinate() {
    switch (Pick(5)) {
      case 0: return 0;
      case 1: return static_cast<double>(static_cast<std::int32_t>(random_()));
      // A plain comparison of doubles treats -0.0 as equal to 0, so a lost sign could only show in
      // the comparison of the written texts.
      case 2: return -0.0;
      case 3: {
        // Random bits reach very large, very small and subnormal values that arithmetic on small
        // integers would miss. Copying the bytes reinterprets them without breaking the aliasing
        // rules.
        std::uint64_t bits = (static_cast<std::uint64_t>(random_()) << 32) | random_();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // The reader refuses NaN and infinities, so those bit patterns are replaced by an ordinary
        // fraction.
        return std::isfinite(value) ? value : 1.5;
      }
      // Dividing by a power of two is exact here, which gives fractions of up to ten binary
      // places.
      default: return static_cast<double>(static_cast<std::int32_t>(random_())) / 1024.0;
    }
  }

  DateTimeOffset Time() {
    // Pick(1681) gives 0 to 1680, so the offset runs from -840 to 840 minutes, that is 14 hours
    // either way.
    const int offset = Pick(2 * 14 * 60 + 1) - 14 * 60;
    // Stopping at day 28 keeps the date valid in any month, February included.
    auto time = DateTimeOffset::FromParts(1 + Pick(9998), 1 + Pick(12), 1 + Pick(28), Pick(24), Pick(60), Pick(60),
                                          Chance(2) ? 0 : Pick(10'000'000), offset);
    // If FromParts refuses the combination, the default time stands in, so the generated record
    // still has a usable value.
    return time.value_or(DateTimeOffset{});
  }

  std::mt19937 random_;
};

TEST(YamlFlowReader, GeneratedFlowsRoundTripByteIdentical) {
  FlowGenerator generator(20250304);
  for (int i = 0; i < 2000; ++i) {
    const FlowDto dto = generator.Next();
    const std::string text = YamlFlowWriter::Write(dto);
    // Declared outside the try block because the checks after it need the record.
    std::optional<FlowDto> read;
    try {
      read = YamlFlowReader::Read(text);
    } catch (const FlowFormatException& e) {
      // The generated text appears nowhere in the source, so the failure message has to carry it.
      FAIL() << e.what() << "\n" << text;
    }
    ASSERT_TRUE(read.has_value()) << text;
    ASSERT_EQ(*read, dto) << text;
    // Record equality ignores the offset, so it is compared on its own here.
    ASSERT_EQ(read->CreatedAt.offsetMinutes, dto.CreatedAt.offsetMinutes);
    // The second writing must repeat the first byte for byte, which also catches differences that
    // the record comparison treats as equal.
    ASSERT_EQ(YamlFlowWriter::Write(*read), text);
  }
}

}  // namespace
}  // namespace quorb
