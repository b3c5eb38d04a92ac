// Tests of the flow-file facade: syntax detection, the byte order mark, and saving in the syntax read.
#include <gtest/gtest.h>

#include <string>

#include "core/graph/FlowFormatException.h"
#include "core/serialization/FlowFormatDetector.h"
#include "core/serialization/GraphSerializer.h"
#include "core/serialization/json/JsonDocument.h"
#include "tests/kit/FakeNodes.h"
#include "tests/kit/KitRegistry.h"

namespace quorb {
namespace {

// A view cannot be joined to other text with a plus sign, hence the conversions to std::string
// below.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Two pass nodes in reverse id order, no positions, one variable, a non-ASCII parameter and a capacity.
constexpr std::string_view kJsonFlow = R"({
  "schemaVersion": "0.1", "id": "f_x", "variables": {"v": "1"},
  "nodes": [{"id": "b", "typeId": "test.pass", "parameters": {"key": "caf\u00e9"}},
            {"id": "a", "typeId": "test.pass"}],
  "connections": [{"id": "c", "fromNode": "a", "fromPort": "out", "toNode": "b", "toPort": "in", "capacity": 4}]
})";

class FlowFileSerializerTest : public ::testing::Test {
protected:
  // Passes the whole text to the serializer without naming a syntax, so each test also depends on
  // the detection.
  FlowDocument Read(std::string_view text) const { return serializer_.Deserialize(text, registry_); }

  // Only format errors become text; another kind of exception escapes and fails the test.
  std::string ReadError(std::string_view text) const {
    try {
      Read(text);
    } catch (const FlowFormatException& e) {
      return e.what();
    }
    return "no error";
  }

  GraphSerializer serializer_;
  std::shared_ptr<NodeRegistry> registry_ = testkit::MakeKitRegistry();
};

// Byte order marks, spaces, tabs and line breaks are skipped, in any number. A brace right after
// them means JSON; everything else, including empty text and a top-level list, means YAML. Form
// feed and vertical tab are not skipped, so a brace behind them does not count.
TEST(FlowFormatDetector, DetectsJsonOnlyAfterTheSkippedCharacters) {
  struct Case {
    std::string text;
    FlowFormat format;
  };
  const Case cases[] = {
      {"{", FlowFormat::Json},
      {std::string(kBom) + "{}", FlowFormat::Json},
      {std::string(kBom) + std::string(kBom) + " {}", FlowFormat::Json},
      {" \t\r\n {\"a\": 1}", FlowFormat::Json},
      {"\f{}", FlowFormat::Yaml},
      {"\v{}", FlowFormat::Yaml},
      {"\xC2\xA0{}", FlowFormat::Yaml},  // no-break space is not skipped
      {"", FlowFormat::Yaml},
      {" \r\n\t", FlowFormat::Yaml},
      {std::string(kBom), FlowFormat::Yaml},
      {"[{}]", FlowFormat::Yaml},
      {"schemaVersion: '0.1'\n", FlowFormat::Yaml},
      {"# {\n", FlowFormat::Yaml},
      {"\xEF\xBB{", FlowFormat::Yaml},  // a cut-off mark is not one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FlowFormatDetector::Detect(c.text), c.format);
  }
}

