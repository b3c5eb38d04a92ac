// Tests of the JSON writer: escaping, number layout, compact and indented layout, depth and structure checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/common/Decimal.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonEscape.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonWriter.h"

namespace quorb::json {
namespace {

// Checks the exact JSON text that the escaping functions, JsonWriter and WriteElement produce, and
// the input they must refuse. The layout tests drive a writer through a sequence of start, name,
// value and end calls and compare Text() with the expected string. A writer holds one root value,
// so tables of cases build a new one per row; only TakeText frees a writer for another root.
// JsonDocument supplies the opposite direction: escaped strings are parsed back, and parsed
// documents are written out again.
TEST(JsonEscape, EscapesStrictlyWithUpperCaseHex) {
  struct Case {
    std::string text;
    std::string json;
  };
  // A character above U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
  // ten bits 0x3D give D83D and lower ten bits 0x200 give DE00. The control-character row passes
  // its length of 4, because a plain C string would stop at the leading zero byte. The row
  // starting with a/b holds punctuation that must stay as it is.
  const Case cases[] = {
      {"caf\xC3\xA9", R"("caf\u00E9")"},
      {"<", R"("\u003C")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      {"\"&'+<>`", R"("\u0022\u0026\u0027\u002B\u003C\u003E\u0060")"},
      {"\\", R"("\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1F\x7F", 4), R"("\u0000\u0001\u001F\u007F")"},
      {"a/b ~{}[]:;=?@_-.,!#$%()*|^", R"("a/b ~{}[]:;=?@_-.,!#$%()*|^")"},
      {"\xE2\x80\xA8\xEF\xBF\xBF", R"("\u2028\uFFFF")"},
      {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(QuoteJsonString(c.text), c.json);
    // What the writer escapes reads back as the same text.
    EXPECT_EQ(JsonDocument::Parse(c.json)->Root().StringView(), c.text);
  }
}

TEST(JsonEscape, RefusesInvalidUtf8) {
  // The rows cover a lone continuation byte, an overlong form, cut-off sequences, an encoded
  // surrogate, a code point above U+10FFFF and a byte that UTF-8 does not use.
  const char* cases[] = {"\x80", "\xC0\x80", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xFF", "\xE2\x82"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The buffer starts non-empty to show that a refused text appends nothing. For "ok\xFF" even
    // the two good characters before the fault must not appear.
    std::string out = "keep";
    EXPECT_THROW(AppendEscaped(out, text), JsonException);
    EXPECT_EQ(out, "keep");
    JsonWriter writer;
    EXPECT_THROW(writer.String(text), JsonException);
  }
}

TEST(JsonWriter, WritesNumbersInTheirLayout) {
  struct Case {
    // Lambdas without captures convert to this plain function pointer, so a row can pick its own
    // writer call.
    void (*write)(JsonWriter&);
    const char* json;
  };
  // Doubles drop a needless fraction (3.0 gives 3) and use an exponent of at least two digits
  // (1E-07). Single must format the float itself: 0.1f widened to double would show extra digits.
  // Decimals and number texts keep their spelling, trailing zeros included, and 1e400 shows that a
  // number text need not fit a double.
  const Case cases[] = {
      {[](JsonWriter& w) { w.Double(0.5); }, "0.5"},
      {[](JsonWriter& w) { w.Double(1e20); }, "1E+20"},
      {[](JsonWriter& w) { w.Double(1e-7); }, "1E-07"},
      {[](JsonWriter& w) { w.Double(3.0); }, "3"},
      {[](JsonWriter& w) { w.Single(0.1f); }, "0.1"},
      {[](JsonWriter& w) { w.Int64(std::numeric_limits<std::int64_t>::min()); }, "-9223372036854775808"},
      {[](JsonWriter& w) { w.UInt64(std::numeric_limits<std::uint64_t>::max()); }, "18446744073709551615"},
      {[](JsonWriter& w) { w.Decimal(*quorb::Decimal::Parse("2.50")); }, "2.50"},
      {[](JsonWriter& w) { w.Decimal("1.500"); }, "1.500"},
      {[](JsonWriter& w) { w.Number("1e400"); }, "1e400"},
      {[](JsonWriter& w) { w.Number("-0.0E-2"); }, "-0.0E-2"},
      {[](JsonWriter& w) { w.Bool(false); }, "false"},
      {[](JsonWriter& w) { w.Null(); }, "null"},
  };
  for (const auto& c : cases) {
    JsonWriter writer;
    c.write(writer);
    EXPECT_EQ(writer.Text(), c.json);
    EXPECT_TRUE(writer.IsComplete());
  }
}

TEST(JsonWriter, RefusesNonFiniteAndMalformedNumbers) {
  const double nonFinite[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
  for (double d : nonFinite) {
    JsonWriter writer;
    EXPECT_THROW(writer.Double(d), JsonException);
    // The cast to float keeps NaN and both infinities, so the same three values exercise Single as
    // well.
    EXPECT_THROW(writer.Single(static_cast<float>(d)), JsonException);
  }
  // All of these fall outside the JSON number grammar, for example through a leading zero, a plus
  // sign, a missing digit beside the point or surrounding space. Decimal texts must pass the same
  // grammar as Number texts.
  for (const char* text : {"01", "+1", ".5", "1.", "NaN", "Infinity", "1e", "", " 1", "0x10", "-"}) {
    SCOPED_TRACE(text);
    JsonWriter writer;
    EXPECT_THROW(writer.Number(text), JsonException);
    EXPECT_THROW(writer.Decimal(text), JsonException);
  }
}

TEST(JsonWriter, WritesCompactWithoutWhiteSpace) {
  JsonWriter writer;
  writer.StartObject();
  writer.PropertyName("a");
  writer.StartArray();
  writer.Int64(1);
  writer.String("x y");
  writer.StartObject();
  writer.EndObject();
  writer.StartArray();
  writer.EndArray();
  writer.EndArray();
  writer.PropertyName("b<");
  writer.Null();
  writer.EndObject();
  EXPECT_EQ(writer.Text(), R"({"a":[1,"x y",{},[]],"b\u003C":null})");
  EXPECT_TRUE(writer.IsComplete());
}

TEST(JsonWriter, WritesIndentedOneItemPerLine) {
  // The first option switches indentation on, at two spaces per level. A line break after an
  // opening bracket has to wait for the first item, since an empty container must close on the
  // same line as {} or []. No line break follows the root.
  JsonWriter writer(JsonWriterOptions{true});
  writer.StartObject();
  writer.PropertyName("a");
  writer.StartArray();
  writer.Int64(1);
  writer.Int64(2);
  writer.EndArray();
  writer.PropertyName("e");
  writer.StartObject();
  writer.EndObject();
  writer.PropertyName("f");
  writer.StartArray();
  writer.EndArray();
  writer.EndObject();
  EXPECT_EQ(writer.Text(), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"e\": {},\n  \"f\": []\n}");

  JsonWriter empty(JsonWriterOptions{true});
  empty.StartArray();
  empty.EndArray();
  EXPECT_EQ(empty.Text(), "[]");
}

TEST(JsonWriter, LaysOutAFlowFileExactly) {
  JsonWriter w(JsonWriterOptions{true});
  w.StartObject();
  w.PropertyName("schemaVersion");
  w.String("0.1");
  w.PropertyName("id");
  w.String("f_demo");
  w.PropertyName("name");
  w.String("Greeting");
  w.PropertyName("createdAt");
  w.DateTimeString("2025-03-04T05:06:07.12+00:00");
  w.PropertyName("modifiedAt");
  w.DateTimeString("2025-03-04T05:06:07.12+00:00");
  w.PropertyName("nodes");
  w.StartArray();
  w.StartObject();
  w.PropertyName("id");
  w.String("n_b");
  w.PropertyName("typeId");
  w.String("output.preview");
  w.PropertyName("parameters");
  w.StartObject();
  w.EndObject();
  w.PropertyName("ui");
  w.StartObject();
  w.PropertyName("x");
  w.Double(360);
  w.PropertyName("y");
  w.Double(120.5);
  w.EndObject();
  w.EndObject();
  w.EndArray();
  w.PropertyName("connections");
  w.StartArray();
  w.EndArray();
  w.EndObject();
  const std::string expected =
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
      "}";
  EXPECT_EQ(w.Text(), expected);
}

TEST(JsonWriter, WritesDateTimesUnescapedAndRefusesOtherText) {
  JsonWriter writer;
  writer.DateTimeString("0001-01-01T00:00:00+00:00");
  EXPECT_EQ(writer.Text(), "\"0001-01-01T00:00:00+00:00\"");
  // The text goes out unescaped, so a quote inside it would end the JSON string early. A new
  // writer per text ensures that the refusal cannot come from a root that is already taken.
  for (const char* text : {"2025-01-01 10:00", "a\"b", "<"}) {
    JsonWriter other;
    EXPECT_THROW(other.DateTimeString(text), JsonException);
  }
}

TEST(JsonWriter, LimitsDepthAtTheBoundary) {
  JsonWriter writer;
  // The default limit is 1000 open containers: the 1000th start succeeds and the next one throws,
  // whether object or array.
  for (int k = 0; k < 1000; ++k) writer.StartArray();
  EXPECT_EQ(writer.Depth(), 1000);
  EXPECT_THROW(writer.StartObject(), JsonException);
  EXPECT_THROW(writer.StartArray(), JsonException);
  // The refused starts must not have opened a level. Had one done so, 1000 ends would leave a
  // container open and IsComplete would be false.
  for (int k = 0; k < 1000; ++k) writer.EndArray();
  EXPECT_TRUE(writer.IsComplete());

  // With a limit of 2, the object and the array inside it use up both levels, so the inner start
  // throws.
  JsonWriter shallow(JsonWriterOptions{false, 2});
  shallow.StartObject();
  shallow.PropertyName("a");
  shallow.StartArray();
  EXPECT_THROW(shallow.StartArray(), JsonException);
}

TEST(JsonWriter, RefusesMisuseOfTheStructure) {
  struct Case {
    const char* what;
    void (*misuse)(JsonWriter&);
  };
  // The calls before the last one in a row are valid and set up the state; the last call is the
  // misuse.
  const Case cases[] = {
      {"value where a name is due", [](JsonWriter& w) { w.StartObject(); w.Int64(1); }},
      {"name in an array", [](JsonWriter& w) { w.StartArray(); w.PropertyName("a"); }},
      {"name at the root", [](JsonWriter& w) { w.PropertyName("a"); }},
      {"two names in a row", [](JsonWriter& w) { w.StartObject(); w.PropertyName("a"); w.PropertyName("b"); }},
      {"end of object after a name", [](JsonWriter& w) { w.StartObject(); w.PropertyName("a"); w.EndObject(); }},
      {"end of the wrong kind", [](JsonWriter& w) { w.StartObject(); w.EndArray(); }},
      {"end with nothing open", [](JsonWriter& w) { w.EndArray(); }},
      {"second root value", [](JsonWriter& w) { w.Int64(1); w.Int64(2); }},
      {"second root container", [](JsonWriter& w) { w.StartArray(); w.EndArray(); w.StartArray(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JsonWriter writer;
    EXPECT_THROW(c.misuse(writer), JsonException);
  }
}

TEST(JsonWriter, TakeTextStartsAfresh) {
  JsonWriter writer;
  writer.String("a");
  // Taking the text also clears the root state. Without that, the Int64 call below would be
  // refused as a second root value.
  EXPECT_EQ(writer.TakeText(), "\"a\"");
  EXPECT_FALSE(writer.IsComplete());
  writer.Int64(2);
  EXPECT_EQ(writer.Text(), "2");
}

TEST(WriteElement, ReEmitsStructureOrderAndNumberTexts) {
  struct Case {
    const char* source;
    const char* compact;
  };
  // Numbers keep their source spelling (1.0, 1e2, -0), and repeated names stay, in order. Strings
  // are decoded and escaped anew, so \/ becomes a bare slash and lower-case hex becomes
  // upper-case.
  const Case cases[] = {
      {R"({"b":1.0,"a":[1e2]})", R"({"b":1.0,"a":[1e2]})"},
      {R"( { "k" : 1, "k" : [ -0 , 1E+2 ] } )", R"({"k":1,"k":[-0,1E+2]})"},
      {R"(["caf\u00e9","\/","<&>"])", R"(["caf\u00E9","/","\u003C\u0026\u003E"])"},
      {R"({"a\u00e9":true})", R"({"a\u00E9":true})"},
      {"[null,false,{},[]]", "[null,false,{},[]]"},
      {"\"x\"", "\"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    JsonWriter writer;
    // The temporary document lives until the end of this full expression, so the root element can
    // be used throughout the call.
    WriteElement(writer, JsonDocument::Parse(c.source)->Root());
    EXPECT_EQ(writer.Text(), c.compact);
  }
  // An inner element is written on its own, and inside a larger value.
  const auto doc = JsonDocument::Parse(R"({"outer":{"x":[1,2]},"y":3})");
  JsonWriter writer(JsonWriterOptions{true});
  writer.StartArray();
  // The element takes its indentation from the writer's current depth, so its members start at
  // four spaces here rather than two.
  WriteElement(writer, *doc->Root().FindMember("outer"));
  writer.EndArray();
  EXPECT_EQ(writer.Text(), "[\n  {\n    \"x\": [\n      1,\n      2\n    ]\n  }\n]");
}

TEST(WriteElement, RefusesAnEmptyHandle) {
  JsonWriter writer;
  // A default-made element belongs to no document. The expected type is InvalidOperationError,
  // unlike the JsonException of the other refusals here.
  EXPECT_THROW(WriteElement(writer, JsonElement()), InvalidOperationError);
}

}  // namespace
}  // namespace quorb::json
