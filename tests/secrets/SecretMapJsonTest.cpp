// The secret map's JSON form and the budget text of the store's messages.
#include "core/serialization/json/JsonException.h"
#include "secrets/BudgetText.h"
#include "secrets/SecretMapJson.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Checks the JSON text of a secret map in both directions and the wording of a time budget in
// seconds. One test compares the written text exactly and reads it back, another compares whole
// exception messages, so input text cannot slip into them unnoticed, and the last runs a table
// through the formatter.
TEST(SecretMapJson, WritesCompactlyAndReadsBack) {
  const SecretMap map{{"b", "x\"y"}, {"B", "\xF0\x9F\x94\x91"}, {"a", ""}};
  const std::string text = SecretMapJson::Serialize(map);
  // Names come in byte order, so B (0x42) precedes a (0x61). The emoji lies beyond U+FFFF and
  // becomes a surrogate pair.
  EXPECT_EQ(text, R"({"B":"\uD83D\uDD11","a":"","b":"x\u0022y"})");
  EXPECT_EQ(SecretMapJson::Deserialize(text), map);
  EXPECT_EQ(SecretMapJson::Serialize({}), "{}");
  EXPECT_EQ(SecretMapJson::Deserialize(" {\n} "), SecretMap{});
  EXPECT_EQ(SecretMapJson::Deserialize("null"), std::nullopt);
  EXPECT_EQ(SecretMapJson::Deserialize(R"({"a":"1","a":"2"})"), (SecretMap{{"a", "2"}}));
}

TEST(SecretMapJson, RefusesWhatIsNotAnObjectOfStringsAndNamesOnlyThePosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns count characters, not bytes: in the third text é is two bytes but one column, which
  // puts the 7 at column 5.
  const Case cases[] = {
      {R"(["secret"])", "the secret map is not a JSON object at line 1, column 1"},
      {"  \"secret\"", "the secret map is not a JSON object at line 1, column 3"},
      {"{\"a\":\"secret\",\n\"\xC3\xA9\":7}", "a secret value is not a JSON string at line 2, column 5"},
      {R"({"a":{"b":"secret"}})", "a secret value is not a JSON string at line 1, column 6"},
      {R"({"a":null})", "a secret value is not a JSON string at line 1, column 6"},
      {"secret", "the secret map is not valid JSON at line 1, column 1"},
      {R"({"a":"secret",})", "the secret map is not valid JSON at line 1, column 15"},
      {R"({"a":"secret"} /* secret */)", "the secret map is not valid JSON at line 1, column 16"},
      {"", "the secret map is not valid JSON at line 1, column 1"},
  };
  for (const Case& c : cases) {
    try {
      SecretMapJson::Deserialize(c.text);
      ADD_FAILURE() << "expected JsonException for " << c.text;
    } catch (const json::JsonException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(BudgetText, SecondsWithAtMostOneDecimal) {
  // Halves round up here and a zero decimal is dropped: 1050 ms gives 1.1, while 99999 ms rounds
  // to 100.0 and gives 100.
  const std::pair<int, const char*> cases[] = {
      {5000, "5"}, {1500, "1.5"}, {250, "0.3"}, {1040, "1"}, {1050, "1.1"}, {0, "0"}, {99999, "100"}, {-1500, "-1.5"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(FormatBudgetSeconds(std::chrono::milliseconds(ms)), text) << ms;
  }
}

}  // namespace
}  // namespace quorb
