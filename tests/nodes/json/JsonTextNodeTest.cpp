// json.text: definition, rendering modes, JSON pointers and every failure text.
#include "nodes/json/JsonTextNode.h"

#include "nodes/InProcessNodeTesting.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using testing::Json;
using testing::OnlyText;
using testing::Port;

// Checks the json.text node by executing it directly on a prepared input. One test pins the
// definition that the node publishes, the other runs a table of payloads and parameters. Each row
// expects either an emitted text or a failure text, and that choice decides which checks apply.
// Together the rows follow the node's path: read the input as JSON, follow the optional pointer,
// then render what was found.
TEST(JsonTextNode, Definition) {
  const NodeDefinition definition = NodeDefinition::FromNode(JsonTextNode());
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"json.text", "JSON to Text",
                            "Renders a JSON input to text, optionally extracting one field by RFC 6901 JSON Pointer.",
                            "Json", "json"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{Port("in", PortKind::Json, true, 0)}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{Port("result", PortKind::Text, true, 0)}));
  ASSERT_EQ(definition.Parameters.size(), 2u);
  EXPECT_EQ(definition.Parameters[0],
            (ParameterDescriptor{
                .Name = "extractPointer",
                .Label = "Extract (JSON Pointer)",
                .Description = "RFC 6901 pointer into the input, e.g. /data/0/text. Empty = the whole value.",
                .Editor = ParameterEditor::Auto}));
  EXPECT_EQ(definition.Parameters[1],
            (ParameterDescriptor{
                .Name = "render",
                .Default = "unwrap",
                .Label = "Render",
                .Description = "unwrap: strings unquoted, else raw JSON. compact: whitespace-free JSON. pretty: "
                               "indented JSON.",
                .Editor = ParameterEditor::Choice,
                .Choices = std::vector<std::string>{"unwrap", "compact", "pretty"}}));
}

TEST(JsonTextNode, RendersAndExtracts) {
  struct Case {
    const char* name;
    // Left empty, the input port gets no message at all, which the node treats as JSON null:
    // unwrap renders it as empty text and compact as 'null'.
    std::optional<Value> payload;
    ParameterMap parameters;
    std::optional<std::string> text;   // the emitted text, or
    std::optional<std::string> error;  // the failure text
  };
  // The spacing and the 1.50 are deliberate: unwrap has to return both as written, while compact
  // removes the blanks but still keeps the number's own digits.
  const Value nested = Json(R"({"a": {"b": "x", "n": 1.50, "l": [true, null]}})");
  // Plain text that is not JSON passes only through unwrap without a pointer; compact or a pointer
  // makes it an error. Text that happens to be a JSON string loses its outer blanks and quotes.
  // The render name is trimmed and read in any letter case. A pointer failure names the path up to
  // the first step that was not found: '/a/c' gets past 'a' and fails at '/a/c', while '/z/c'
  // already stops at '/z'.
  const Case cases[] = {
      {"plain text unwraps to itself", Value("hello"), {{"render", "unwrap"}}, "hello", {}},
      {"plain text is not JSON for compact", Value("hello"), {{"render", "compact"}}, {}, "input is not valid JSON"},
      {"default render is unwrap", Value("  \"quoted\" "), {}, "quoted", {}},
      {"a JSON string keeps its quotes until unwrapped", Json(R"("s")"), {{"render", "compact"}}, R"("s")", {}},
      {"unwrap of a number as written", Json("1.50"), {}, "1.50", {}},
      {"nothing is null, unwrapped empty", std::nullopt, {}, "", {}},
      {"nothing compact is null", std::nullopt, {{"render", "compact"}}, "null", {}},
      {"pointer then unwrap", nested, {{"extractPointer", "/a/b"}}, "x", {}},
      {"pointer keeps the number text", nested, {{"extractPointer", "/a/n"}, {"render", "unwrap"}}, "1.50", {}},
      {"pointer into an array compact", nested, {{"extractPointer", "/a/l"}, {"render", "compact"}}, "[true,null]",
       {}},
      {"pretty in capitals and blanks", Json(R"({"k":1})"), {{"render", " PRETTY "}}, "{\n  \"k\": 1\n}", {}},
      {"compact of a whole object", nested, {{"render", "Compact"}}, R"({"a":{"b":"x","n":1.50,"l":[true,null]}})",
       {}},
      {"raw JSON text unwraps as written", nested, {}, R"({"a": {"b": "x", "n": 1.50, "l": [true, null]}})", {}},
      {"a map goes through its payload JSON", Value(ValueMap{{"k", Value(std::int32_t{1})}}), {{"render", "compact"}},
       R"({"k":1})", {}},
      {"unknown render", Json("1"), {{"render", "yaml"}}, {}, "render must be one of unwrap, compact, pretty, got 'yaml'"},
      {"render is trimmed in the message", Json("1"), {{"render", " raw "}}, {}, "render must be one of unwrap, compact, pretty, got 'raw'"},
      {"pointer that matches nothing", nested, {{"extractPointer", "/a/c"}}, {},
       "extractPointer '/a/c' did not match the input (failed at '/a/c')"},
      {"pointer that fails early", nested, {{"extractPointer", "/z/c"}}, {},
       "extractPointer '/z/c' did not match the input (failed at '/z')"},
      {"malformed pointer", nested, {{"extractPointer", "a/b"}}, {},
       "extractPointer 'a/b' is not a valid RFC 6901 pointer (must start with '/')"},
      {"pointer on text that is not JSON", Value("{nope"), {{"extractPointer", "/a"}}, {}, "input is not valid JSON"},
      {"a byte-order mark is dropped", Value("\xEF\xBB\xBF{\"a\":2}"), {{"extractPointer", "/a"}}, "2", {}},
  };
  for (const Case& c : cases) {
    NodeExecutionInput input;
    // The message is added only for rows with a payload, so the others run with the port absent
    // rather than with an empty text.
    if (c.payload) input.Inputs.emplace("in", Message{*c.payload, MessageMetadata::Empty()});
    input.Parameters = c.parameters;
    const NodeResult result = JsonTextNode().ExecuteAsync(input, {});
    // A set error text marks the row as an expected failure, which must also leave the outputs
    // empty; all other rows must succeed and emit their text on 'result'.
    if (c.error) {
      EXPECT_EQ(result.Status, NodeStatus::Failed) << c.name;
      EXPECT_EQ(result.Error, c.error) << c.name;
      EXPECT_TRUE(result.Outputs.empty()) << c.name;
    } else {
      EXPECT_EQ(result.Status, NodeStatus::Success) << c.name << ": " << result.Error.value_or("");
      EXPECT_EQ(OnlyText(result, "result"), c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorb
