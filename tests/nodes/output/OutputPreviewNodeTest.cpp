// The preview sink: its definition and that it completes with nothing, whatever it is given.
#include "nodes/output/OutputPreviewNode.h"

#include "nodes/InProcessNodeTesting.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using testing::Json;
using testing::Activate;

// Looks at the node from two sides: the definition it declares, and what an activation returns.
// The definition must show one text input and no outputs or parameters. Activation goes through
// the shared testing helper and must give the empty result for text, for JSON and for a
// default-constructed value.
TEST(OutputPreviewNode, Definition) {
  const NodeDefinition definition = NodeDefinition::FromNode(OutputPreviewNode());
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"output.preview", "Preview", "Displays a value at the end of a flow.", "Output", "output"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{testing::Port("value", PortKind::Text, true, 0)}));
  EXPECT_TRUE(definition.Outputs.empty());
  EXPECT_TRUE(definition.Parameters.empty());
}

TEST(OutputPreviewNode, SucceedsWithNoOutputsWhateverItsInput) {
  for (const Value& payload : {Value("text"), Json(R"({"a":[1,2]})"), Value()}) {
    const NodeResult result = Activate<OutputPreviewNode>({{"value", payload}});
    EXPECT_EQ(result, NodeResult::Empty());
  }
  // Here the port has no entry at all, which is a different case from the default Value in the
  // loop.
  EXPECT_EQ(Activate<OutputPreviewNode>({}), NodeResult::Empty());
}

}  // namespace
}  // namespace quorb
