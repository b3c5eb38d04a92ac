// JSON pointers: validity texts, resolution with escapes and array indexes, and where a miss happened.
#include "nodes/common/JsonPointer.h"

#include "core/serialization/json/JsonDocument.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// The error text starts as "stale", so the first valid pointer passes only if IsValid clears old
// text, not merely leaves it alone.
TEST(JsonPointer, Validity) {
  std::string error = "stale";
  for (const char* valid : {"", "/", "/a", "/a~0b/~1", "//"}) {
    EXPECT_TRUE(JsonPointer::IsValid(valid, error)) << valid;
    EXPECT_EQ(error, "");
  }
  EXPECT_FALSE(JsonPointer::IsValid("a/b", error));
  EXPECT_EQ(error, "extractPointer 'a/b' is not a valid RFC 6901 pointer (must start with '/')");
  // In each of these a '~' lacks a following '0' or '1': it stands before '2', ends the pointer,
  // or stands before 'x'. The message quotes the whole pointer, not just the bad token.
  for (const char* invalid : {"/a~2", "/a~", "/~x/b"}) {
    EXPECT_FALSE(JsonPointer::IsValid(invalid, error)) << invalid;
    EXPECT_EQ(error, "extractPointer '" + std::string(invalid) +
                         "' is not a valid RFC 6901 pointer ('~' is legal only as '~0' or '~1')");
  }
}

TEST(JsonPointer, Resolution) {
  // The document holds the awkward names on purpose: empty names, which "/" and "/x/" reach, and
  // "d" twice, where the later value 2 is found.
  const auto document = json::JsonDocument::Parse(
      R"({"a/b": 1, "m~n": 2, "~1": 3, "data": [{"text": "hi"}, {"text": null}, 30], "": 5, "x": {"": 7}, "d": 1, "d": 2})");
  struct Case {
    std::string pointer;
    std::string found;  // raw JSON text, or empty when it fails
    std::string failedAt;
  };
  const Case cases[] = {
      {"/a~1b", "1", ""},
      {"/m~0n", "2", ""},
      {"/~01", "3", ""},  // "~0" then "1": the name "~1", not "/"
      {"/data/0/text", "\"hi\"", ""},
      {"/data/2", "30", ""},
      {"/", "5", ""},
      {"/x/", "7", ""},
      {"/d", "2", ""},
      {"/data/01", "", "/data/01"},
      {"/data/-", "", "/data/-"},
      {"/data/+1", "", "/data/+1"},
      {"/data/3", "", "/data/3"},
      {"/data/5/text", "", "/data/5"},
      {"/nope/x", "", "/nope"},
      {"/data/0/text/deeper", "", "/data/0/text/deeper"},
      {"/data/99999999999", "", "/data/99999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    json::JsonElement result;
    std::string failedAt = "stale";
    // On a miss, failedAt is the pointer up to and including the first token that did not resolve:
    // "/data/5/text" stops at "/data/5". On success it must be emptied, which the stale start
    // value makes visible.
    const bool ok = JsonPointer::TryResolve(document->Root(), c.pointer, result, failedAt);
    EXPECT_EQ(ok, c.failedAt.empty());
    EXPECT_EQ(failedAt, c.failedAt);
    if (ok) {
      EXPECT_EQ(result.RawText(), c.found);
    }
  }
}

TEST(JsonPointer, ArrayIndexTokens) {
  // The check is on spelling, not size: 2147483648 is one past the largest 32-bit signed integer
  // and still counts as an index.
  for (const char* index : {"0", "7", "10", "2147483648"}) EXPECT_TRUE(JsonPointer::IsArrayIndex(index)) << index;
  for (const char* notIndex : {"", "-", "01", "+1", "-1", "1a", " 1"}) {
    EXPECT_FALSE(JsonPointer::IsArrayIndex(notIndex)) << notIndex;
  }
}

}  // namespace
}  // namespace quorb
