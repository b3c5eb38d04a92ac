// flow.split: definition, output ports from the mappings, selections, conversions and the failure texts.
#include "nodes/control/SplitNode.h"

#include "nodes/InProcessNodeTesting.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using testing::Json;
using testing::OnlyPayload;
using testing::Port;
using testing::Activate;

// Checks a node that reads lines of the form name:Type = path from its mappings parameter and
// sends the value found at each path to an output of that name. The tests follow this text through
// its two uses: ResolveOutputs turns it into ports without any input, and execution selects values
// from the input and converts them to the port's type. The two treat bad lines differently: port
// resolution skips them, while execution fails with a text that starts with "Split: " and sends
// nothing.
TEST(SplitNode, Definition) {
  const NodeDefinition definition = NodeDefinition::FromNode(SplitNode());
  EXPECT_EQ(definition.Descriptor, (NodeDescriptor{"flow.split", "Split",
                                                   "Extracts configured JSONPath values to individual typed outputs.",
                                                   "Logic", "split"}));
  EXPECT_EQ(definition.Inputs, std::vector<PortDescriptor>{Port("in", PortKind::Json, true, 0)});
  EXPECT_EQ(definition.Outputs, std::vector<PortDescriptor>{Port("value", PortKind::Json, true, 1)});
  EXPECT_EQ(definition.Parameters,
            (std::vector<ParameterDescriptor>{
                {.Name = "rule", .Default = "by-json-array", .Editor = ParameterEditor::Auto, .Hidden = true},
                {.Name = "mappings",
                 .Default = "value:Json = $",
                 .Label = "Outputs",
                 .Description = "Name, JSONPath and type for each output (for example $.user.name).",
                 .Editor = ParameterEditor::JsonPathList},
            }));
}

TEST(SplitNode, OutputsFollowTheMappingsFirstNameWinning) {
  // Three lines yield no port here: "bad line" has no equals sign, the second name is a duplicate,
  // and "=$" has no name. Text stays the type of name because its first line wins. A line without
  // a type, such as tags, becomes Json, and spaces and the carriage return around a line are
  // dropped.
  const std::vector<PortDescriptor> outputs = SplitNode().ResolveOutputs(
      {{"mappings", "name:Text = $.user.name\r\n\n  tags = $.tags  \nbad line\nname:Json = $.x\nraw:Binary=$.b\n=$"}});
  EXPECT_EQ(outputs, (std::vector<PortDescriptor>{Port("name", PortKind::Text, true, 1),
                                                  Port("tags", PortKind::Json, true, 1),
                                                  Port("raw", PortKind::Binary, true, 1)}));
  // Without a mappings parameter there are no ports: ResolveOutputs does not fall back to the
  // default "value:Json = $" of the definition.
  EXPECT_TRUE(SplitNode().ResolveOutputs({}).empty());
}

