// The language-model nodes' parameter routines: base URLs, numbers, time-outs, schemas and header lines.
#include "nodes/llm/LlmSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace quorb {
namespace {

TEST(LlmSupport, ValidatesAndNormalizesBaseUrls) {
  const struct {
    std::string raw;
    std::string normalized;
    std::string error;
  } cases[] = {
      {"https://api.example.com/v1///", "https://api.example.com/v1", ""},
      {"  http://localhost:8000/v1/ ", "http://localhost:8000/v1", ""},
      {"http://localhost:11434", "http://localhost:11434", ""},
      {"http://localhost:11434/", "http://localhost:11434", ""},
      {"ftp://example.com/v1", "", "baseUrl must be an absolute http/https URL, got 'ftp://example.com/v1'"},
      {" v1/chat ", "", "baseUrl must be an absolute http/https URL, got ' v1/chat '"},
      {"http:///v1", "", "baseUrl must be an absolute http/https URL, got 'http:///v1'"},
      {"http://example.com/v1?key=1", "", "baseUrl must not contain a query or fragment"},
      {"http://example.com/v1#top", "", "baseUrl must not contain a query or fragment"},
      // An empty query would still swallow the operation's path.
      {"http://example.com/v1?", "", "baseUrl must not contain a query or fragment"},
  };
  for (const auto& c : cases) {
    // Both outputs start with a leftover value to show that each is written on either outcome: a
    // failure empties the normalized URL and a success empties the error.
    std::string normalized = "stale";
    std::string error = "stale";
    EXPECT_EQ(LlmSupport::TryValidateBaseUrl(c.raw, normalized, error), c.error.empty()) << c.raw;
    EXPECT_EQ(normalized, c.normalized) << c.raw;
    EXPECT_EQ(error, c.error) << c.raw;
  }
}

TEST(LlmSupport, ParsesTemperatureMaxTokensAndTimeout) {
  // Missing and blank text both mean "not set" and succeed without a value. The limits 0 and 2 are
  // themselves allowed. A thousands separator makes "1,000" no number at all, whereas "NaN" is
  // read as a number and then fails the range.
  const struct {
    std::optional<std::string> text;
    std::optional<double> value;
    std::string error;
  } temperatures[] = {
      {std::nullopt, std::nullopt, ""},
      {"  ", std::nullopt, ""},
      {"0", 0.0, ""},
      {"2", 2.0, ""},
      {" +1.5e0 ", 1.5, ""},
      {"2.5", std::nullopt, "temperature must be between 0 and 2, got '2.5'"},
      {"-0.1", std::nullopt, "temperature must be between 0 and 2, got '-0.1'"},
      {"NaN", std::nullopt, "temperature must be between 0 and 2, got 'NaN'"},
      {"1,000", std::nullopt, "temperature must be a number, got '1,000'"},
      {"warm", std::nullopt, "temperature must be a number, got 'warm'"},
  };
  for (const auto& c : temperatures) {
    // The start value 9.0 is in no case, so a value left untouched would be noticed. After a
    // failure the value must be empty.
    std::optional<double> value = 9.0;
    std::string error;
    // The argument 2 is the upper limit, and it is also the number quoted in the range message.
    EXPECT_EQ(LlmSupport::TryParseTemperature(c.text, 2, value, error), c.error.empty()) << c.text.value_or("-");
    EXPECT_EQ(value, c.value) << c.text.value_or("-");
    EXPECT_EQ(error, c.error) << c.text.value_or("-");
  }

  // Signs and blanks around a whole number are accepted, so "+5" gives 5, but zero, negatives and
  // fractions share one message. 2147483648 is one more than a 32-bit signed integer can hold and
  // is refused, not wrapped or clamped.
  const struct {
    std::optional<std::string> text;
    std::optional<std::int32_t> value;
    std::string error;
  } caps[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"+5", 5, ""},
      {" 100 ", 100, ""},
      {"0", std::nullopt, "maxTokens must be a positive integer, got '0'"},
      {"-3", std::nullopt, "maxTokens must be a positive integer, got '-3'"},
      {"1.5", std::nullopt, "maxTokens must be a positive integer, got '1.5'"},
      {"2147483648", std::nullopt, "maxTokens must be a positive integer, got '2147483648'"},
  };
  for (const auto& c : caps) {
    std::optional<std::int32_t> value = 9;
    std::string error;
    EXPECT_EQ(LlmSupport::TryParseMaxTokens(c.text, value, error), c.error.empty()) << c.text.value_or("-");
    EXPECT_EQ(value, c.value) << c.text.value_or("-");
    EXPECT_EQ(error, c.error) << c.text.value_or("-");
  }

  // Missing or blank text gives the default of 120 seconds, while "0" is a valid setting and stays
  // 0. The largest accepted value is 2147483: times 1000 it is 2147483000 and fits a 32-bit signed
  // integer, while 2147484000 does not.
  const struct {
    std::optional<std::string> text;
    std::int32_t seconds;
    std::string error;
  } timeouts[] = {
      {std::nullopt, 120, ""},
      {"", 120, ""},
      {" ", 120, ""},
      {"0", 0, ""},
      {"2147483", 2147483, ""},
      {"2147484", 0, "timeoutSeconds too large (max 2147483)"},
      {"-1", 0, "timeoutSeconds must be a non-negative integer, got '-1'"},
      {"ten", 0, "timeoutSeconds must be a non-negative integer, got 'ten'"},
  };
  for (const auto& c : timeouts) {
    // A refused text must set the seconds to 0, neither leaving the 9 nor falling back to 120.
    // Callers therefore have to look at the return value, since 0 is also a valid result.
    std::int32_t seconds = 9;
    std::string error;
    EXPECT_EQ(LlmSupport::TryParseTimeout(c.text, seconds, error), c.error.empty()) << c.text.value_or("-");
    EXPECT_EQ(seconds, c.seconds) << c.text.value_or("-");
    EXPECT_EQ(error, c.error) << c.text.value_or("-");
  }
}

