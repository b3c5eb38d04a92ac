// Tests of the strict JSON reader and the read-only document.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/Error.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNode.h"
#include "core/serialization/json/JsonWriter.h"
#include "kit/ConformanceData.h"

namespace quorb::json {
namespace {

// Binary mode keeps line ends and invalid bytes exactly as stored, which matters because many
// suite cases are about single bytes. A file that cannot be opened reads as empty text.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path SuiteDir() { return testkit::ConformanceSuite("json-test-suite") / "test_parsing"; }

std::vector<std::filesystem::path> SuiteCases(const std::string& prefix) {
  std::vector<std::filesystem::path> cases;
  for (const auto& entry : std::filesystem::directory_iterator(SuiteDir())) {
    // Matches at position 0 only, so the prefix selects by the start of the file name: y_ must be
    // accepted, n_ refused, and i_ is left to the implementation.
    if (entry.path().filename().string().rfind(prefix, 0) == 0) cases.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes runs and their failure output
  // repeatable.
  std::sort(cases.begin(), cases.end());
  return cases;
}

// NestedArrays(3) is [[[]]]: depth levels in 2 * depth characters, with the innermost array empty.
std::string NestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, AcceptsEveryValidSuiteCase) {
  // This has to come before SuiteCases, since iterating over a directory that does not exist
  // throws.
  QUORB_REQUIRE_CONFORMANCE_DATA(SuiteDir());
  const auto cases = SuiteCases("y_");
  // Without a lower bound, an empty or incomplete data directory would let the loop below pass
  // without testing anything.
  ASSERT_GT(cases.size(), 90u);
  for (const auto& path : cases) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = ReadFile(path);
    std::shared_ptr<const JsonDocument> doc;
    ASSERT_NO_THROW(doc = JsonDocument::Parse(text));
    // Re-written and read again, every accepted case keeps its value.
    JsonWriter writer;
    WriteElement(writer, doc->Root());
    const auto again = JsonDocument::Parse(writer.Text());
    EXPECT_EQ(again->Root(), doc->Root()) << writer.Text();
    // The mutable node and the read-only element take different paths to the writer, and both must
    // produce the same text.
    EXPECT_EQ(JsonNode::FromElement(doc->Root()).ToJsonString(), writer.Text());
  }
}

TEST(JsonReader, RefusesEveryInvalidSuiteCase) {
  QUORB_REQUIRE_CONFORMANCE_DATA(SuiteDir());
  const auto cases = SuiteCases("n_");
  ASSERT_GT(cases.size(), 180u);
  for (const auto& path : cases) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = ReadFile(path);
    EXPECT_THROW(JsonDocument::Parse(text), JsonException);
    // A huge depth limit must not change the verdict nor exhaust the stack.
    EXPECT_THROW(JsonDocument::Parse(text, JsonReaderOptions{1'000'000}), JsonException);
  }
}

TEST(JsonReader, DecidesEveryImplementationDefinedSuiteCaseWithoutCrashing) {
  QUORB_REQUIRE_CONFORMANCE_DATA(SuiteDir());
  const auto cases = SuiteCases("i_");
  ASSERT_GT(cases.size(), 30u);
  for (const auto& path : cases) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = ReadFile(path);
    // A case may be accepted or refused, but acceptance has a price: the value must survive being
    // written and read again. An exception of another type is not caught here and fails the test.
    try {
      const auto doc = JsonDocument::Parse(text);
      JsonWriter writer;
      WriteElement(writer, doc->Root());
      EXPECT_EQ(JsonDocument::Parse(writer.Text())->Root(), doc->Root());
    } catch (const JsonException&) {
      // Refusing is allowed; any other outcome is not.
    }
  }
}

struct ErrorCase {
  const char* text;
  // The complete message with its position, compared for equality and not searched for as a part.
  const char* message;
};