TEST(SplitNode, SendsSelectedValuesConverted) {
  // The number is written 1.50 so that the Text output can show that the digits of the source are
  // kept, not reformatted to 1.5. The string AQID is base64 for the bytes 1, 2, 3.
  const Value user = Json(R"({"user": {"name": "Ada", "tags": ["x", 2]}, "n": 1.50, "z": null, "b": "AQID"})");
  const NodeResult result = Activate<SplitNode>(
      {{"in", user}},
      {{"mappings", "name:Text = $.user.name\ntags = $.user.tags\nn:Text = $.n\nz:Text = $.z\nzj = $.z\n"
                    "b:Binary = $.b\np:Path = $['user'].tags[1]\nall = $"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(result.Outputs.size(), 8u);
  EXPECT_EQ(OnlyPayload(result, "name"), Value("Ada"));
  EXPECT_EQ(OnlyPayload(result, "tags"), Json(R"(["x", 2])"));
  EXPECT_EQ(OnlyPayload(result, "n"), Value("1.50"));
  // The same null differs by port type: as Text it becomes the empty string, as Json it stays
  // null.
  EXPECT_EQ(OnlyPayload(result, "z"), Value(""));
  EXPECT_EQ(OnlyPayload(result, "zj"), Json("null"));
  EXPECT_EQ(OnlyPayload(result, "b"), Value(Bytes{1, 2, 3}));
  // Path takes a number by its JSON text, just as Text does, so the element 2 arrives as "2".
  EXPECT_EQ(OnlyPayload(result, "p"), Value("2"));
  EXPECT_EQ(OnlyPayload(result, "all"), user);
  // The outputs carry empty metadata. Reading front() is fine here because OnlyPayload has already
  // looked at these eight ports.
  for (const auto& [port, messages] : result.Outputs) {
    EXPECT_TRUE(messages.front().Metadata.SameAs(MessageMetadata::Empty())) << port;
  }
}

TEST(SplitNode, ReadsEveryKindOfInput) {
  struct Case {
    const char* name;
    std::optional<Value> payload;
    ParameterMap parameters;
    Value expected;  // on output `v`
  };
  // Text input is parsed as JSON before any path is applied, so $.a works on a string payload.
  // Maps, lists and numbers are first turned into JSON, which lets $[1] pick the 3 from a list.
  // With no message at all the root is null, and the node still succeeds.
  const Case cases[] = {
      {"text is parsed", Value(R"({"a": 5})"), {{"mappings", "v:Text = $.a"}}, Value("5")},
      {"no message is null as text", std::nullopt, {{"mappings", "v:Text = $"}}, Value("")},
      {"no message is null as JSON", std::nullopt, {{"mappings", "v = $"}}, Json("null")},
      {"a map through its payload JSON", Value(ValueMap{{"k", Value("w")}}), {{"mappings", "v:Text = $.k"}}, Value("w")},
      {"a list through its payload JSON", Value(ValueList{Value(true), Value(std::int32_t{3})}),
       {{"mappings", "v:Text = $[1]"}}, Value("3")},
      {"an integer", Value(std::int64_t{12}), {{"mappings", "v:Text = $"}}, Value("12")},
  };
  for (const Case& c : cases) {
    NodeExecutionInput input;
    // A case without a payload leaves the port out of the map altogether, which is not the same as
    // sending an empty text; that one fails to parse.
    if (c.payload) input.Inputs.emplace("in", Message{*c.payload, MessageMetadata::Empty()});
    input.Parameters = c.parameters;
    const NodeResult result = SplitNode().ExecuteAsync(input, {});
    EXPECT_EQ(result.Status, NodeStatus::Success) << c.name << ": " << result.Error.value_or("");
    EXPECT_EQ(OnlyPayload(result, "v"), c.expected) << c.name;
  }
}

TEST(SplitNode, FailureTexts) {
  const Value doc = Json(R"({"a": {"b": 1}, "s": "not base64!", "n": 3})");
  struct Case {
    const char* name;
    Value payload;
    std::string mappings;
    std::string error;
  };
  const Case cases[] = {
      {"path that matches nothing", doc, "v = $.a.c", "Split: JSONPath '$.a.c' for output 'v' did not match property 'c'."},
      {"path without a dollar", doc, "v = a.b", "Split: JSONPath 'a.b' for output 'v' is invalid (it must start with '$')."},
      {"recursive descent", doc, "v = $..a", "Split: JSONPath '$..a' for output 'v' is invalid at character 2."},
      {"negative index", doc, "v = $.a[-1]", "Split: JSONPath '$.a[-1]' for output 'v' has an invalid array index selector."},
      {"unterminated bracket", doc, "v = $.a[", "Split: JSONPath '$.a[' for output 'v' has an unterminated bracket selector."},
      {"unclosed quote", doc, "v = $.a['x", "Split: JSONPath '$.a['x' for output 'v' has an invalid quoted property selector."},
      {"index into an object", doc, "v = $.a[0]", "Split: JSONPath '$.a[0]' for output 'v' did not match array index 0."},
      {"binary from a number", doc, "v:Binary = $.n", "Split: output 'v' must contain a base64 JSON string for Binary."},
      {"binary from bad base64", doc, "v:Binary = $.s", "Split: output 'v' must contain a base64 JSON string for Binary."},
      {"invalid mapping keeps the count over blank lines", doc, "a = $\n\n   \nb = $\nc:Nope = $",
       "Split: invalid output mapping on line 3: 'c:Nope = $'."},
      {"a mapping without a path", doc, "v =", "Split: invalid output mapping on line 1: 'v ='."},
      {"duplicate name", doc, "v = $.a\nv:Text = $.n", "Split: duplicate output name 'v'."},
      {"the first failing line ends it", doc, "v = $.x\nv = $.y", "Split: JSONPath '$.x' for output 'v' did not match property 'x'."},
  };
  for (const Case& c : cases) {
    const NodeResult result = Activate<SplitNode>({{"in", c.payload}}, {{"mappings", c.mappings}});
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.name;
    EXPECT_EQ(result.Error, c.error) << c.name;
    // This holds even where an earlier line was good, as with the duplicate name, whose first
    // mapping does match: outputs are sent for the whole list or not at all.
    EXPECT_TRUE(result.Outputs.empty()) << c.name;
  }
}

TEST(SplitNode, InputThatIsNotJsonNamesTheParserError) {
  // The empty text is an error, unlike a missing message, and a leading byte-order mark is refused
  // rather than skipped.
  for (const char* text : {"{nope", "", "[1,]", "\xEF\xBB\xBF{}"}) {
    const NodeResult result = Activate<SplitNode>({{"in", Value(text)}}, {{"mappings", "v = $"}});
    EXPECT_EQ(result.Status, NodeStatus::Failed) << text;
    ASSERT_TRUE(result.Error.has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The parser's own wording after the prefix is left open except for its position.
    EXPECT_EQ(result.Error->rfind("Split: input is not valid JSON: ", 0), 0u) << *result.Error;
    EXPECT_NE(result.Error->find("line 1, column"), std::string::npos) << *result.Error;
  }
}

}  // namespace
}  // namespace quorb