TEST(LlmSupport, ValidatesJsonSchemasAndKeepsTheirText) {
  // An accepted schema is returned exactly as typed, with its inner blanks and final newline.
  // Parsing is strict, so a trailing comma or a comment makes the text invalid. An array or a
  // string is valid JSON but gets the other message, because only an object will do.
  const struct {
    std::optional<std::string> text;
    std::optional<std::string> schema;
    std::string error;
  } cases[] = {
      {std::nullopt, std::nullopt, ""},
      {" \n ", std::nullopt, ""},
      {"{ \"type\" : \"object\" }\n", "{ \"type\" : \"object\" }\n", ""},
      {"{\"type\": \"object\",}", std::nullopt, "jsonSchema is not valid JSON"},
      {"{\"type\": \"object\"} // note", std::nullopt, "jsonSchema is not valid JSON"},
      {"[{\"type\": \"object\"}]", std::nullopt, "jsonSchema must be a JSON object"},
      {"\"object\"", std::nullopt, "jsonSchema must be a JSON object"},
  };
  for (const auto& c : cases) {
    // A blank or refused text must clear the schema, so an old one cannot be sent by mistake.
    std::optional<std::string> schema = "stale";
    std::string error;
    EXPECT_EQ(LlmSupport::TryValidateJsonSchema(c.text, schema, error), c.error.empty()) << c.text.value_or("-");
    EXPECT_EQ(schema, c.schema) << c.text.value_or("-");
    EXPECT_EQ(error, c.error) << c.text.value_or("-");
  }
}

TEST(LlmSupport, ParsesHeaderLines) {
  const struct {
    std::optional<std::string> text;
    HttpHeaderList headers;
    std::string error;
  } cases[] = {
      {std::nullopt, {}, ""},
      {"", {}, ""},
      {"X-Team:  core \r\n\r\n  \nX-Url: http://a:8/b\nX-Team:\nX-Tilde~!: v",
       {{"X-Team", "core"}, {"X-Url", "http://a:8/b"}, {"X-Team", ""}, {"X-Tilde~!", "v"}},
       ""},
      {"X-A: 1\nno colon here", {}, "invalid header (expected 'Name: Value'): 'no colon here'"},
      {"  : value", {}, "invalid header (empty name): '  : value'"},
      {"X Team: v", {}, "invalid header name 'X Team' (must be an RFC token)"},
      {"authorization: Bearer x", {},
       "header 'authorization' is not allowed; use credentialRef for secrets (headers are stored in plaintext)"},
      {"X-API-KEY: x", {},
       "header 'X-API-KEY' is not allowed; use credentialRef for secrets (headers are stored in plaintext)"},
      {"content-type: text/plain", {},
       "header 'content-type' is not allowed; use credentialRef for secrets (headers are stored in plaintext)"},
      {"Ocp-Apim-Subscription-Key: x", {},
       "header 'Ocp-Apim-Subscription-Key' is not allowed; use credentialRef for secrets (headers are stored in "
       "plaintext)"},
      // A lone carriage return stays in its line, and so in the value.
      {"X-A: a\rb", {}, "invalid header value for 'X-A' (control characters)"},
      {std::string("X-A: a\0b", 8), {}, "invalid header value for 'X-A' (control characters)"},
  };
  for (const auto& c : cases) {
    // A failure must leave the list empty, dropping this old entry as well as good lines read
    // before the bad one, such as "X-A: 1".
    HttpHeaderList headers = {{"stale", "x"}};
    std::string error;
    EXPECT_EQ(LlmSupport::TryParseHeaders(c.text, headers, error), c.error.empty()) << c.text.value_or("-");
    EXPECT_EQ(headers, c.headers) << c.text.value_or("-");
    EXPECT_EQ(error, c.error) << c.text.value_or("-");
  }
}

TEST(LlmSupport, ExtractsJsonFromACompletion) {
  // The byte order mark goes first, then the blanks at both ends; what lies between is returned
  // unchanged.
  EXPECT_EQ(LlmSupport::TryExtractJson("\xEF\xBB\xBF  {\"a\": [1, 2]}\n "), "{\"a\": [1, 2]}");
  // Any JSON value counts, not just an object or an array.
  EXPECT_EQ(LlmSupport::TryExtractJson("42"), "42");
  // The whole completion has to be JSON; an object that follows other words is not searched for.
  EXPECT_EQ(LlmSupport::TryExtractJson("Sure! {\"a\": 1}"), std::nullopt);
  // The mark is only dropped at the very start. After a blank it remains in the text, which is
  // then not valid JSON.
  EXPECT_EQ(LlmSupport::TryExtractJson(" \xEF\xBB\xBF{}"), std::nullopt);
  EXPECT_EQ(LlmSupport::TryExtractJson("   "), std::nullopt);
}

}  // namespace
}  // namespace quorb
