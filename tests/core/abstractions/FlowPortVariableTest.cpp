// FlowPortVariable and JsonPathPort: parsing tables and text forms.
#include "core/abstractions/FlowPortVariable.h"
#include "core/abstractions/JsonPathPort.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorb {
namespace {

// Table tests for two parsers and for the text their Serialize methods write. A row pairs an input
// with the value it must give, or with no value when the text must be refused, and the loop under
// each table checks both the returned flag and the optional that TryParse fills. The round-trip
// tests feed Serialize's text back to TryParse, so a change to either direction has to keep the
// other in step.
struct VariableCase {
  std::string text;
  std::optional<FlowPortVariable> expected;  // none: refused
};

TEST(FlowPortVariable, TryParseTable) {
  // The kind defaults to Json and is read without regard to case or as a number: 0 gives Text, 1
  // Json, 3 Path, while 7 and -1 are refused. A single "?" directly after the name turns the last
  // field false. Blanks may surround the whole text or the kind, but not stand between name and
  // colon.
  const VariableCase cases[] = {
      {"topic", FlowPortVariable{"topic", PortKind::Json, true}},
      {"topic?", FlowPortVariable{"topic", PortKind::Json, false}},
      {"topic:Text", FlowPortVariable{"topic", PortKind::Text, true}},
      {"topic:text", FlowPortVariable{"topic", PortKind::Text, true}},
      {"extra?:BINARY", FlowPortVariable{"extra", PortKind::Binary, false}},
      {"p:path", FlowPortVariable{"p", PortKind::Path, true}},
      {"topic:1", FlowPortVariable{"topic", PortKind::Json, true}},
      {"topic:0", FlowPortVariable{"topic", PortKind::Text, true}},
      {"topic:3", FlowPortVariable{"topic", PortKind::Path, true}},
      {"  topic:Text \t", FlowPortVariable{"topic", PortKind::Text, true}},
      {"topic: Text ", FlowPortVariable{"topic", PortKind::Text, true}},
      {"_a1_B2", FlowPortVariable{"_a1_B2", PortKind::Json, true}},
      {"topic:7", std::nullopt},
      {"topic:-1", std::nullopt},
      {"topic:Texts", std::nullopt},
      {"topic:", std::nullopt},
      {"a:b:c", std::nullopt},
      {"topic :Text", std::nullopt},
      {"1abc", std::nullopt},
      {"?:Text", std::nullopt},
      {"?", std::nullopt},
      {"topic??:Text", std::nullopt},
      {"top-ic", std::nullopt},
      {"t\xC3\xA9st", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {":Text", std::nullopt},
  };
  for (const VariableCase& c : cases) {
    // A stale value goes in so that a refusal has to clear it. Starting from an empty optional, a
    // parser that left its output alone on failure would pass too.
    std::optional<FlowPortVariable> parsed = FlowPortVariable{"stale", PortKind::Text, false};
    const bool ok = FlowPortVariable::TryParse(c.text, parsed);
    EXPECT_EQ(ok, c.expected.has_value()) << "'" << c.text << "'";
    EXPECT_EQ(parsed, c.expected) << "'" << c.text << "'";
  }
}

TEST(FlowPortVariable, SerializeWritesKindAndRoundTrips) {
  const FlowPortVariable records[] = {
      {"extra", PortKind::Json, false},
      {"topic", PortKind::Text, true},
      {"blob", PortKind::Binary, true},
      {"where", PortKind::Path, false},
  };
  // The kind is written out even when it is Json, which the parser would also assume without it.
  EXPECT_EQ(records[0].Serialize(), "extra?:Json");
  EXPECT_EQ(records[1].Serialize(), "topic:Text");
  for (const FlowPortVariable& record : records) {
    std::optional<FlowPortVariable> parsed;
    ASSERT_TRUE(FlowPortVariable::TryParse(record.Serialize(), parsed)) << record.Serialize();
    EXPECT_EQ(parsed, record);
  }
}

struct PathCase {
  std::string text;
  std::optional<JsonPathPort> expected;
};

TEST(JsonPathPort, TryParseTable) {
  // The first "=" separates port from path, so "items:Text = a = b" gives the path "a = b", which
  // also shows that a path need not start with "$". The port side takes the same kinds as above,
  // but no "?", and an empty or blank path is refused.
  const PathCase cases[] = {
      {"items:Json = $.data.items", JsonPathPort{"items", "$.data.items", PortKind::Json}},
      {"items = $.x", JsonPathPort{"items", "$.x", PortKind::Json}},
      {"items:Text = a = b", JsonPathPort{"items", "a = b", PortKind::Text}},
      {"  name:text=$.user.name  ", JsonPathPort{"name", "$.user.name", PortKind::Text}},
      {"n:2 = $", JsonPathPort{"n", "$", PortKind::Binary}},
      {"items? = $.x", std::nullopt},
      {"= $.x", std::nullopt},
      {"items =", std::nullopt},
      {"items =   ", std::nullopt},
      {"items", std::nullopt},
      {"items:Nope = $", std::nullopt},
      {"1x = $", std::nullopt},
      {"", std::nullopt},
  };
  for (const PathCase& c : cases) {
    std::optional<JsonPathPort> parsed = JsonPathPort{"stale", "$", PortKind::Text};
    const bool ok = JsonPathPort::TryParse(c.text, parsed);
    EXPECT_EQ(ok, c.expected.has_value()) << "'" << c.text << "'";
    EXPECT_EQ(parsed, c.expected) << "'" << c.text << "'";
  }
}

TEST(JsonPathPort, SerializeWritesKindAndRoundTrips) {
  const JsonPathPort port{"items", "$.x", PortKind::Text};
  EXPECT_EQ(port.Serialize(), "items:Text = $.x");
  // The second path contains "==", so it survives the round trip only if the split is made at the
  // first "=".
  for (const JsonPathPort& record : {port, JsonPathPort{"v", "$[?(@.a == 1)]", PortKind::Json}}) {
    std::optional<JsonPathPort> parsed;
    ASSERT_TRUE(JsonPathPort::TryParse(record.Serialize(), parsed)) << record.Serialize();
    EXPECT_EQ(parsed, record);
  }
}

}  // namespace
}  // namespace quorb
