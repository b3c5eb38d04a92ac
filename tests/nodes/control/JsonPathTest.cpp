// The JSONPath subset: selections and the error table.
#include "nodes/control/JsonPath.h"

#include "core/serialization/json/JsonDocument.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Runs path strings against one shared JSON document and checks what JsonPath::TryResolve gives
// back. One table holds paths that must select a value, compared by its raw JSON text; the other
// holds paths that must fail, compared by the exact error text. Both tests parse the document
// afresh and walk their table in a loop, printing the path when a check fails.
const char* const kDocument =
    R"({"a": {"b": 7}, "items": [10, [20, 21]], "a'b": "quote", "x\"y": "dq", "dup": 1, "dup": 2, "ü": {"k": 0}, "😀": {"k": 1}})";

TEST(JsonPath, SelectsValues) {
  const json::JsonElement root = json::JsonDocument::Parse(kDocument)->Root();
  // The document repeats the key dup and $.dup must give 2, so the last of equal names wins. An
  // index may carry leading zeros: items[01] is items[1], the list [20, 21].
  const struct {
    const char* path;
    const char* expected;  // the raw JSON text of the selection
  } cases[] = {
      {"$", kDocument},
      {"$.a.b", "7"},
      {"$['a']['b']", "7"},
      {R"($["a"]["b"])", "7"},
      {"$.a['b']", "7"},
      {"$.items[0]", "10"},
      {"$.items[1][1]", "21"},
      {"$.items[01]", "[20, 21]"},
      {R"($['a\'b'])", R"("quote")"},
      {R"($["x\"y"])", R"("dq")"},
      {"$.dup", "2"},
      {"$.\xC3\xBC.k", "0"},
  };
  for (const auto& c : cases) {
    json::JsonElement selected;
    // Starts non-empty so that the check below proves a success clears the text instead of leaving
    // it untouched.
    std::string error = "stale";
    EXPECT_TRUE(JsonPath::TryResolve(root, c.path, selected, error)) << c.path << ": " << error;
    EXPECT_EQ(error, "") << c.path;
    EXPECT_EQ(selected.RawText(), c.expected) << c.path;
  }
}

TEST(JsonPath, ErrorTable) {
  const json::JsonElement root = json::JsonDocument::Parse(kDocument)->Root();
  // Positions count from zero: in $..a the second dot is character 2. A bare name runs to the next
  // dot or bracket, so 'a b' is one property. An index may reach 2147483647, the largest signed
  // 32-bit value; one more is a malformed selector, not a missing element. Matching goes along
  // with parsing from left to right, so an unmatched property is reported before a stray character
  // after its bracket.
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"", "is invalid (it must start with '$')"},
      {"a", "is invalid (it must start with '$')"},
      {"a.$", "is invalid (it must start with '$')"},
      {"$..a", "is invalid at character 2"},
      {"$.", "is invalid at character 2"},
      {"$.a.", "is invalid at character 4"},
      {"$a", "is invalid at character 1"},
      {"$.a b", "did not match property 'a b'"},
      {"$.a[", "has an unterminated bracket selector"},
      {"$[", "has an unterminated bracket selector"},
      {"$.a[-1]", "has an invalid array index selector"},
      {"$.a[*]", "has an invalid array index selector"},
      {"$.items[]", "has an invalid array index selector"},
      {"$.items[1", "has an invalid array index selector"},
      {"$.items[1 ]", "has an invalid array index selector"},
      {"$.items[2147483648]", "has an invalid array index selector"},
      {"$.a['x", "has an invalid quoted property selector"},
      {"$.a['x'", "has an invalid quoted property selector"},
      {"$.a['x'x]", "has an invalid quoted property selector"},
      {"$['a\\", "has an invalid quoted property selector"},
      {"$.missing", "did not match property 'missing'"},
      {"$.a.b.c", "did not match property 'c'"},
      {"$['nope']", "did not match property 'nope'"},
      {"$.items.a", "did not match property 'a'"},
      {"$.items[2]", "did not match array index 2"},
      {"$.items[2147483647]", "did not match array index 2147483647"},
      {"$.a[0]", "did not match array index 0"},
      {"$.a.b[0]", "did not match array index 0"},
      // Positions count UTF-16 code units: "ü" is one, "😀" two.
      {"$.\xC3\xBC..x", "is invalid at character 4"},
      {"$['\xF0\x9F\x98\x81']x", "did not match property '\xF0\x9F\x98\x81'"},
      {"$.\xC3\xBC.k!", "did not match property 'k!'"},
      {"$['\xC3\xBC']!", "is invalid at character 6"},
      {"$.\xF0\x9F\x98\x80..x", "is invalid at character 5"},
      {"$['\xF0\x9F\x98\x80'", "has an invalid quoted property selector"},
  };
  for (const auto& c : cases) {
    json::JsonElement selected;
    std::string error;
    EXPECT_FALSE(JsonPath::TryResolve(root, c.path, selected, error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

}  // namespace
}  // namespace quorb
