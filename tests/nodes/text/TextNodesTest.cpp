// text.concat and text.format: definitions, text forms of payloads, placeholders, ports and activation.
#include "nodes/text/TextConcatNode.h"
#include "nodes/text/TextFormatNode.h"

#include "nodes/InProcessNodeTesting.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using testing::Json;
using testing::Names;
using testing::OnlyText;
using testing::Port;
using testing::Activate;

// Calls the two text nodes directly in process, with inputs and parameters built by hand, and
// compares their definitions, ports, activation policy and the one text they produce. A port
// without a message is modelled by leaving its key out of the inputs. For the format node,
// ResolveInputs turns the inputCount parameter into ports, ActivationFor derives from those ports
// when the node may run, and ExecuteAsync fills the template. Nodes are created anew for each
// call, so no state passes between checks.
TEST(TextConcatNode, Definition) {
  const NodeDefinition definition = NodeDefinition::FromNode(TextConcatNode());
  EXPECT_EQ(definition.Descriptor, (NodeDescriptor{"text.concat", "Concatenate Text",
                                                   "Joins two text inputs with a separator.", "Text", "text"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{Port("a", PortKind::Text, true, 0),
                                                            Port("b", PortKind::Text, true, 0)}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{Port("result", PortKind::Text, true, 1)}));
  EXPECT_EQ(definition.Parameters,
            (std::vector<ParameterDescriptor>{{.Name = "separator", .Default = "", .Editor = ParameterEditor::Auto}}));
}

// Booleans become True or False whether they come as JSON or as native values. A JSON string loses
// its quotes, a number or object keeps the spelling it was written in, and null or a list gives
// empty text.
TEST(TextConcatNode, JoinsTextFormsWithTheSeparator) {
  struct Case {
    const char* name;
    // For these three fields nullopt means that the input or parameter is left out, not that it is
    // empty.
    std::optional<Value> a;
    std::optional<Value> b;
    std::optional<std::string> separator;
    std::string expected;
  };
  // The separator is written even when one side is missing: "x", "-" and nothing give "x-".
  const Case cases[] = {
      {"missing b", Value("x"), std::nullopt, "-", "x-"},
      {"no separator", Value("x"), Value("y"), std::nullopt, "xy"},
      {"json true", Json("true"), Value("!"), " ", "True !"},
      {"json string and number as written", Json(R"("q")"), Json("1.50"), ",", "q,1.50"},
      {"json null and object", Json("null"), Json(R"({"k": [1, 2]})"), "|", R"(|{"k": [1, 2]})"},
      {"integers and booleans", Value(std::int64_t{-7}), Value(false), "/", "-7/False"},
      {"a list has no text form", Value(ValueList{Value("x")}), Value("b"), "+", "+b"},
  };
  for (const Case& c : cases) {
    NodeExecutionInput input;
    if (c.a) input.Inputs.emplace("a", Message{*c.a, MessageMetadata::Empty()});
    if (c.b) input.Inputs.emplace("b", Message{*c.b, MessageMetadata::Empty()});
    if (c.separator) input.Parameters.emplace("separator", *c.separator);
    EXPECT_EQ(OnlyText(TextConcatNode().ExecuteAsync(input, {}), "result"), c.expected) << c.name;
  }
}

TEST(TextFormatNode, Definition) {
  const NodeDefinition definition = NodeDefinition::FromNode(TextFormatNode());
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"text.format", "Format Text",
                            "Composes text from wired inputs via {inI} placeholders in a template.", "Text", "text"}));
  // Two ports appear here because the definition is resolved with the default inputCount of 2.
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{Port("in1", PortKind::Text, true, 0),
                                                            Port("in2", PortKind::Text, true, 0)}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{Port("result", PortKind::Text, true, 1)}));
  // The order is part of the check, and so is the rule that shows the placeholder parameter only
  // while optionalInputs is "true".
  EXPECT_EQ(definition.Parameters,
            (std::vector<ParameterDescriptor>{
                {.Name = "inputCount", .Default = "2", .Label = "Inputs", .Editor = ParameterEditor::PortList},
                {.Name = "template", .Default = "", .Label = "Template", .Editor = ParameterEditor::Multiline},
                {.Name = "optionalInputs",
                 .Default = "false",
                 .Label = "Optional inputs (tolerate skipped/empty)",
                 .Editor = ParameterEditor::Bool},
                {.Name = "placeholder",
                 .Default = "",
                 .Label = "Placeholder for a skipped input",
                 .Editor = ParameterEditor::Auto,
                 .VisibleWhen = VisibilityRule{"optionalInputs", {"true"}}},
            }));
}

