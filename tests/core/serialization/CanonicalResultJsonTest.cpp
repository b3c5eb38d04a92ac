// Tests of canonical result JSON: canonical numbers, source order, depth cut-off, cycles and the fall-backs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/abstractions/Value.h"
#include "core/serialization/CanonicalResultJson.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonNode.h"

namespace quorb {
namespace {

Value Element(std::string_view json, int maxDepth = json::JsonReaderOptions::kDefaultMaxDepth) {
  return Value(std::make_shared<const json::JsonElement>(
      json::JsonDocument::Parse(json, json::JsonReaderOptions{.MaxDepth = maxDepth})->Root()));
}

Value Node(json::JsonNode node) { return Value(std::make_shared<const json::JsonNode>(std::move(node))); }

Value Dec(std::string_view text) { return Value(*Decimal::Parse(text)); }

TEST(CanonicalResultJson, WritesCanonicalNumbersAndScalars) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Value value;
    std::string json;
  };
  const Case cases[] = {
      {"absent", Value(), "null"},
      {"text", Value("caf\xC3\xA9<"), R"("caf\u00E9\u003C")"},
      {"bool", Value(true), "true"},
      {"int32", Value(std::int32_t{-7}), "-7"},
      {"uint64 maximum", Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"decimal 2.50", Dec("2.50"), "2.5"},
      {"decimal 2.000", Dec("2.000"), "2"},
      {"decimal 0.0000001", Dec("0.0000001"), "0.0000001"},
      {"decimal beyond int64", Dec("100000000000000000000.00"), "100000000000000000000"},
      {"decimal int64 minimum", Dec("-9223372036854775808.0"), "-9223372036854775808"},
      {"double 3.0", Value(3.0), "3"},
      {"double -0.0", Value(-0.0), "0"},
      {"double 0.25", Value(0.25), "0.25"},
      {"double 1e-7", Value(1e-7), "1E-07"},
      {"double 1e20", Value(1e20), "1E+20"},
      {"double 2^63", Value(9223372036854775808.0), "9.223372036854776E+18"},
      {"double -2^63", Value(-9223372036854775808.0), "-9223372036854775808"},
      {"double NaN", Value(std::numeric_limits<double>::quiet_NaN()), R"("NaN")"},
      {"double infinity", Value(kInf), R"("Infinity")"},
      {"double minus infinity", Value(-kInf), R"("-Infinity")"},
      {"float widened", Value(0.1f), "0.10000000149011612"},
      {"float integral", Value(2.0f), "2"},
      {"bytes are numbers", Value(Bytes{1, 2, 3}), "[1,2,3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanonicalResultJson::Serialize(c.value, false), c.json);
  }
}

TEST(CanonicalResultJson, MakesJsonNumbersCanonicalAndKeepsMemberOrder) {
  struct Case {
    const char* source;
    const char* json;
  };
  const Case cases[] = {
      {R"({"a":1.0,"b":[1e2,2.50,1e400]})", R"({"a":1,"b":[100,2.5,"Infinity"]})"},
      {R"({"z":-1e400,"a":1e-400,"z":0.5E1})", R"({"z":"-Infinity","a":0,"z":5})"},
      {"[18446744073709551616,-0,1.5e-7,123456789012345678901234567890.5]",
       "[18446744073709551616,0,0.00000015,1.2345678901234568E+29]"},
      {R"(["\u00e9\n",true,false,null,{}])", R"(["\u00E9\n",true,false,null,{}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(CanonicalResultJson::Serialize(Element(c.source), false), c.json);
  }

  json::JsonNode node = json::JsonNode::Object();
  node.Add("b", json::JsonNode::Number("1.50"));
  node.Add("a", json::JsonNode::Array());
  node.ValueAt(1).Append(json::JsonNode::Number("1e2"));
  node.ValueAt(1).Append(json::JsonNode::String("x"));
  EXPECT_EQ(CanonicalResultJson::Serialize(Node(node), false), R"({"b":1.5,"a":[100,"x"]})");

  const Value map(ValueMap{{"b", Value(std::int32_t{1})}, {"a", Value(2.50)}});
  EXPECT_EQ(CanonicalResultJson::Serialize(map, false), R"({"b":1,"a":2.5})");
  EXPECT_EQ(CanonicalResultJson::Serialize(map, true), "{\n  \"b\": 1,\n  \"a\": 2.5\n}");
}

TEST(CanonicalResultJson, CutsNestingBelowDepth128IntoText) {
  // Lists at depths 0..128 are written structurally; the value at depth 129 becomes its text.
  const auto chain = [](Value innermost, int lists) {
    Value value = std::move(innermost);
    for (int i = 0; i < lists; ++i) value = Value(ValueList{value});
    return value;
  };
  const std::string open(129, '['), close(129, ']');
  EXPECT_EQ(CanonicalResultJson::Serialize(chain(Value(ValueList{}), 200), false), open + R"("list")" + close);
  EXPECT_EQ(CanonicalResultJson::Serialize(chain(Value(), 129), false), open + R"("")" + close);
  EXPECT_EQ(CanonicalResultJson::Serialize(chain(Value(1.5), 129), false), open + R"("1.5")" + close);
  EXPECT_EQ(CanonicalResultJson::Serialize(chain(Value(std::int32_t{7}), 128), false),
            std::string(128, '[') + "7" + std::string(128, ']'));
  // A JSON element reached within the limit is written to its full depth.
  const std::string deep = std::string(300, '[') + "1.0" + std::string(300, ']');
  EXPECT_EQ(CanonicalResultJson::Serialize(chain(Element(deep, 400), 100), false),
            std::string(400, '[') + "1" + std::string(400, ']'));
}

TEST(CanonicalResultJson, WritesAContainerMetInsideItselfAsText) {
  auto map = std::make_shared<ValueMap>();
  const Value self{Value::MapPtr(map)};
  map->Set("n", Value(std::int32_t{1}));
  map->Set("self", self);
  EXPECT_EQ(CanonicalResultJson::Serialize(self, false), R"({"n":1,"self":"map"})");
  map->Set("self", Value());  // break the cycle so the map is released

  // The same container twice side by side is no cycle.
  const Value shared(ValueList{Value(std::int32_t{1})});
  EXPECT_EQ(CanonicalResultJson::Serialize(Value(ValueList{shared, shared}), false), "[[1],[1]]");
}

TEST(CanonicalResultJson, FallsBackToTheCompactTextOfTheValue) {
  // Invalid UTF-8 inside a map: the whole value becomes the compact string of its text form.
  const Value badInside(ValueMap{{"k", Value("bad \xFF")}});
  EXPECT_EQ(CanonicalResultJson::Serialize(badInside, true), R"("map")");
  // Invalid UTF-8 at the root fails twice: the string names the kind of the first error.
  EXPECT_EQ(CanonicalResultJson::Serialize(Value("bad \xFF"), true), R"("JsonException")");
  // A JSON element nested beyond the writer's 1000 levels: its source text as one string.
  const std::string deep = std::string(1001, '[') + std::string(1001, ']');
  EXPECT_EQ(CanonicalResultJson::Serialize(Element(deep, 2000), true), "\"" + deep + "\"");
  // An element without a document is written as null.
  EXPECT_EQ(CanonicalResultJson::Serialize(Value(std::make_shared<const json::JsonElement>()), false), "null");
}

}  // namespace
}  // namespace quorb
