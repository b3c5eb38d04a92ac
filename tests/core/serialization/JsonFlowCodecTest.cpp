// Tests of the JSON flow codec: the worked example byte for byte, round trips, and the reading rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/graph/FlowFormatException.h"
#include "core/serialization/JsonFlowCodec.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/yaml/FlowSamples.h"

namespace quorb {
namespace {

using testing::Time;

// The flow of the worked example: one node, no variables, no connections.
FlowDto GreetingDto() {
  FlowDto dto;
  dto.SchemaVersion = "0.1";
  dto.Id = "f_demo";
  dto.Name = "Greeting";
  // The seventh argument counts units of 100 nanoseconds: 1'200'000 of them are 0.12 seconds,
  // which the writer prints as ".12" without trailing zeros. The last argument is the offset in
  // minutes, so 0 gives "+00:00".
  dto.CreatedAt = Time(2025, 3, 4, 5, 6, 7, 1'200'000, 0);
  dto.ModifiedAt = dto.CreatedAt;
  NodeDto node("n_b", "output.preview");
  // An empty map is not the same as an unset one: this writes "parameters": {}, while an unset
  // optional leaves the member out of the text.
  node.Parameters = FlowTextMap{};
  // The pair covers both number forms: 360 is written without a decimal point and 120.5 with its
  // fraction.
  node.Ui = UiDto{360, 120.5};
  dto.Nodes = std::vector<NodeDto>{node};
  // Set but empty, so the text holds "connections": []. Variables stays unset and therefore does
  // not appear in the expected text at all.
  dto.Connections = std::vector<ConnectionDto>{};
  return dto;
}

// The expected text uses two spaces per level, LF line ends and a final line break after the
// closing brace. A change to any byte here is a change of the file format, not of layout alone.
constexpr std::string_view kGreetingJson =
    "{\n"
    "  \"schemaVersion\": \"0.1\",\n"
    "  \"id\": \"f_demo\",\n"
    "  \"name\": \"Greeting\",\n"
    "  \"createdAt\": \"2025-03-04T05:06:07.12+00:00\",\n"
    "  \"modifiedAt\": \"2025-03-04T05:06:07.12+00:00\",\n"
    "  \"nodes\": [\n"
    "    {\n"
    "      \"id\": \"n_b\",\n"
    "      \"typeId\": \"output.preview\",\n"
    "      \"parameters\": {},\n"
    "      \"ui\": {\n"
    "        \"x\": 360,\n"
    "        \"y\": 120.5\n"
    "      }\n"
    "    }\n"
    "  ],\n"
    "  \"connections\": []\n"
    "}\n";

// Turns the outcome of a read into text that the table test can compare. Only FlowFormatException
// is caught, so any other exception type escapes and fails the calling test instead of passing as
// a refusal.
std::string ReadError(std::string_view text) {
  try {
    JsonFlowCodec::Read(text);
  } catch (const FlowFormatException& e) {
    return e.what();
  }
  // Reached when the text was accepted; this string lacks the error prefix, so the caller's check
  // fails and shows it.
  return "no error";
}

TEST(JsonFlowCodec, WritesTheWorkedExampleByteForByte) {
  const std::string text = JsonFlowCodec::Write(GreetingDto());
  EXPECT_EQ(text, kGreetingJson);
  // 18 lines up to "connections" plus the closing brace make 19 line feeds, because the last line
  // ends with one too.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
  EXPECT_EQ(JsonFlowCodec::Read(text), GreetingDto());
  // Writing what was read must give the same bytes again, so opening and saving an unchanged flow
  // does not alter its text.
  EXPECT_EQ(JsonFlowCodec::Write(JsonFlowCodec::Read(text)), text);
}

TEST(JsonFlowCodec, RoundTripsEveryMember) {
  FlowDto dto = testing::WorkedExampleDto();  // description with a line break, variables, capacity, +01:00
  // The bytes are "café <", U+1F600 and ">". The writer escapes all that is not plain ASCII, and
  // the angle brackets as well. U+1F600 lies above U+FFFF and needs a surrogate pair: 0x1F600 -
  // 0x10000 = 0xF600, which splits into D83D and DE00.
  dto.Nodes->at(0).Parameters->insert_or_assign("placeholder", "caf\xC3\xA9 <\xF0\x9F\x98\x80>");
  // A key with no value is kept and written as null, which differs from a key that is not in the
  // map.
  dto.Nodes->at(0).Parameters->insert_or_assign("unset", std::nullopt);
  // Negative zero equals 0.0 under ==, so comparing the records need not reveal a lost sign; the
  // search for "-0" and the second write below do. 1e-7 exercises the exponent form, written with
  // at least two exponent digits.
  dto.Nodes->at(1).Ui = UiDto{-0.0, 1e-7};
  dto.Connections->push_back(ConnectionDto("c_2", "n_b", "x", "n_a", "y"));  // no capacity
  // The lowest 32-bit value has no positive counterpart in 32 bits, so code that negates before
  // converting would break on it.
  dto.Connections->at(0).Capacity = std::numeric_limits<std::int32_t>::min();

  const std::string text = JsonFlowCodec::Write(dto);
  // In a raw literal the \n stays a backslash and a letter, which is what the JSON text must
  // contain in place of the real line break.
  EXPECT_NE(text.find(R"("description": "Says hello.\nTwice.")"), std::string::npos);
  EXPECT_NE(text.find(R"("placeholder": "caf\u00E9 \u003C\uD83D\uDE00\u003E")"), std::string::npos);
  EXPECT_NE(text.find(R"("unset": null)"), std::string::npos);
  EXPECT_NE(text.find(R"("modifiedAt": "2025-03-05T10:00:00+01:00")"), std::string::npos);
  EXPECT_NE(text.find(R"("x": -0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("y": 1E-07)"), std::string::npos);
  EXPECT_NE(text.find(R"("capacity": -2147483648)"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  const FlowDto read = JsonFlowCodec::Read(text);
  EXPECT_EQ(read, dto);
  // The offset is checked on its own so that the test does not depend on how the date type
  // compares: 10:00+01:00 and 09:00Z are the same instant but must not be exchanged.
  EXPECT_EQ(read.ModifiedAt.offsetMinutes, 60);
  EXPECT_EQ(JsonFlowCodec::Write(read), text);
}

// Optional members that are unset vanish from the text, but the two dates are not optional: a
// default FlowDto writes them as the first moment of year 1 with offset zero.
TEST(JsonFlowCodec, LeavesAbsentMembersOut) {
  FlowDto dto;
  NodeDto node("n", "t");
  dto.Nodes = std::vector<NodeDto>{node};
  EXPECT_EQ(JsonFlowCodec::Write(dto),
            "{\n  \"createdAt\": \"0001-01-01T00:00:00+00:00\",\n  \"modifiedAt\": \"0001-01-01T00:00:00+00:00\",\n"
            "  \"nodes\": [\n    {\n      \"id\": \"n\",\n      \"typeId\": \"t\"\n    }\n  ]\n}\n");
  EXPECT_EQ(JsonFlowCodec::Read(JsonFlowCodec::Write(dto)), dto);
}

// Write lets the JSON layer's own exception through, whereas Read reports its failures as
// FlowFormatException. Callers that save a flow have to expect the former.
TEST(JsonFlowCodec, RefusesANonFiniteCoordinateWithTheWriterError) {
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    FlowDto dto = GreetingDto();
    dto.Nodes->at(0).Ui->Y = bad;
    EXPECT_THROW(JsonFlowCodec::Write(dto), json::JsonException);
  }
}

TEST(JsonFlowCodec, ReadsNullsMissingAndUnknownMembersAsAbsent) {
  const FlowDto empty = JsonFlowCodec::Read("{}");
  EXPECT_EQ(empty, FlowDto{});

  // "SchemaVersion" and "Ui" are unknown members because of their capital letters. They are
  // skipped whatever they hold, so the number 5 in "Ui" is no type error and no repeat of "ui".
  const FlowDto dto = JsonFlowCodec::Read(R"({
    "SchemaVersion": "0.1", "name": null, "extra": {"deep": [1, {"x": null}]},
    "variables": {"b": null, "a": "1"},
    "nodes": [{"id": "n", "typeId": "t", "ui": null, "parameters": null, "Ui": 5},
              {"id": "m", "typeId": "t", "ui": {"y": 2}}],
    "connections": [{"id": "c", "fromNode": "n", "fromPort": "out", "toNode": "m", "toPort": "in",
                     "capacity": null}, {"capacity": 3}]
  })");
  EXPECT_FALSE(dto.SchemaVersion);  // member names match case-sensitively
  EXPECT_FALSE(dto.Name);
  // The text lists b before a and the expected map a before b, yet they compare equal. The null
  // keeps its key b.
  EXPECT_EQ(dto.Variables, (FlowTextMap{{"a", "1"}, {"b", std::nullopt}}));
  ASSERT_EQ(dto.Nodes->size(), 2u);
  EXPECT_FALSE(dto.Nodes->at(0).Ui);
  EXPECT_FALSE(dto.Nodes->at(0).Parameters);
  // A missing x falls back to 0. This holds for a missing member only: an explicit null coordinate
  // is refused in the next test.
  EXPECT_EQ(dto.Nodes->at(1).Ui, (UiDto{0, 2}));
  ASSERT_EQ(dto.Connections->size(), 2u);
  EXPECT_FALSE(dto.Connections->at(0).Capacity);
  // Reading does not insist on ids or endpoints: a connection with nothing but a capacity is
  // accepted, and its other members stay as a default ConnectionDto has them.
  EXPECT_EQ(dto.Connections->at(1), [] {
    ConnectionDto c;
    c.Capacity = 3;
    return c;
  }());
}

TEST(JsonFlowCodec, RefusesWhatTheRecordsCannotHold) {
  struct Case {
    const char* text;
    const char* error;  // after "Flow format error: malformed JSON: "
  };
  // Errors from the records start with the path of the member, such as nodes[0].ui.x. Positions
  // point at the offending value: in the repeated "id" case, column 19 is where the second value
  // "b" starts, not its name at column 13. The capacity 2147483648 is one above the 32-bit
  // maximum, and 1e400 exceeds the range of a double. Repeats are refused even for the unknown
  // member "extra".
  const Case cases[] = {
      {"{\"id\": \"f\" // note\n}", "expected ',' or '}' at line 1, column 12"},
      {"{/* note */}", "at line 1, column 2"},
      {R"({"nodes": [],})", "trailing comma at line 1, column 14"},
      {"", "unexpected end of text"},
      {"[]", "expected an object as the root, found array at line 1, column 1"},
      {R"({"connections": [{"capacity": "2"}]})",
       "connections[0].capacity: expected an integer or null, found string at line 1, column 31"},
      {R"({"connections": [{"capacity": 2.5}]})", "connections[0].capacity: number 2.5 is not a 32-bit integer"},
      {R"({"connections": [{"capacity": 2147483648}]})", "number 2147483648 is not a 32-bit integer"},
      {R"({"nodes": [{"ui": {"x": null}}]})", "nodes[0].ui.x: expected a number, found null"},
      {R"({"nodes": [{"ui": {"x": "1"}}]})", "nodes[0].ui.x: expected a number, found string"},
      {R"({"nodes": [{"ui": {"y": 1e400}}]})", "nodes[0].ui.y: number 1e400 is out of range"},
      {R"({"nodes": [{"ui": []}]})", "nodes[0].ui: expected an object, found array"},
      {R"({"nodes": [null]})", "nodes[0]: expected an object, found null"},
      {R"({"nodes": {}})", "nodes: expected an array or null, found object"},
      {R"({"id": 5})", "id: expected a string or null, found number"},
      {R"({"variables": {"a": 1}})", "variables.a: expected a string or null, found number"},
      {R"({"variables": ["a"]})", "variables: expected an object or null, found array"},
      {R"({"createdAt": null})", "createdAt: expected a date and time string, found null"},
      {R"({"createdAt": 20250304})", "createdAt: expected a date and time string, found number"},
      {R"({"modifiedAt": "2025-03-04 05:06:07"})", "'2025-03-04 05:06:07' is not an ISO 8601 date and time"},
      {R"({"modifiedAt": "2025-02-30T00:00:00Z"})", "is not an ISO 8601 date and time"},
      {R"({"modifiedAt": "yesterday"})", "is not an ISO 8601 date and time"},
      {R"({"id": "a", "id": "b"})", "id: repeated member at line 1, column 19"},
      {R"({"variables": {"v": "1", "v": "2"}})", "variables.v: repeated member"},
      {R"({"extra": 1, "extra": 2})", "extra: repeated member"},
      {"{\"x\": \"\xFF\"}", "invalid UTF-8 in a string"},
      {R"({"x": NaN})", "at line 1, column 7"},
      {"\xEF\xBB\xBF{}", "at line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = ReadError(c.text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("Flow format error: malformed JSON: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(JsonFlowCodec, KeepsTheJsonErrorAsInnerErrorAndLimitsNesting) {
  // The root object is level 1 and the 64 arrays bring the total to 65. They sit in an unknown
  // member, so skipped content counts towards the limit too.
  const std::string deep = "{\"extra\": " + std::string(64, '[') + std::string(64, ']') + "}";
  try {
    JsonFlowCodec::Read(deep);
    FAIL() << "nesting beyond 64 levels was read";
  } catch (const FlowFormatException& e) {
    EXPECT_NE(std::string(e.what()).find("nesting deeper than 64 levels"), std::string::npos) << e.what();
    // This must stop the test when it fails, because rethrowing a null exception_ptr is undefined
    // behaviour.
    ASSERT_TRUE(e.Inner());
    EXPECT_THROW(std::rethrow_exception(e.Inner()), json::JsonException);
  }
  // 64 levels in all (the root object and 63 arrays) still read.
  EXPECT_NO_THROW(JsonFlowCodec::Read("{\"extra\": " + std::string(63, '[') + std::string(63, ']') + "}"));

  try {
    // The coordinate stands on the third line: four spaces, then {"ui": {"x": and a space fill
    // columns 5 to 17, so true starts at column 18.
    JsonFlowCodec::Read("{\n  \"nodes\": [\n    {\"ui\": {\"x\": true}}\n  ]\n}");
    FAIL() << "a boolean coordinate was read";
  } catch (const FlowFormatException& e) {
    try {
      std::rethrow_exception(e.Inner());
    } catch (const json::JsonException& inner) {
      EXPECT_EQ(inner.Line(), 3u);
      EXPECT_EQ(inner.Column(), 18u);
    }
  }
}

}  // namespace
}  // namespace quorb