// The count is held between 2 and 64: "1" and "-4" rise to 2, "65" falls to 64. Blanks around the
// number and a plus sign are accepted, and text that is no number gives 2.
TEST(TextFormatNode, InputCountIsClamped) {
  const struct {
    const char* count;
    std::size_t ports;
  } cases[] = {{"1", 2}, {"3", 3}, {" +5 ", 5}, {"64", 64}, {"65", 64}, {"-4", 2}, {"abc", 2}, {"", 2}};
  for (const auto& c : cases) {
    const std::vector<PortDescriptor> ports = TextFormatNode().ResolveInputs({{"inputCount", c.count}});
    // Stops the test on a wrong size, since back() on an empty list is undefined.
    ASSERT_EQ(ports.size(), c.ports) << c.count;
    // Checking the last name is enough to show that numbering starts at 1: three ports must end in
    // in3.
    EXPECT_EQ(ports.back(), Port("in" + std::to_string(c.ports), PortKind::Text, true, 0));
  }
  EXPECT_EQ(TextFormatNode().ResolveInputs({}).size(), 2u);
}

TEST(TextFormatNode, ActivationToleratesMissingInputsOnlyWhenOptional) {
  // The policy names the ports it is given, so with a count of 3 it must list three names.
  const std::vector<PortDescriptor> inputs = TextFormatNode().ResolveInputs({{"inputCount", "3"}});
  const std::vector<std::string> names{"in1", "in2", "in3"};
  EXPECT_EQ(TextFormatNode().ActivationFor(inputs, {{"optionalInputs", " TRUE "}}),
            ActivationPolicy::AllOfOptional(names));
  // Only "true" turns the option on, in any letter case and with blanks around it. Other usual
  // spellings of yes keep the strict policy that waits for all inputs.
  for (const char* flag : {"false", "yes", "1", ""}) {
    EXPECT_EQ(TextFormatNode().ActivationFor(inputs, {{"optionalInputs", flag}}),
              (ActivationPolicy{ActivationKind::AllOf, names, {}, false}))
        << flag;
  }
  EXPECT_EQ(TextFormatNode().ActivationFor(inputs, {}), (ActivationPolicy{ActivationKind::AllOf, names, {}, false}));
}

// A placeholder is replaced only if it has the exact form and its number is an existing port;
// otherwise it stays in the text as written.
TEST(TextFormatNode, FillsPlaceholders) {
  struct Case {
    const char* name;
    std::string templateText;
    ParameterMap extra;
    // When false, in2 is an existing port without a message, which is how a skipped input looks to
    // the node.
    bool withSecond;
    std::string expected;
  };
  // In "{in{in1}" the first "{in" has no number after it and is copied, then {in1} becomes "a",
  // giving "{ina". {in3} stays as text with two ports, but with inputCount 3 it names a port that
  // has no message and becomes empty. The placeholder text counts only together with
  // optionalInputs: "a+-" with it, "a+" without.
  const Case cases[] = {
      {"numbers out of range stay", "{in1}/{in2}/{in3}/{in0}", {}, true, "a/b/{in3}/{in0}"},
      {"letter case and blanks stay", "{IN1} { in1 } {in1 } {in}", {}, true, "{IN1} { in1 } {in1 } {in}"},
      {"leading zeros read the port", "{in01}{in002}", {}, true, "ab"},
      {"beyond 32 bits stays", "{in99999999999}", {}, true, "{in99999999999}"},
      {"one pass only", "{in2}{in1}", {}, true, "b{in2}"},
      {"unclosed then real", "{in{in1}", {}, true, "{ina"},
      {"optional fills a skipped input", "{in1}+{in2}", {{"optionalInputs", "TRUE"}, {"placeholder", "-"}}, false,
       "a+-"},
      {"without optional a missing input is empty", "{in1}+{in2}", {{"placeholder", "-"}}, false, "a+"},
      {"more ports", "{in3}{in1}", {{"inputCount", "3"}}, true, "a"},
      {"no template", "", {}, true, ""},
  };
  for (const Case& c : cases) {
    NodeExecutionInput input;
    // Input 1 carries a placeholder of its own so that a second pass over replaced text would show.
    input.Inputs.emplace("in1", Message{Value(c.name == std::string("one pass only") ? "{in2}" : "a"),
                                        MessageMetadata::Empty()});
    if (c.withSecond) input.Inputs.emplace("in2", Message{Value("b"), MessageMetadata::Empty()});
    // Replaces the whole map, so the template has to be added afterwards.
    input.Parameters = c.extra;
    input.Parameters.emplace("template", c.templateText);
    EXPECT_EQ(OnlyText(TextFormatNode().ExecuteAsync(input, {}), "result"), c.expected) << c.name;
  }
}

// Wired JSON goes through the same text forms as in text.concat: true becomes True and the string
// loses its quotes.
TEST(TextFormatNode, InsertsTextFormsOfJson) {
  const NodeResult result = Activate<TextFormatNode>({{"in1", Json("true")}, {"in2", Json(R"("s")")}},
                                                {{"template", "{in1} {in2}"}});
  EXPECT_EQ(OnlyText(result, "result"), "True s");
}

}  // namespace
}  // namespace quorb
