// Value: kinds, typed access and value equality across kinds.
#include "core/abstractions/Value.h"

#include "core/common/Error.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace quorb {
namespace {

// Builds one Value of each kind and checks its name, equality, sharing, typed access and visiting.
// The helpers here parse short texts into the shared JSON and decimal forms that the case tables
// need. Equality looks at the kind first and the content second, so the same number held in two
// kinds is unequal.
std::shared_ptr<const json::JsonElement> Element(std::string_view text) {
  return std::make_shared<const json::JsonElement>(json::JsonDocument::Parse(text)->Root());
}

// Goes through a parsed element, so both JSON kinds can be built from the same text and then
// compared.
std::shared_ptr<const json::JsonNode> Node(std::string_view text) {
  return std::make_shared<const json::JsonNode>(json::JsonNode::FromElement(json::JsonDocument::Parse(text)->Root()));
}

// Dereferences the parse result unchecked, so pass only valid decimal text.
Decimal Dec(std::string_view text) { return *Decimal::Parse(text); }

TEST(Value, KindsAndTypeNames) {
  const struct {
    Value value;
    ValueKind kind;
    std::string_view name;
  } cases[] = {
      {Value(), ValueKind::Absent, "null"},
      {Value("a"), ValueKind::Text, "text"},
      {Value(true), ValueKind::Bool, "bool"},
      {Value(std::int32_t{1}), ValueKind::Int32, "int32"},
      {Value(std::int64_t{1}), ValueKind::Int64, "int64"},
      {Value(std::uint64_t{1}), ValueKind::UInt64, "uint64"},
      {Value(1.0f), ValueKind::Float, "float"},
      {Value(1.0), ValueKind::Double, "double"},
      {Value(Dec("1.50")), ValueKind::Decimal, "decimal"},
      {Value(Bytes{1, 2}), ValueKind::Bytes, "bytes"},
      {Value(Element("[1]")), ValueKind::JsonElement, "json element"},
      {Value(Node("[1]")), ValueKind::JsonNode, "json node"},
      {Value(ValueMap{{"a", 1}}), ValueKind::Map, "map"},
      {Value(ValueList{1, "x"}), ValueKind::List, "list"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.Kind(), c.kind) << c.name;
    EXPECT_EQ(c.value.TypeName(), c.name);
  }
  // A null shared pointer is the absent value, never a held null.
  EXPECT_TRUE(Value(Value::JsonElementPtr()).IsAbsent());
  // Without this rule a Value could report the map kind and then have no map to hand out.
  EXPECT_TRUE(Value(Value::MapPtr()).IsAbsent());
}

// Some rules differ from plain C++ or JSON habits. NaN equals NaN, so a value always equals its
// own copy, and decimals ignore trailing zeros. JSON elements keep number spelling, so 1.0 and 1
// differ, while white space does not count. Maps compare in entry order, so a,b is not equal to
// b,a.
TEST(Value, EqualityIsByValueAndKind) {
  const struct {
    Value a;
    Value b;
    bool equal;
  } cases[] = {
      {Value(), Value(), true},
      {Value("abc"), Value(std::string("abc")), true},
      {Value("abc"), Value("abd"), false},
      {Value(""), Value(), false},
      {Value(std::int32_t{1}), Value(std::int64_t{1}), false},
      {Value(std::int64_t{1}), Value(std::uint64_t{1}), false},
      {Value(1.0f), Value(1.0), false},
      {Value(true), Value(std::int32_t{1}), false},
      {Value(std::nan("")), Value(std::nan("")), true},
      {Value(std::numeric_limits<float>::quiet_NaN()), Value(std::numeric_limits<float>::quiet_NaN()), true},
      {Value(0.0), Value(-0.0), true},
      {Value(Dec("2.50")), Value(Dec("2.5")), true},
      {Value(Dec("2.5")), Value(2.5), false},
      {Value(Bytes{1, 2}), Value(Bytes{1, 2}), true},
      {Value(Bytes{}), Value(""), false},
      {Value(ValueList{1, "x"}), Value(ValueList{1, "x"}), true},
      {Value(ValueList{1, "x"}), Value(ValueList{"x", 1}), false},
      {Value(ValueList{ValueList{1}}), Value(ValueList{ValueList{2}}), false},
      {Value(ValueMap{{"a", 1}, {"b", 2}}), Value(ValueMap{{"a", 1}, {"b", 2}}), true},
      {Value(ValueMap{{"a", 1}, {"b", 2}}), Value(ValueMap{{"b", 2}, {"a", 1}}), false},
      {Value(ValueMap{{"a", ValueMap{{"x", 1}}}}), Value(ValueMap{{"a", ValueMap{{"x", 1}}}}), true},
      {Value(ValueMap{}), Value(ValueList{}), false},
      {Value(Element(R"({"b":1.0,"a":[1e2]})")), Value(Element(R"({"b":1.0, "a":[1e2]})")), true},
      {Value(Element("1.0")), Value(Element("1")), false},
      {Value(Node(R"({"a":"x"})")), Value(Node(R"({"a":"x"})")), true},
      {Value(Node("[1]")), Value(Element("[1]")), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    // Each pair is also compared the other way round, because a check that looked at only one
    // side's kind could pass in one direction.
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i << " reversed";
  }
}

TEST(Value, CopiesShareAndMapsKeepInsertionOrder) {
  ValueMap map{{"z", 1}, {"a", 2}};
  // Replacing a key keeps its place, while a new key goes to the end: z, a becomes z, a, m, with
  // "z" still at index 0.
  map.Set("z", "replaced");
  map.Set("m", 3);
  const Value value(std::move(map));
  const Value copy = value;
  // The same address shows that copying a Value shares the map instead of duplicating it.
  EXPECT_EQ(&copy.AsMap(), &value.AsMap());
  ASSERT_EQ(value.AsMap().size(), 3u);
  EXPECT_EQ(value.AsMap().Entries()[0].first, "z");
  EXPECT_EQ(value.AsMap().Entries()[0].second, Value("replaced"));
  EXPECT_EQ(value.AsMap().Entries()[2].first, "m");
  EXPECT_EQ(*value.AsMap().Find("a"), Value(2));
  // Keys are case-sensitive, and a miss gives a null pointer, so callers must check before
  // dereferencing.
  EXPECT_EQ(value.AsMap().Find("A"), nullptr);
}

TEST(Value, WrongKindAccessThrowsWithBothNames) {
  // Caught by hand because the message matters: it has to name the wanted kind first and the held
  // kind second.
  try {
    (void)Value(std::int64_t{5}).AsText();
    // Reached only if AsText did not throw.
    FAIL();
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Expected a value of type 'text' but got 'int64'.");
  }
  EXPECT_THROW((void)Value().AsList(), InvalidOperationError);
  EXPECT_EQ(Value("x").AsText(), "x");
  // This is the largest unsigned 64-bit number; a detour through a signed type or a double would
  // not preserve it.
  EXPECT_EQ(Value(std::uint64_t{18446744073709551615ull}).AsUInt64(), 18446744073709551615ull);
}

TEST(Value, VisitUnwrapsSharedKinds) {
  const auto describe = [](const Value& v) {
    // The explicit return type is needed because the branches return both std::string and string
    // literals.
    return v.Visit([](const auto& held) -> std::string {
      using H = std::decay_t<decltype(held)>;
      // The branches are chosen at compile time, since expressions such as held.size() do not
      // compile for a bool. A visitor that was handed the shared pointer would match none of these
      // types and end in "other".
      if constexpr (std::is_same_v<H, std::string>) return "text:" + held;
      else if constexpr (std::is_same_v<H, ValueList>) return "list:" + std::to_string(held.size());
      else if constexpr (std::is_same_v<H, Bytes>) return "bytes:" + std::to_string(held.size());
      else if constexpr (std::is_same_v<H, json::JsonElement>) return "element";
      else return "other";
    });
  };
  EXPECT_EQ(describe(Value("ab")), "text:ab");
  EXPECT_EQ(describe(Value(ValueList{1, 2, 3})), "list:3");
  EXPECT_EQ(describe(Value(Bytes{9})), "bytes:1");
  EXPECT_EQ(describe(Value(Element("{}"))), "element");
  EXPECT_EQ(describe(Value(true)), "other");
}

}  // namespace
}  // namespace quorb
