// The flow source codec: text in the other syntax refused with the conversion hint, parse errors as text,
// position-less flows laid out, and flows rendered back to text or refused without throwing.
#include "app/shell/FlowSourceCodec.h"

#include "core/layout/LayeredLayout.h"
#include "core/layout/NodeSizeProvider.h"
#include "kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorb {
namespace {

// Three nodes in a chain; `ui` is the position block of the first node, or empty.
std::string YamlChain(const std::string& ui) {
  // `ui` is spliced in between the first node's parameters and the second node, so it must bring
  // its own four-space indentation and end in a newline. With an empty `ui` no node has a
  // position.
  return R"(schemaVersion: "0.1"
id: f_chain
nodes:
  - id: a
    typeId: merge.join
    parameters:
      inputCount: "2"
)" + ui + R"(  - id: b
    typeId: merge.join
    parameters:
      inputCount: "2"
  - id: c
    typeId: merge.join
    parameters:
      inputCount: "2"
connections:
  - id: c1
    fromNode: a
    fromPort: out
    toNode: b
    toPort: in1
  - id: c2
    fromNode: b
    fromPort: out
    toNode: c
    toPort: in1
)";
}

// The node has a position, so reading this as JSON needs no layout. It also serves as the wrong
// syntax for a YAML flow.
constexpr const char* kJsonFlow =
    R"({"schemaVersion": "0.1", "id": "f_j", "nodes": [{"id": "a", "typeId": "merge.join", "ui": {"x": 5, "y": 6}}], "connections": []})";

class FlowSourceCodecTest : public ::testing::Test {
protected:
  std::shared_ptr<NodeRegistry> registry_ = testkit::MakeKitRegistry();
  std::shared_ptr<GraphSerializer> serializer_ = std::make_shared<GraphSerializer>();
  // Declared last because members are initialised in declaration order and the codec is built from
  // the two above.
  FlowSourceCodec codec_{serializer_, registry_};
};

TEST_F(FlowSourceCodecTest, TextInTheOtherSyntaxIsRefusedBeforeParsingWithTheConversionHint) {
  struct Case {
    const char* text;
    FlowFormat expected;
    const char* error;
  };
  // The message names the syntax the file is saved in, while `--to` names the syntax of the pasted
  // text: JSON pasted into a YAML flow gives "saved as YAML" and `--to json`.
  const Case cases[] = {
      {kJsonFlow, FlowFormat::Yaml,
       "This flow is saved as YAML. Paste YAML, or convert the file with `quorb convert <file> --to json`."},
      // Broken JSON is still JSON: its parse error is never reported.
      {"  {\"nodes\": [", FlowFormat::Yaml,
       "This flow is saved as YAML. Paste YAML, or convert the file with `quorb convert <file> --to json`."},
      {"schemaVersion: \"0.1\"\nid: f\n", FlowFormat::Json,
       "This flow is saved as JSON. Paste JSON, or convert the file with `quorb convert <file> --to yaml`."},
  };
  for (const Case& c : cases) {
    const FlowParse parse = codec_.TryParse(c.text, c.expected);
    EXPECT_FALSE(parse.Ok);
    EXPECT_FALSE(parse.Document.has_value());
    EXPECT_EQ(parse.Error, c.error) << c.text;
  }
}

TEST_F(FlowSourceCodecTest, AParseErrorComesBackAsItsMessage) {
  // The first element spells out its pair type so that the list's type can be deduced from it.
  // Empty text does not count as the other syntax: it reaches the parser and comes back with a
  // parse error, not the conversion hint.
  for (const auto& [text, format] : {std::pair<std::string, FlowFormat>{"{\"nodes\": [", FlowFormat::Json},
                                     {"nodes: [unclosed", FlowFormat::Yaml},
                                     {"", FlowFormat::Yaml}}) {
    const FlowParse parse = codec_.TryParse(text, format);
    EXPECT_FALSE(parse.Ok);
    ASSERT_TRUE(parse.Error.has_value());
    EXPECT_EQ(parse.Error->rfind("Flow format error: ", 0), 0u) << *parse.Error;
  }
}

