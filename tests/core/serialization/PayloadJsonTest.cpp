// Tests of payload JSON: every payload kind, strict escaping, both layouts and the errors that stop a write.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/abstractions/Value.h"
#include "core/common/Error.h"
#include "core/serialization/PayloadJson.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNode.h"

namespace quorb {
namespace {

// The parsed document is a temporary and its pointer is gone when this returns. The element stays
// usable because a handle shares ownership of its document.
Value Element(std::string_view json) {
  return Value(std::make_shared<const json::JsonElement>(json::JsonDocument::Parse(json)->Root()));
}

Value Node(json::JsonNode node) { return Value(std::make_shared<const json::JsonNode>(std::move(node))); }

// The parse result is dereferenced without a check, so the text passed in must be a valid decimal.
Decimal Dec(std::string_view text) { return *Decimal::Parse(text); }

TEST(PayloadJson, WritesEveryKindCompactly) {
  json::JsonNode node = json::JsonNode::Object();
  // The number is given as text, so its trailing zero has to survive into the output; going
  // through a double would turn 1.10 into 1.1.
  node.Add("z", json::JsonNode::Number("1.10"));
  node.Add("a", json::JsonNode::String("<"));

  struct Case {
    const char* name;
    Value value;
    std::string json;
  };
  const Case cases[] = {
      {"absent", Value(), "null"},
      {"empty text", Value(""), R"("")"},
      {"text stays one string", Value("abc"), R"("abc")"},
      {"escaped text", Value("caf\xC3\xA9 <b> & 'x' + `y` \"q\" \\ \n\t"),
       R"("caf\u00E9 \u003Cb\u003E \u0026 \u0027x\u0027 \u002B \u0060y\u0060 \u0022q\u0022 \\ \n\t")"},
      {"outside the basic plane", Value("\xF0\x9F\x98\x80"), R"("\uD83D\uDE00")"},
      {"true", Value(true), "true"},
      {"false", Value(false), "false"},
      {"int32", Value(std::int32_t{-42}), "-42"},
      {"int64 minimum", Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"uint64 maximum", Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"float", Value(0.1f), "0.1"},
      {"float exponent", Value(1e7f), "1E+07"},
      {"double", Value(0.5), "0.5"},
      {"double exponent", Value(1e20), "1E+20"},
      {"double small", Value(1e-5), "1E-05"},
      {"double integral", Value(3.0), "3"},
      {"decimal keeps its scale", Value(Dec("2.50")), "2.50"},
      {"decimal negative", Value(Dec("-0.001")), "-0.001"},
      {"empty bytes", Value(Bytes{}), R"("")"},
      {"bytes as Base64", Value(Bytes{1, 2, 3, 250}), R"("AQID\u002Bg==")"},
      {"empty map", Value(ValueMap{}), "{}"},
      {"empty list", Value(ValueList{}), "[]"},
      {"element as in its source", Element(R"({"b":1.0,"a":[1e2],"b":"\u00e9"})"),
       R"({"b":1.0,"a":[1e2],"b":"\u00E9"})"},
      {"element scalar", Element("-0"), "-0"},
      {"node as it writes itself", Node(node), R"({"z":1.10,"a":"\u003C"})"},
      {"map in insertion order with escaped keys",
       Value(ValueMap{{"z", Value(std::int32_t{1})}, {"a<", Value(ValueList{Value(), Value("x")})}}),
       R"({"z":1,"a\u003C":[null,"x"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PayloadJson::Serialize(c.value, false), c.json);
  }
}

TEST(PayloadJson, IndentedLayoutPutsEveryMemberAndElementOnItsOwnLine) {
  const Value value(ValueMap{{"a", Value(ValueList{Value(std::int32_t{1}), Value(std::int32_t{2})})}});
  // Two spaces per level and no line break at the end, unlike the text of the flow codec.
  EXPECT_EQ(PayloadJson::Serialize(value, true), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
  // Empty containers stay on one line even in the indented layout, at the root as well as inside
  // another value.
  EXPECT_EQ(PayloadJson::Serialize(Value(ValueMap{}), true), "{}");
  EXPECT_EQ(PayloadJson::Serialize(Value(ValueList{}), true), "[]");
  EXPECT_EQ(PayloadJson::Serialize(Element(R"({"k":[]})"), true), "{\n  \"k\": []\n}");
}

TEST(PayloadJson, WriterErrorsStopTheWholeWrite) {
  // The bad number sits three containers deep, so the error has to travel out through a map, a
  // list and another map. Serialize returns its text by value, so a throw leaves the caller with
  // no partial JSON.
  const Value deepNan(ValueMap{
      {"a", Value(ValueList{Value(ValueMap{{"b", Value(std::numeric_limits<double>::quiet_NaN())}})})}});
  EXPECT_THROW(PayloadJson::Serialize(deepNan, false), json::JsonException);
  EXPECT_THROW(PayloadJson::Serialize(Value(std::numeric_limits<double>::infinity()), true), json::JsonException);
  EXPECT_THROW(PayloadJson::Serialize(Value(-std::numeric_limits<float>::infinity()), false), json::JsonException);
  // 0xFF can never occur in UTF-8, while 0xC3 in the next check is a lead byte whose continuation
  // is missing. The second one is in a key, since names are validated like values.
  EXPECT_THROW(PayloadJson::Serialize(Value(ValueMap{{"k", Value("bad \xFF")}}), false), json::JsonException);
  EXPECT_THROW(PayloadJson::Serialize(Value(ValueMap{{"bad \xC3", Value()}}), false), json::JsonException);
  // An element that belongs to no document.
  EXPECT_THROW(PayloadJson::Serialize(Value(std::make_shared<const json::JsonElement>()), false),
               InvalidOperationError);
}

TEST(PayloadJson, NestingIsBoundedByTheWriterDepth) {
  // Builds lists inside lists: the empty list is level 1 and each pass wraps one more around it,
  // so nested(3) is [[[]]]. Each level writes two brackets, hence 2000 characters for 1000 levels.
  const auto nested = [](int levels) {
    Value value(ValueList{});
    for (int i = 1; i < levels; ++i) value = Value(ValueList{value});
    return value;
  };
  EXPECT_EQ(PayloadJson::Serialize(nested(1000), false).size(), 2000u);
  // One level more than the writer's default limit of 1000.
  EXPECT_THROW(PayloadJson::Serialize(nested(1001), false), json::JsonException);

  // A map that contains itself ends with the depth error, not a stack overflow.
  auto map = std::make_shared<ValueMap>();
  // The value shares the map through its pointer instead of holding a copy, so the Set that
  // follows changes what self contains and closes the cycle.
  const Value self{Value::MapPtr(map)};
  map->Set("self", self);
  // There is no cycle detection to rely on here: the writer descends through "self" until the
  // depth limit ends it with an ordinary exception.
  EXPECT_THROW(PayloadJson::Serialize(self, false), json::JsonException);
  map->Set("self", Value());  // break the cycle so the map is released
}

}  // namespace
}  // namespace quorb