TEST(JsonReader, ReportsWhatAndWhereWithOneBasedLineAndColumn) {
  const ErrorCase cases[] = {
      {"", "unexpected end of text, expected a value at line 1, column 1"},
      {"{\n  \"a\": 1,\n}", "trailing comma at line 3, column 1"},
      {"[1,\n 2 x]", "expected ',' or ']' at line 2, column 4"},
      {"\"caf\xC3\xA9\x01\"", "control character in a string at line 1, column 6"},
      {"\r\n\r\n x", "unexpected character 'x' at line 3, column 2"},
      {"// note\n1", "unexpected character '/' at line 1, column 1"},
      {"\xEF\xBB\xBF{}", "unexpected character byte 0xEF at line 1, column 1"},
      {"[01]", "invalid number: leading zero at line 1, column 2"},
      {"[-]", "invalid number: expected a digit at line 1, column 3"},
      {"1.", "invalid number: expected a digit after the decimal point at line 1, column 3"},
      {"1e+", "invalid number: expected a digit in the exponent at line 1, column 4"},
      {"+1", "unexpected character '+' at line 1, column 1"},
      {".5", "unexpected character '.' at line 1, column 1"},
      {"NaN", "unexpected character 'N' at line 1, column 1"},
      {"[nul]", "invalid literal at line 1, column 2"},
      {"{\"a\" 1}", "expected ':' after the member name at line 1, column 6"},
      {"{1:2}", "expected a member name in quotation marks at line 1, column 2"},
      {"[1,]", "trailing comma at line 1, column 4"},
      {"1 2", "unexpected text after the JSON value at line 1, column 3"},
      {"\"a\\x\"", "invalid escape sequence in a string at line 1, column 3"},
      {"\"\\u12G4\"", "invalid \\u escape: expected four hexadecimal digits at line 1, column 6"},
      {"\"\\uD800\"", "high surrogate in a \\u escape not followed by a low surrogate escape at line 1, column 2"},
      {"\"\\uD800\\u0041\"",
       "high surrogate in a \\u escape not followed by a low surrogate escape at line 1, column 2"},
      {"\"\\uDC00\"", "lone low surrogate in a \\u escape at line 1, column 2"},
      {"\"\xC0\x80\"", "invalid UTF-8 in a string at line 1, column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in a string at line 1, column 2"},
      {"\"abc", "unexpected end of text in a string at line 1, column 5"},
      {"[1", "unexpected end of text, expected ',' or ']' at line 1, column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      JsonDocument::Parse(c.text);
      // Records the failure but lets the loop go on, so one accepted text does not hide the
      // results of the other cases; FAIL would leave the test.
      ADD_FAILURE() << "accepted";
    } catch (const JsonException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(JsonReader, ExposesLineAndColumnOnTheException) {
  try {
    JsonDocument::Parse("{\n  \"k\": tru }");
    FAIL() << "accepted";
  } catch (const JsonException& e) {
    EXPECT_EQ(e.Line(), 2u);
    // Two spaces, "k", the colon and a space fill columns 1 to 7, so 8 is the start of the broken
    // literal, not the place where it stops matching.
    EXPECT_EQ(e.Column(), 8u);
  }
}

TEST(JsonReader, LimitsNestingDepthAtTheBoundary) {
  // With default options 64 levels are allowed. The 65th bracket breaks the limit, and since all
  // of them are on one line, its column is 65 as well.
  EXPECT_NO_THROW(JsonDocument::Parse(NestedArrays(64)));
  try {
    JsonDocument::Parse(NestedArrays(65));
    FAIL() << "accepted";
  } catch (const JsonException& e) {
    EXPECT_EQ(std::string(e.what()), "nesting deeper than 64 levels at line 1, column 65");
  }
  // Objects and arrays count towards the same limit: two objects and one array make exactly 3. The
  // number inside is not a level; another array around it is.
  EXPECT_NO_THROW(JsonDocument::Parse("{\"a\":{\"b\":[1]}}", JsonReaderOptions{3}));
  EXPECT_THROW(JsonDocument::Parse("{\"a\":{\"b\":[[1]]}}", JsonReaderOptions{3}), JsonException);
}

TEST(JsonReader, DeepDocumentsNeverExhaustTheStack) {
  // Far deeper than any stack of recursive calls could go: read, compare, copy, write and destroy.
  const std::size_t depth = 300'000;
  // The reader's default limit would refuse this text at once, so it is raised to exactly the
  // depth needed.
  const auto doc = JsonDocument::Parse(NestedArrays(depth), JsonReaderOptions{static_cast<int>(depth)});
  const auto other = JsonDocument::Parse(NestedArrays(depth), JsonReaderOptions{static_cast<int>(depth)});
  EXPECT_EQ(doc->Root(), other->Root());

  // The writer has a depth limit of its own, independent of the reader's, and it must be raised
  // too or the write below would throw.
  JsonWriter writer(JsonWriterOptions{false, static_cast<int>(depth)});
  WriteElement(writer, doc->Root());
  EXPECT_EQ(writer.Text(), NestedArrays(depth));

  JsonNode node = JsonNode::FromElement(doc->Root());
  // Copying, comparing and finally destroying these two trees at the end of the test all have to
  // work without one call per level.
  JsonNode copy = node;
  EXPECT_EQ(copy, node);
  EXPECT_EQ(copy.ToJsonString(JsonWriterOptions{false, static_cast<int>(depth)}), NestedArrays(depth));
  EXPECT_THROW(copy.ToJsonString(), JsonException);  // beyond the writer's default 1000 levels
}

TEST(JsonDocument, KeepsOrderDuplicatesAndNumberTexts) {
  const auto doc = JsonDocument::Parse(R"( {"b":1.0,"a":[1e2,1e400,-0,2.50],"b":"x"} )");
  const JsonElement root = doc->Root();
  ASSERT_EQ(root.Kind(), JsonValueKind::Object);
  EXPECT_EQ(root.Count(), 3u);

  std::vector<std::string> names;
  // Iteration shows both members named b in source order, even though a lookup by name returns
  // only one of them.
  for (const JsonMember& m : root.Members()) names.emplace_back(m.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b"}));

  const auto b = root.FindMember("b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->GetString(), "x");  // the last duplicate wins
  EXPECT_FALSE(root.FindMember("B").has_value());

  // The first b is still reachable by iterating, and its text 1.0 is unchanged; FindMember would
  // give the last one.
  EXPECT_EQ((*root.Members().begin()).Value.RawNumberText(), "1.0");
  const JsonElement a = *root.FindMember("a");
  std::vector<std::string> texts;
  for (const JsonElement e : a.Elements()) texts.emplace_back(e.RawNumberText());
  // Number texts are kept as written, even 1e400, which no double can hold. The range matters only
  // once a conversion is asked for.
  EXPECT_EQ(texts, (std::vector<std::string>{"1e2", "1e400", "-0", "2.50"}));
  EXPECT_EQ(a.At(3).RawNumberText(), "2.50");
  EXPECT_THROW(a.At(4), InvalidArgumentError);
  // The raw text runs from the opening to the closing brace; the spaces around the root in the
  // source are not part of it.
  EXPECT_EQ(doc->Root().RawText(), R"({"b":1.0,"a":[1e2,1e400,-0,2.50],"b":"x"})");
}

TEST(JsonDocument, ReadsNumbersByTheirText) {
  const auto doc = JsonDocument::Parse("[1.0, 1e400, -1e400, 1e-400, 9223372036854775807, 9223372036854775808, "
                                       "-9223372036854775808, 18446744073709551615, 2.50, 1e2, -0]");
  const JsonElement r = doc->Root();
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  quorb::Decimal dec;
  EXPECT_FALSE(r.At(0).TryGetInt64(i));  // "1.0" is not an integer text
  ASSERT_TRUE(r.At(0).TryGetDouble(d));
  EXPECT_EQ(d, 1.0);
  // Going beyond the range of a double is no failure: the call succeeds and gives infinity with
  // the sign of the text. Code that needs a finite number must check for that itself, as the flow
  // codec does for coordinates.
  ASSERT_TRUE(r.At(1).TryGetDouble(d));
  EXPECT_TRUE(std::isinf(d) && d > 0);
  ASSERT_TRUE(r.At(2).TryGetDouble(d));
  EXPECT_TRUE(std::isinf(d) && d < 0);
  ASSERT_TRUE(r.At(3).TryGetDouble(d));
  // A value too small for a double becomes zero, again reported as success.
  EXPECT_EQ(d, 0.0);
  // Unlike a double, a decimal has no infinity, so the same text 1e400 fails here.
  EXPECT_FALSE(r.At(1).TryGetDecimal(dec));
  ASSERT_TRUE(r.At(4).TryGetInt64(i));
  EXPECT_EQ(i, INT64_MAX);
  // 9223372036854775808 is 2^63, one more than the signed maximum, so it converts only as an
  // unsigned number.
  EXPECT_FALSE(r.At(5).TryGetInt64(i));
  ASSERT_TRUE(r.At(5).TryGetUInt64(u));
  EXPECT_EQ(u, 9223372036854775808ULL);
  ASSERT_TRUE(r.At(6).TryGetInt64(i));
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_FALSE(r.At(6).TryGetUInt64(u));
  ASSERT_TRUE(r.At(7).TryGetUInt64(u));
  EXPECT_EQ(u, UINT64_MAX);
  ASSERT_TRUE(r.At(8).TryGetDecimal(dec));
  EXPECT_EQ(dec.ToString(), "2.50");
  // The integer conversions go by the form of the text: 1e2 is a whole number, but its exponent
  // makes them refuse it. The decimal conversion accepts it and gives 100.
  EXPECT_FALSE(r.At(9).TryGetInt64(i));
  ASSERT_TRUE(r.At(9).TryGetDecimal(dec));
  EXPECT_EQ(dec.ToString(), "100");
  // A minus sign before zero is still an integer text; the sign is lost because integers have no
  // negative zero.
  ASSERT_TRUE(r.At(10).TryGetInt64(i));
  EXPECT_EQ(i, 0);
}

TEST(JsonDocument, KeepsSpansOfVeryLongValues) {
  // Values longer than the compact table form holds inline take the long form.
  const std::string longText(9u << 20, 'x');
  const std::string longNumber = "1" + std::string(9u << 20, '0');
  const std::string text = "[\"" + longText + "\"," + longNumber + ",\"\\n" + longText + "\",true]";
  const auto doc = JsonDocument::Parse(text);
  const JsonElement root = doc->Root();
  ASSERT_EQ(root.Count(), 4u);
  EXPECT_EQ(root.At(0).StringView(), longText);
  EXPECT_EQ(root.At(1).RawNumberText(), longNumber);
  // The escape makes the value differ from its source characters: \n takes two there and one here,
  // so this string cannot simply be a view of the text.
  EXPECT_EQ(root.At(2).StringView(), "\n" + longText);
  // The short value after the long ones shows that stepping over their entries ends at the right
  // place.
  EXPECT_EQ(root.At(3).Kind(), JsonValueKind::True);
  EXPECT_EQ(root.RawText(), text);
  JsonWriter writer;
  WriteElement(writer, root);
  EXPECT_EQ(JsonDocument::Parse(writer.Text())->Root(), root);
}

TEST(JsonDocument, UnescapesStringsAndNames) {
  // The literal is split because a raw string does not process \xC3\xA9; the middle part puts the
  // real bytes of é into the text, next to the escaped é in the first name.
  const auto doc = JsonDocument::Parse(R"({"n\u00e9":"a\u00e9\uD83D\uDE00\n\/\"\\\b\f\r\t","plain":"caf)"
                                       "\xC3\xA9"
                                       R"("})");
  const JsonMember first = *doc->Root().Members().begin();
  // Names are unescaped like values, so a lookup uses the real characters, as the last check of
  // this test does.
  EXPECT_EQ(first.Name, "n\xC3\xA9");
  EXPECT_EQ(first.Value.StringView(), "a\xC3\xA9\xF0\x9F\x98\x80\n/\"\\\b\f\r\t");
  // The raw text keeps the quotation marks and the escapes as the source spelled them, including
  // the optional \/ for a slash.
  EXPECT_EQ(first.Value.RawText(), R"("a\u00e9\uD83D\uDE00\n\/\"\\\b\f\r\t")");
  EXPECT_EQ(doc->Root().FindMember("plain")->StringView(), "caf\xC3\xA9");
  EXPECT_EQ(doc->Root().FindMember("n\xC3\xA9")->Kind(), JsonValueKind::String);
}

TEST(JsonElement, ComparesByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Strings compare after unescaping, numbers by their text, and members by order and count.
  // [[1],2] and [[1,2]] hold the same numbers in the same order and differ only in nesting, so
  // comparing a flat run of values would not be enough.
  const Case cases[] = {
      {R"({"a":1})", R"( { "a" : 1 } )", true},
      {R"("\u0041")", R"("A")", true},
      {"1.0", "1", false},
      {"1e2", "100", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},
      {R"({"a":1,"a":1})", R"({"a":1})", false},
      {"[1,[2]]", "[1,[2],3]", false},
      {"[[1],2]", "[[1,2]]", false},
      {"[{}]", "[[]]", false},
      {"true", "false", false},
      {"null", "null", true},
      {R"({"a":"x"})", R"({"b":"x"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(JsonDocument::Parse(c.a)->Root() == JsonDocument::Parse(c.b)->Root(), c.equal);
    // The mutable nodes must reach the same verdict as the elements they were made from.
    EXPECT_EQ(JsonNode::FromElement(JsonDocument::Parse(c.a)->Root()) ==
                  JsonNode::FromElement(JsonDocument::Parse(c.b)->Root()),
              c.equal);
  }
  // Inner elements compare across documents; an empty handle equals only an empty handle.
  const auto x = JsonDocument::Parse(R"({"k":[1,{"z":null}]})");
  const auto y = JsonDocument::Parse(R"([[1,{"z":null}]])");
  // The same array sits under a member in one document and under an array in the other; where an
  // element stands in its document plays no part in the comparison.
  EXPECT_EQ(*x->Root().FindMember("k"), y->Root().At(0));
  EXPECT_EQ(JsonElement(), JsonElement());
  EXPECT_NE(JsonElement(), y->Root());
}

TEST(JsonElement, RefusesAccessOfTheWrongKind) {
  const auto doc = JsonDocument::Parse(R"({"s":"x","n":1})");
  const JsonElement s = *doc->Root().FindMember("s");
  EXPECT_THROW(s.RawNumberText(), InvalidOperationError);
  EXPECT_THROW(s.Count(), InvalidOperationError);
  EXPECT_THROW(s.Members(), InvalidOperationError);
  // At works on arrays only. Asking an object is a wrong kind, not a bad index, so the error
  // differs from the InvalidArgumentError of an array index that is too large.
  EXPECT_THROW(doc->Root().At(0), InvalidOperationError);
  EXPECT_THROW(doc->Root().FindMember("n")->GetBoolean(), InvalidOperationError);
  const JsonElement empty;
  // Kind is the one question an empty handle answers here; the accessors below throw, so code that
  // may hold an empty handle can test the kind first.
  EXPECT_EQ(empty.Kind(), JsonValueKind::Undefined);
  EXPECT_THROW(empty.StringView(), InvalidOperationError);
  EXPECT_THROW(empty.RawText(), InvalidOperationError);
}

TEST(JsonElement, KeepsItsDocumentAlive) {
  // Declared outside the block so that it outlives the only named pointer to the document.
  JsonElement inner;
  {
    const auto doc = JsonDocument::Parse(R"({"a":{"b":"value"}})");
    // The assignment gives inner a share in the document. Without it, the lookup after the block
    // would read released memory.
    inner = *doc->Root().FindMember("a");
  }
  EXPECT_EQ(inner.FindMember("b")->StringView(), "value");
}

}  // namespace
}  // namespace quorb::json