TEST_F(FlowSourceCodecTest, AFlowWithoutPositionsIsLaidOutAndOneWithAPositionIsTakenAsItIs) {
  const FlowParse bare = codec_.TryParse(YamlChain(""), FlowFormat::Yaml);
  ASSERT_TRUE(bare.Ok) << bare.Error.value_or("");
  EXPECT_TRUE(bare.LaidOut);
  const GraphModel& graph = *bare.Document->Graph;
  // Computed from the graph that is already laid out, so the comparison relies on the layout
  // giving the same positions when it runs again on its own result.
  const LayoutPositions expected = LayeredLayout::Compute(graph, NodeSizeProvider::For(graph, registry_));
  for (const auto& [id, position] : expected) {
    EXPECT_EQ(graph.FindNode(id)->X, position.X) << id;
    EXPECT_EQ(graph.FindNode(id)->Y, position.Y) << id;
  }
  EXPECT_LT(graph.FindNode("a")->X, graph.FindNode("b")->X);

  const FlowParse placed = codec_.TryParse(YamlChain("    ui:\n      x: 7\n      y: 9\n"), FlowFormat::Yaml);
  ASSERT_TRUE(placed.Ok);
  EXPECT_FALSE(placed.LaidOut);
  EXPECT_EQ(placed.Document->Graph->FindNode("a")->X, 7);
  // One positioned node is enough to switch the layout off: b has no position of its own and stays
  // at 0 instead of being placed to the right of a.
  EXPECT_EQ(placed.Document->Graph->FindNode("b")->X, 0);

  const FlowParse json = codec_.TryParse(kJsonFlow, FlowFormat::Json);
  ASSERT_TRUE(json.Ok);
  EXPECT_FALSE(json.LaidOut);
  EXPECT_EQ(json.Document->Format, FlowFormat::Json);
}

TEST_F(FlowSourceCodecTest, ProjectingRendersTheFlowInItsSyntaxAndRefusesWhatCannotBeWritten) {
  const FlowParse parse = codec_.TryParse(YamlChain(""), FlowFormat::Yaml);
  ASSERT_TRUE(parse.Ok);
  const FlowDocument& document = *parse.Document;
  for (FlowFormat format : {FlowFormat::Yaml, FlowFormat::Json}) {
    const FlowProjection text = codec_.TryProject(document.Metadata, document.Graph, {{"K", "v"}}, format);
    ASSERT_TRUE(text.Ok);
    EXPECT_FALSE(text.Error.has_value());
    const FlowParse back = codec_.TryParse(text.Text, format);
    ASSERT_TRUE(back.Ok) << back.Error.value_or("");
    // The positions that the layout gave the first parse are written into the text, so reading it
    // back finds them and lays nothing out.
    EXPECT_FALSE(back.LaidOut);
    EXPECT_EQ(back.Document->Variables.at("K"), "v");
    // Compared exactly, so a coordinate must survive the trip through text without rounding.
    EXPECT_EQ(back.Document->Graph->FindNode("c")->X, document.Graph->FindNode("c")->X);
  }

  // `document` is const, but its graph is held by pointer, so the node can still be changed. This
  // comes after the round trips because the shared graph can no longer be written once it holds a
  // NaN.
  document.Graph->FindNode("a")->X = std::numeric_limits<double>::quiet_NaN();
  for (FlowFormat format : {FlowFormat::Yaml, FlowFormat::Json}) {
    const FlowProjection refused = codec_.TryProject(document.Metadata, document.Graph, {}, format);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Text.empty());
    // A missing error and an empty one both fail here.
    EXPECT_FALSE(refused.Error.value_or("").empty());
  }
}

}  // namespace
}  // namespace quorb