// Detection and reading treat marks differently. Two marks before a brace are still detected as
// JSON, but the serializer drops just one, and the JSON reader fails on the other.
TEST_F(FlowFileSerializerTest, ReportsItsOwnAndTheReadersErrors) {
  struct Case {
    std::string text;
    std::string error;  // the whole message, or its beginning when it ends in "…"
  };
  // An empty text and one with only a comment give the same message, while an empty JSON object
  // counts as a document and fails at the first load check. Member names are case-sensitive, so
  // SchemaVersion does not stand in for schemaVersion.
  const Case cases[] = {
      {"", "Flow format error: document is empty."},
      {"  \n\r\n  ", "Flow format error: document is empty."},
      {std::string(kBom), "Flow format error: document is empty."},
      {std::string(kBom) + "\n# only a comment\n", "Flow format error: document is empty."},
      {"{}", "Flow format error: missing 'schemaVersion'."},
      {R"({"SchemaVersion": "0.1", "id": "f", "nodes": [], "connections": []})",
       "Flow format error: missing 'schemaVersion'."},
      {R"({"schemaVersion": "0.1", "id": "f", "variables": {"v": null}, "nodes": [], "connections": []})",
       "Flow format error: variable 'v' has a null value."},
      {R"({"schemaVersion": "0.1", "id": "f", "nodes": [{"id": "t", "typeId": "trigger.http"}], "connections": []})",
       "Flow format error: node 't' uses trigger source 'trigger.http' \xE2\x80\x94 persistent triggers require the "
       "Quorb Runtime; this build runs one-shot flows only."},
      // One mark is dropped; the second one reaches the JSON reader.
      {std::string(kBom) + std::string(kBom) + "{}", "Flow format error: malformed JSON: …"},
      {"{\"id\": }", "Flow format error: malformed JSON: …"},
      {"\f{}", "Flow format error: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = ReadError(c.text);
    if (c.error.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so three are cut off to get the expected
      // beginning. Searching backwards from position 0 can match just at the start.
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
  // The table row checks only the common beginning of the message. This line adds that the text
  // did not go to the JSON reader, in line with its detection as YAML.
  EXPECT_EQ(ReadError("\f{}").find("malformed JSON"), std::string::npos);
}

// The syntax found on reading is stored in the document, and saving goes by it.
TEST_F(FlowFileSerializerTest, SavesAJsonFlowAsJson) {
  const FlowDocument document = Read(std::string(kBom) + " \t\r\n" + std::string(kJsonFlow));
  EXPECT_EQ(document.Format, FlowFormat::Json);
  EXPECT_TRUE(document.UiOmitted);
  EXPECT_EQ(document.Variables, (FlowVariables{{"v", "1"}}));
  EXPECT_EQ(document.Graph->Nodes().size(), 2u);

  const std::string text = serializer_.Serialize(document);
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": \"0.1\",\n", 0), 0u) << text;
  // The source lists b before a, so this fails if the order of the input is kept.
  EXPECT_LT(text.find("\"id\": \"a\""), text.find("\"id\": \"b\""));  // nodes sorted by id
  // Non-ASCII characters are written as escapes with capital hex digits, though the source used
  // small ones.
  EXPECT_NE(text.find(R"("key": "caf\u00E9")"), std::string::npos);
  EXPECT_NE(text.find(R"("capacity": 4)"), std::string::npos);
  EXPECT_NO_THROW(json::JsonDocument::Parse(text));

  const FlowDocument again = Read(text);
  EXPECT_EQ(again.Format, FlowFormat::Json);
  EXPECT_FALSE(again.UiOmitted);  // positions are always written
  // The first save may differ from the source in order, positions and spacing. From then on,
  // reading and saving must change nothing.
  EXPECT_EQ(serializer_.Serialize(again), text);
}

TEST_F(FlowFileSerializerTest, SavesAYamlFlowAsYamlAndNewFlowsAsYaml) {
  FlowDocument document = Read(kJsonFlow);
  // Changing this field is all it takes to convert a flow from one syntax to the other.
  document.Format = FlowFormat::Yaml;
  const std::string yaml = serializer_.Serialize(document);
  EXPECT_EQ(yaml.rfind("schemaVersion: \"0.1\"\n", 0), 0u) << yaml;

  // The mark is accepted on reading but not kept: the text saved next equals the one without it.
  const FlowDocument fromYaml = Read(std::string(kBom) + yaml);
  EXPECT_EQ(fromYaml.Format, FlowFormat::Yaml);
  EXPECT_EQ(serializer_.Serialize(fromYaml), yaml);

  // A document that was never read carries the default syntax.
  FlowDocument fresh;
  // An id and an empty graph are set before saving; the other fields keep their defaults.
  fresh.Metadata.Id = "f_new";
  fresh.Graph = std::make_shared<GraphModel>(registry_);
  EXPECT_EQ(fresh.Format, FlowFormat::Yaml);
  EXPECT_EQ(serializer_.Serialize(fresh).rfind("schemaVersion: ", 0), 0u);
}

}  // namespace
}  // namespace quorb
