// Tests of the mutable JSON node model.
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNode.h"

namespace quorb::json {
namespace {

TEST(JsonNode, BuildsAndWritesItself) {
  JsonNode root = JsonNode::Object();
  root.Set("name", JsonNode::String("caf\xC3\xA9"));
  // Set returns a reference to the stored member, so the appends below land inside root. Taking a
  // copy here would leave root with an empty list.
  JsonNode& list = root.Set("list", JsonNode::Array());
  list.Append(JsonNode::Int64(-3));
  // The largest unsigned 64-bit value does not fit a signed one, so it needs its own factory.
  list.Append(JsonNode::UInt64(18446744073709551615ULL));
  list.Append(JsonNode::Double(1e20));
  // Number keeps the given text, so 1.0 is written with its zero, while Double chooses the format
  // itself and gives 1E+20.
  list.Append(JsonNode::Number("1.0"));
  list.Append(JsonNode::Bool(true));
  list.Append(JsonNode::Null());
  EXPECT_EQ(root.ToJsonString(),
            R"({"name":"caf\u00E9","list":[-3,18446744073709551615,1E+20,1.0,true,null]})");
  EXPECT_EQ(JsonNode::Object().ToJsonString(JsonWriterOptions{true}), "{}");
  EXPECT_EQ(root.Find("list")->ToJsonString(JsonWriterOptions{true}),
            "[\n  -3,\n  18446744073709551615,\n  1E+20,\n  1.0,\n  true,\n  null\n]");
}

TEST(JsonNode, RefusesInvalidValues) {
  // Number and Double check their argument at once, so a node never holds a number that JSON
  // cannot express. Strings are checked later, on writing.
  EXPECT_THROW(JsonNode::Number("01"), JsonException);
  EXPECT_THROW(JsonNode::Number("NaN"), JsonException);
  EXPECT_THROW(JsonNode::Double(std::numeric_limits<double>::infinity()), JsonException);
  JsonNode text = JsonNode::String("\xFF");
  EXPECT_THROW(text.ToJsonString(), JsonException);  // invalid UTF-8 is caught by the writer
  // Using a node as the wrong kind gives InvalidOperationError, whereas a bad index into a real
  // array, as with At(0) below, gives InvalidArgumentError.
  EXPECT_THROW(text.Append(JsonNode()), InvalidOperationError);
  EXPECT_THROW(text.NumberText(), InvalidOperationError);
  EXPECT_THROW(JsonNode::Array().At(0), InvalidArgumentError);
  EXPECT_THROW(JsonNode::FromElement(JsonElement()), InvalidOperationError);
}

TEST(JsonNode, KeepsMemberOrderAndDuplicatesFindingTheLast) {
  JsonNode node = JsonNode::FromElement(JsonDocument::Parse(R"({"b":1,"a":2,"b":3.0})")->Root());
  ASSERT_EQ(node.Count(), 3u);
  EXPECT_EQ(node.NameAt(0), "b");
  EXPECT_EQ(node.NameAt(2), "b");
  // Of the two members named b, the later one is found, the same choice JsonElement::FindMember
  // makes.
  EXPECT_EQ(node.Find("b")->NumberText(), "3.0");
  // A missing name gives a null pointer instead of an exception, so callers must test the result
  // before using it.
  EXPECT_EQ(node.Find("missing"), nullptr);

  node.Set("b", JsonNode::String("last"));  // replaces the member Find sees
  EXPECT_EQ(node.ToJsonString(), R"({"b":1,"a":2,"b":"last"})");
  // Add appends without looking for an existing member, so a second "a" appears at the end; Set
  // would have replaced the first.
  node.Add("a", JsonNode::Null());
  EXPECT_EQ(node.ToJsonString(), R"({"b":1,"a":2,"b":"last","a":null})");
  // Remove takes out all members of that name, here the 1 and "last", and returns how many there
  // were; 0 means none was found.
  EXPECT_EQ(node.Remove("b"), 2u);
  EXPECT_EQ(node.ToJsonString(), R"({"a":2,"a":null})");
  EXPECT_EQ(node.Remove("zzz"), 0u);
}

TEST(JsonNode, EditsArrays) {
  JsonNode array = JsonNode::FromElement(JsonDocument::Parse("[1,[2,3],4]")->Root());
  // The later elements move down, so [2,3] is now at index 0 and the 4 at index 1.
  array.RemoveAt(0);
  array.At(0).Append(JsonNode::Int64(5));
  EXPECT_EQ(array.ToJsonString(), "[[2,3,5],4]");
  std::int64_t v = 0;
  ASSERT_TRUE(array.At(1).TryGetInt64(v));
  EXPECT_EQ(v, 4);
}

TEST(JsonNode, CopiesDeeplyAndComparesByValue) {
  const auto doc = JsonDocument::Parse(R"({"a":{"b":[1,{"c":"d"}]},"e":1.0})");
  const JsonNode original = JsonNode::FromElement(doc->Root());
  JsonNode copy = original;
  EXPECT_EQ(copy, original);
  // The change is made three levels down, where a shallow copy would still share its children with
  // the original and alter both.
  copy.Find("a")->Find("b")->At(1).Set("c", JsonNode::String("changed"));
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.ToJsonString(), R"({"a":{"b":[1,{"c":"d"}]},"e":1.0})");
  // Numbers compare by their text, so equal values written differently count as different nodes.
  EXPECT_NE(JsonNode::Number("1.0"), JsonNode::Number("1"));
  EXPECT_EQ(JsonNode(), JsonNode::Null());
  EXPECT_NE(JsonNode::Bool(true), JsonNode::Bool(false));
}

TEST(JsonNode, AssignsFromItsOwnChild) {
  JsonNode node = JsonNode::FromElement(JsonDocument::Parse(R"({"inner":{"x":[1,2]}})")->Root());
  // The source lives inside the node being overwritten. The assignment must take the child out
  // before it releases the old tree, or it would read freed memory.
  node = std::move(*node.Find("inner"));
  EXPECT_EQ(node.ToJsonString(), R"({"x":[1,2]})");
  // The same hazard with a copy: index 1 of [1,2] is the number 2, and it must be copied before
  // its parent array goes away.
  node = node.Find("x")->At(1);
  EXPECT_EQ(node.ToJsonString(), "2");
}

}  // namespace
}  // namespace quorb::json
