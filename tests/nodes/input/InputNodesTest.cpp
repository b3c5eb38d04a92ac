// The value-emitting input nodes: definitions and what they emit.
#include "nodes/input/InputValueNode.h"
#include "nodes/input/ManualInputNode.h"

#include "nodes/InProcessNodeTesting.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using testing::OnlyText;
using testing::Port;
using testing::Activate;

// Checks that the manual and the value input node behave alike: apart from the descriptor they
// have the same definition, and both emit their value parameter as text. Each check runs against
// both nodes, so a change to only one of them shows up here.
TEST(InputNodes, Definitions) {
  const NodeDefinition manual = NodeDefinition::FromNode(ManualInputNode());
  const NodeDefinition value = NodeDefinition::FromNode(InputValueNode());
  EXPECT_EQ(manual.Descriptor,
            (NodeDescriptor{"input.manual", "Manual Input", "Emits a user-provided value.", "Input", "input"}));
  EXPECT_EQ(value.Descriptor, (NodeDescriptor{"input.value", "Value",
                                              "Emits a constant or variable value on its output port.", "Input",
                                              "input"}));
  const std::vector<ParameterDescriptor> parameters{
      {.Name = "value", .Label = "Value", .Editor = ParameterEditor::Multiline},
      {.Name = "label", .Label = "Label", .Editor = ParameterEditor::Auto},
  };
  for (const NodeDefinition* definition : {&manual, &value}) {
    EXPECT_TRUE(definition->Inputs.empty());
    EXPECT_EQ(definition->Outputs, (std::vector<PortDescriptor>{Port("value", PortKind::Text, true, 1)}));
    EXPECT_EQ(definition->Parameters, parameters);
  }
}

TEST(InputNodes, EmitTheValueParameterOrEmptyText) {
  for (const bool manual : {false, true}) {
    // Picks the node type at run time, since Activate takes it as a template argument.
    const auto run = [manual](ParameterMap parameters) {
      return manual ? Activate<ManualInputNode>({}, std::move(parameters)) : Activate<InputValueNode>({}, std::move(parameters));
    };
    // The line break passes through unchanged, and the label has no effect on the output.
    EXPECT_EQ(OnlyText(run({{"value", "hello\nworld"}, {"label", "ignored"}}), "value"), "hello\nworld");
    // Without the parameter the port still emits one message, with empty text, and the run counts
    // as a success.
    EXPECT_EQ(OnlyText(run({}), "value"), "");
    EXPECT_EQ(run({}).Status, NodeStatus::Success);
  }
}

}  // namespace
}  // namespace quorb
