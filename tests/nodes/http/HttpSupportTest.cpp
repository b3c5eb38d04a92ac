// The shared HTTP node routines: parameter readings, header lines, URL check, decoding and status texts.
#include "nodes/http/HttpSupport.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Calls the static HTTP helpers directly, without a server or a node. The parsing helpers share
// one convention that many checks here pin: they return whether the text was valid and write
// through output arguments. Those arguments are often filled with stale values beforehand, to
// prove that a call overwrites them instead of leaving old contents behind.
TEST(HttpSupport, SizeCapReadings) {
  struct Case {
    std::optional<std::string> text;
    bool ok;
    std::int32_t value;
    std::string error;
  };
  // An absent text means the default of 10. Surrounding blanks and a plus sign are accepted, both
  // ends of the range 1 to 1024 are valid, and a failure sets the value to 0.
  const Case cases[] = {
      {std::nullopt, true, 10, ""},
      {"1", true, 1, ""},
      {" +1024 ", true, 1024, ""},
      {"0", false, 0, "maxResponseMb must be an integer between 1 and 1024, got '0'"},
      {"1025", false, 0, "maxResponseMb must be an integer between 1 and 1024, got '1025'"},
      {"ten", false, 0, "maxResponseMb must be an integer between 1 and 1024, got 'ten'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    // Neither starting value is an expected result, so a call that left the number or the error
    // text untouched would fail the row.
    std::int32_t value = -42;
    std::string error = "stale";
    EXPECT_EQ(HttpSupport::TryParseMaxResponseMb(c.text, value, error), c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(error, c.error);
  }
}

TEST(HttpSupport, LimitsReadInOrderWithDefaults) {
  HttpSupport::Limits limits;
  std::string error = "stale";
  ASSERT_TRUE(HttpSupport::TryReadLimits({}, limits, error));
  EXPECT_EQ(limits.TimeoutSeconds, 0);
  EXPECT_EQ(limits.MaxResponseMb, 10);
  EXPECT_TRUE(limits.FailOnError);
  EXPECT_EQ(error, "");
  ASSERT_TRUE(HttpSupport::TryReadLimits({{"timeoutSeconds", "5"}, {"maxResponseMb", "2"}, {"failOnError", "False"}},
                                         limits, error));
  EXPECT_EQ(limits.TimeoutSeconds, 5);
  EXPECT_EQ(limits.MaxResponseMb, 2);
  EXPECT_FALSE(limits.FailOnError);
  // Every one wrong: the time limit is reported first, then the size cap.
  EXPECT_FALSE(HttpSupport::TryReadLimits({{"timeoutSeconds", "x"}, {"maxResponseMb", "0"}, {"failOnError", "?"}},
                                          limits, error));
  EXPECT_EQ(error, "timeoutSeconds must be a non-negative integer, got 'x'");
  EXPECT_FALSE(HttpSupport::TryReadLimits({{"maxResponseMb", "0"}, {"failOnError", "?"}}, limits, error));
  EXPECT_EQ(error, "maxResponseMb must be an integer between 1 and 1024, got '0'");
  EXPECT_FALSE(HttpSupport::TryReadLimits({{"failOnError", "?"}}, limits, error));
  EXPECT_EQ(error, "failOnError must be 'true' or 'false', got '?'");
}

TEST(HttpSupport, HeaderLines) {
  HttpHeaderList headers;
  std::string error;
  // Name and value are trimmed, blank lines are skipped, and only the first colon separates, so
  // 'b:c' survives as a value. A header may have an empty value.
  ASSERT_TRUE(HttpSupport::TryParseHeaders("  X-A :  1  \r\n\r\n   \nAccept: a\nAccept: b:c\nX-Empty:", headers, error));
  EXPECT_EQ(headers, (HttpHeaderList{{"X-A", "1"}, {"Accept", "a"}, {"Accept", "b:c"}, {"X-Empty", ""}}));
  EXPECT_EQ(error, "");
  ASSERT_TRUE(HttpSupport::TryParseHeaders(std::nullopt, headers, error));
  EXPECT_TRUE(headers.empty());

  struct Case {
    std::string text;
    std::string error;
  };
  // A carriage return is only removed as part of a line end; the one inside 'a\rb' stays in the
  // value and is refused. The last row passes its length of 8 because the embedded null would
  // otherwise end the string at 'X-A: a'.
  const Case failures[] = {
      {"X-A: 1\nNoColon", "invalid header (expected 'Name: Value'): 'NoColon'"},
      {" : value", "invalid header (empty name): ' : value'"},
      {"Bad Name: v", "invalid header name 'Bad Name' (must be an RFC token)"},
      {"X(y): v", "invalid header name 'X(y)' (must be an RFC token)"},
      {"content-length: 5", "Content-Length is managed automatically and must not be set"},
      {"X-A: a\rb", "invalid header value for 'X-A' (control characters)"},
      {std::string("X-A: a\0b", 8), "invalid header value for 'X-A' (control characters)"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.text);
    // The list starts out filled, so finding it empty shows that a failure clears it. In the first
    // row this also discards the valid 'X-A: 1' line.
    headers = {{"stale", "pair"}};
    EXPECT_FALSE(HttpSupport::TryParseHeaders(c.text, headers, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(headers.empty());
  }
}

TEST(HttpSupport, LinesTokensAndUrls) {
  // Lines that are kept are not trimmed: ' b ' keeps its blanks, and the last 'c\r' keeps its
  // carriage return because no line feed follows it.
  EXPECT_EQ(HttpSupport::SplitNonBlankLines("a\r\n\r\n \t\n b \nc\r"), (std::vector<std::string>{"a", " b ", "c\r"}));
  EXPECT_TRUE(HttpSupport::SplitNonBlankLines("").empty());

  for (const char* token : {"X-API-Key", "a!#$%&'*+-.^_`|~9"}) EXPECT_TRUE(HttpSupport::IsToken(token)) << token;
  for (const char* notToken : {"", "a b", "a:b", "\xC3\xA4", "a\"b", "(x)"}) {
    EXPECT_FALSE(HttpSupport::IsToken(notToken)) << notToken;
  }

  // The check is lenient on purpose-built oddities: a scheme in capitals, an empty port after the
  // colon, and a raw blank or non-ASCII bytes in the path all pass.
  for (const char* url : {"http://example.com", "HTTPS://Example.com:8443/a?b#c", "http://u:p@h/", "http://[::1]:80/",
                          "http://h:/x", "http://h/a b", "http://h/\xC3\xBC"}) {
    EXPECT_TRUE(HttpSupport::IsAbsoluteHttpUrl(url)) << url;
  }
  // Among the refused are a missing host, a port above 65535 or with a letter in it, an unclosed
  // bracket, and a blank or tab at either end.
  for (const char* url : {"", "ftp://h/", "h/x", "/x", "http:/h/x", "http://", "http:///x", "http://h:99999/",
                          "http://h:8a/", " http://h/", "http://h/\t", "http://a b/", "http://[::1/", "mailto:a@b"}) {
    EXPECT_FALSE(HttpSupport::IsAbsoluteHttpUrl(url)) << url;
  }
}

TEST(HttpSupport, DecodingJsonAndTexts) {
  // Only the byte-order mark at the start is dropped; the same three bytes at the end are kept as
  // text.
  const Bytes withMark = {0xEF, 0xBB, 0xBF, 'h', 0xFF, 'i', 0xEF, 0xBB, 0xBF};
  EXPECT_EQ(HttpSupport::DecodeUtf8(withMark), "h\xEF\xBF\xBDi\xEF\xBB\xBF");

  std::string json = "stale";
  EXPECT_TRUE(HttpSupport::TryExtractJson("\xEF\xBB\xBF  {\"a\": 1}\n", json));
  EXPECT_EQ(json, "{\"a\": 1}");
  for (const char* notJson : {"", "   ", "{a: 1}", "[1,]", "plain text"}) {
    EXPECT_FALSE(HttpSupport::TryExtractJson(notJson, json)) << notJson;
    // A failed extraction empties the output, so the JSON found by the call before does not
    // linger.
    EXPECT_EQ(json, "");
  }

  EXPECT_EQ(HttpSupport::FormatHeaders({{"A", "1"}, {"A", "2"}, {"B", ""}}), "A: 1\nA: 2\nB: ");
  EXPECT_EQ(HttpSupport::FormatHeaders({}), "");

  EXPECT_EQ(HttpSupport::FailureMessage(404, ""), "request failed with status 404");
  std::string body(1000, 'a');
  body += std::string(2000, 'b');
  EXPECT_EQ(HttpSupport::FailureMessage(404, body),
            "request failed with status 404\n--- body (tail) ---\n" + std::string(2000, 'b'));
  // Characters, not bytes: 2000 letters of two bytes each are kept whole.
  std::string wide;
  // 2001 letters of two bytes make 4002 bytes. Keeping the last 2000 letters drops exactly one,
  // which is why the expected tail starts at byte 2.
  for (int i = 0; i < 2001; ++i) wide += "\xC3\xA4";
  EXPECT_EQ(HttpSupport::FailureMessage(500, wide), "request failed with status 500\n--- body (tail) ---\n" +
                                                        wide.substr(2));
}

}  // namespace
}  // namespace quorb
