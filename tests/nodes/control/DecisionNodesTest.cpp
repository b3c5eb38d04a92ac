// control.if, control.gate, logic.assert and logic.coalesce: definitions, routing, failures and fallbacks.
#include "nodes/control/AssertNode.h"
#include "nodes/control/CoalesceNode.h"
#include "nodes/control/GateNode.h"
#include "nodes/control/IfNode.h"

#include "nodes/InProcessNodeTesting.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using testing::Json;
using testing::Names;
using testing::OnlyPayload;
using testing::Payloads;
using testing::Port;
using testing::Activate;

// Checks four nodes that decide where a message goes or whether the run goes on. Their definitions
// are compared whole with expected descriptors, ports and parameters, and then each node is run on
// small inputs and its status, error and outputs are examined. If, gate and assert share the same
// condition parameters and operator names, so those are built once here and reused. Coalesce has
// no condition and is tested on its port count, its activation and its choice of input.
const std::vector<std::string> kOperators{"isEmpty", "isNotEmpty", "equals", "notEquals", "contains"};

// Expected parameters common to if, gate and assert. The lists are compared as vectors, so order
// counts, and assert must put its own parameters after these. compareTo is shown just for the
// three operators that use it, as the two emptiness checks ignore it.
std::vector<ParameterDescriptor> ConditionParameters() {
  return {
      {.Name = "operator",
       .Default = "isNotEmpty",
       .Label = "Condition",
       .Editor = ParameterEditor::Choice,
       .Choices = kOperators},
      {.Name = "compareTo",
       .Default = "",
       .Label = "Compare to",
       .Editor = ParameterEditor::Auto,
       .VisibleWhen = VisibilityRule{"operator", {"equals", "notEquals", "contains"}}},
  };
}

TEST(DecisionNodes, Definitions) {
  const PortDescriptor in = Port("in", PortKind::Json, true, 0);
  const std::vector<PortDescriptor> routes{Port("true", PortKind::Json, true, 0), Port("false", PortKind::Json, true, 0)};

  const NodeDefinition ifNode = NodeDefinition::FromNode(IfNode());
  EXPECT_EQ(ifNode.Descriptor, (NodeDescriptor{"control.if", "If",
                                               "Routes the input to one of two outputs by a condition.", "Logic", "if"}));
  EXPECT_EQ(ifNode.Inputs, std::vector<PortDescriptor>{in});
  EXPECT_EQ(ifNode.Outputs, routes);
  EXPECT_EQ(ifNode.Parameters, ConditionParameters());
  // The names match the two output ports and their order. Assert, which ends the run instead of
  // choosing a branch, returns an empty list below.
  EXPECT_EQ(IfNode().RoutingOutputs(), (std::vector<std::string>{"true", "false"}));

  const NodeDefinition gate = NodeDefinition::FromNode(GateNode());
  EXPECT_EQ(gate.Descriptor,
            (NodeDescriptor{"control.gate", "Gate",
                            "Routes a payload to one of two outputs by a condition on a separate predicate input.",
                            "Logic", "gate"}));
  EXPECT_EQ(gate.Inputs, (std::vector<PortDescriptor>{in, Port("predicate", PortKind::Json, true, 0)}));
  EXPECT_EQ(gate.Outputs, routes);
  EXPECT_EQ(gate.Parameters, ConditionParameters());
  EXPECT_EQ(GateNode().RoutingOutputs(), (std::vector<std::string>{"true", "false"}));

  const NodeDefinition assert = NodeDefinition::FromNode(AssertNode());
  EXPECT_EQ(assert.Descriptor, (NodeDescriptor{"logic.assert", "Assert",
                                               "Fails the run when a condition on the input holds (or does not).",
                                               "Logic", "if"}));
  EXPECT_EQ(assert.Inputs, std::vector<PortDescriptor>{in});
  EXPECT_EQ(assert.Outputs, std::vector<PortDescriptor>{Port("out", PortKind::Json, true, 0)});
  // Starts from the shared condition parameters. The order of the two additions is part of what is
  // checked.
  std::vector<ParameterDescriptor> assertParameters = ConditionParameters();
  assertParameters.push_back({.Name = "sense",
                              .Default = "failWhen",
                              .Label = "Sense",
                              .Editor = ParameterEditor::Choice,
                              .Choices = std::vector<std::string>{"failWhen", "requireThat"}});
  assertParameters.push_back({.Name = "message",
                              .Default = "",
                              .Label = "Failure message",
                              .Description = "Used as the run-failure reason. {value} is replaced with the input.",
                              .Editor = ParameterEditor::Multiline});
  EXPECT_EQ(assert.Parameters, assertParameters);
  EXPECT_TRUE(AssertNode().RoutingOutputs().empty());

  const NodeDefinition coalesce = NodeDefinition::FromNode(CoalesceNode());
  // The three escaped bytes are an em dash in UTF-8. The blank after them ends the last escape,
  // which would otherwise take in any hex digit that followed.
  EXPECT_EQ(coalesce.Descriptor,
            (NodeDescriptor{"logic.coalesce", "Coalesce",
                            "Forwards the first arriving input (lowest-index non-empty) \xE2\x80\x94 primary-or-fallback "
                            "for mutually-exclusive branches.",
                            "Logic", "merge"}));
  EXPECT_EQ(coalesce.Inputs, (std::vector<PortDescriptor>{Port("in1", PortKind::Json, false, 0),
                                                          Port("in2", PortKind::Json, false, 0)}));
  EXPECT_EQ(coalesce.Outputs, std::vector<PortDescriptor>{Port("out", PortKind::Json, true, 0)});
  // The default is the text "2", which corresponds to the two ports in1 and in2 expected above.
  EXPECT_EQ(coalesce.Parameters, (std::vector<ParameterDescriptor>{{.Name = "inputCount",
                                                                    .Default = "2",
                                                                    .Label = "Inputs",
                                                                    .Editor = ParameterEditor::PortList}}));
}

// The port that carried the one message, checking the other route is an empty list.
std::string RoutedTo(const NodeResult& result, const Value& payload) {
  EXPECT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // Both routes must be present as keys, including the one that received nothing.
  EXPECT_EQ(result.Outputs.size(), 2u);
  for (const char* port : {"true", "false"}) {
    const auto found = result.Outputs.find(port);
    if (found == result.Outputs.end()) continue;
    // The route taken is the first, with "true" looked at before "false", that holds exactly one
    // message. That message must carry the input payload unchanged and empty metadata.
    if (found->second.size() == 1) {
      EXPECT_EQ(found->second.front().Payload, payload);
      EXPECT_TRUE(found->second.front().Metadata.SameAs(MessageMetadata::Empty()));
      return port;
    }
  }
  // Matches no expected route, so the caller's comparison fails when neither port holds exactly
  // one message.
  return "none";
}

TEST(IfNode, RoutesTheInputByItsCondition) {
  struct Case {
    Value payload;
    ParameterMap parameters;
    const char* route;
  };
  // Conditions work on the text form of the payload. JSON true reads as "True", so it equals
  // "True" but not "true". A JSON string reads without its quotes, JSON null reads as empty and {}
  // reads as "{}". Where compareTo is left out it counts as "", which is why the empty text
  // satisfies equals.
  const Case cases[] = {
      {Value("x"), {{"operator", "isNotEmpty"}}, "true"},
      {Value("   "), {{"operator", "isNotEmpty"}}, "false"},
      {Value("   "), {{"operator", "isEmpty"}}, "true"},
      {Value(""), {{"operator", "equals"}}, "true"},
      {Json("true"), {{"operator", "equals"}, {"compareTo", "true"}}, "false"},
      {Json("true"), {{"operator", "equals"}, {"compareTo", "True"}}, "true"},
      {Json(R"("abc")"), {{"operator", "contains"}, {"compareTo", "b"}}, "true"},
      {Json("null"), {{"operator", "isEmpty"}}, "true"},
      {Json("{}"), {{"operator", "notEquals"}, {"compareTo", "{}"}}, "false"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoutedTo(Activate<IfNode>({{"in", c.payload}}, c.parameters), c.payload), c.route);
  }
  // Without a message the value is absent: never equal, so notEquals holds.
  EXPECT_EQ(RoutedTo(Activate<IfNode>({}, {{"operator", "notEquals"}}), Value()), "true");
  // The same absent value fails equals even against "". In both cases one message is still routed,
  // with an empty Value() as its payload.
  EXPECT_EQ(RoutedTo(Activate<IfNode>({}, {{"operator", "equals"}}), Value()), "false");
}

TEST(DecisionNodes, UnknownOperatorFails) {
  // A wrong case, an empty name and a plausible but unsupported name all have to be refused, with
  // no fallback to the default operator.
  for (const char* op : {"IsEmpty", "", "greaterThan"}) {
    const std::string expected = "unknown operator '" + std::string(op) + "'.";
    const ParameterMap parameters{{"operator", op}};
    // The three nodes must give the same wording. Gate receives both inputs here, because
    // otherwise its check for connected inputs would answer first.
    for (const NodeResult& result :
         {Activate<IfNode>({{"in", Value("x")}}, parameters), Activate<GateNode>({{"in", Value("x")}, {"predicate", Value("p")}}, parameters),
          Activate<AssertNode>({{"in", Value("x")}}, parameters)}) {
      EXPECT_EQ(result.Status, NodeStatus::Failed);
      EXPECT_EQ(result.Error, expected);
      // A failed node emits nothing, not even an empty list per route.
      EXPECT_TRUE(result.Outputs.empty());
    }
  }
  // A missing operator parameter reads as the empty name.
  EXPECT_EQ(Activate<IfNode>({{"in", Value("x")}}).Error, "unknown operator ''.");
}

TEST(GateNode, RoutesInByTheConditionOnPredicate) {
  // The payload differs from both predicates used below, so RoutedTo would notice if gate
  // forwarded the predicate instead of the input.
  const Value payload = Json(R"({"order": 7})");
  EXPECT_EQ(RoutedTo(Activate<GateNode>({{"in", payload}, {"predicate", Value("yes")}}, {{"operator", "isNotEmpty"}}),
                     payload),
            "true");
  // JSON false has the text form "False", which does not equal "True", so the payload takes the
  // false route.
  EXPECT_EQ(RoutedTo(Activate<GateNode>({{"in", payload}, {"predicate", Json("false")}},
                                   {{"operator", "equals"}, {"compareTo", "True"}}),
                     payload),
            "false");
}

TEST(GateNode, RequiresBothInputsBeforeAnythingElse) {
  const char* const expected = "control.gate requires both 'in' and 'predicate' to be connected.";
  // The first case also has an unknown operator. Getting the connection error there shows that the
  // inputs are checked before the operator is looked up. The other two lack 'in' and then both
  // inputs.
  for (const NodeResult& result : {Activate<GateNode>({{"in", Value("x")}}, {{"operator", "bogus"}}),
                                   Activate<GateNode>({{"predicate", Value("x")}}, {{"operator", "isEmpty"}}),
                                   Activate<GateNode>({}, {{"operator", "isEmpty"}})}) {
    EXPECT_EQ(result.Status, NodeStatus::Failed);
    EXPECT_EQ(result.Error, expected);
    EXPECT_TRUE(result.Outputs.empty());
  }
}

TEST(AssertNode, PassesOrFailsWithItsMessage) {
  struct Case {
    const char* name;
    // None means that no message arrives on 'in', which is different from a message with empty
    // text.
    std::optional<Value> payload;
    ParameterMap parameters;
    std::optional<std::string> error;  // none: passes the payload on `out`
  };
  // failWhen fails if the condition holds, requireThat if it does not. With the default failWhen,
  // 42 is not empty, so the custom message becomes "bad value: 42". Each {value} is replaced,
  // case-sensitively, and an absent message gives "". A blank custom message falls back to the
  // default text, which names the sense, the operator and, for equals, the quoted compareTo.
  const Case cases[] = {
      {"requireThat isNotEmpty on empty input", Value(""), {{"sense", "requireThat"}, {"operator", "isNotEmpty"}},
       "assertion failed: requireThat isNotEmpty"},
      {"requireThat isNotEmpty with no message", std::nullopt, {{"sense", "requireThat"}, {"operator", "isNotEmpty"}},
       "assertion failed: requireThat isNotEmpty"},
      {"requireThat equals names compareTo", Value("y"),
       {{"sense", "requireThat"}, {"operator", "equals"}, {"compareTo", "x"}}, "assertion failed: requireThat equals 'x'"},
      {"custom message with the value", Json("42"),
       {{"operator", "isNotEmpty"}, {"message", "bad value: {value}"}}, "bad value: 42"},
      {"every {value} is replaced", Value("v"), {{"operator", "contains"}, {"message", "{value}/{value}/{VALUE}"}},
       "v/v/{VALUE}"},
      {"a blank message uses the default", Value("v"), {{"operator", "isNotEmpty"}, {"message", "  \n"}},
       "assertion failed: failWhen isNotEmpty"},
      {"{value} of no message is empty", std::nullopt, {{"operator", "isEmpty"}, {"message", "got [{value}]"}},
       "got []"},
      {"default sense is failWhen", Value("boom"), {{"operator", "equals"}, {"compareTo", "boom"}},
       "assertion failed: failWhen equals 'boom'"},
      {"failWhen that does not hold passes", Value("fine"), {{"operator", "equals"}, {"compareTo", "boom"}}, {}},
      {"requireThat that holds passes", Json(R"({"ok":true})"), {{"sense", "requireThat"}, {"operator", "isNotEmpty"}},
       {}},
      {"sense is checked before the operator", Value("x"), {{"sense", "RequireThat"}, {"operator", "bogus"}},
       "sense must be failWhen or requireThat, got 'RequireThat'."},
      {"empty sense", Value("x"), {{"sense", ""}, {"operator", "isEmpty"}}, "sense must be failWhen or requireThat, got ''."},
  };
  for (const Case& c : cases) {
    NodeExecutionInput input;
    // The map entry is left out when there is no payload. Adding an empty Value() would instead
    // test a message that did arrive.
    if (c.payload) input.Inputs.emplace("in", Message{*c.payload, MessageMetadata::Empty()});
    input.Parameters = c.parameters;
    const NodeResult result = AssertNode().ExecuteAsync(input, {});
    if (c.error) {
      EXPECT_EQ(result.Status, NodeStatus::Failed) << c.name;
      EXPECT_EQ(result.Error, c.error) << c.name;
      EXPECT_TRUE(result.Outputs.empty()) << c.name;
    } else {
      EXPECT_EQ(result.Status, NodeStatus::Success) << c.name << ": " << result.Error.value_or("");
      // When the assertion passes, the input goes on unchanged as the single message on 'out'.
      EXPECT_EQ(OnlyPayload(result, "out"), c.payload) << c.name;
    }
  }
}

TEST(CoalesceNode, PortsAndActivation) {
  const struct {
    const char* count;
    std::size_t ports;
  } cases[] = {{"1", 2}, {"4", 4}, {"70", 64}, {"x", 2}};
  // The count is held between 2 and 64: 1 is raised to 2 and 70 is cut to 64. Text that is not a
  // number gives the default of 2.
  for (const auto& c : cases) {
    EXPECT_EQ(CoalesceNode().ResolveInputs({{"inputCount", c.count}}).size(), c.ports) << c.count;
  }
  const std::vector<PortDescriptor> inputs = CoalesceNode().ResolveInputs({{"inputCount", "3"}});
  // Any one of the resolved ports is enough to start the node, so the policy must name all three.
  // It is built from the ports passed in, not from a fixed pair.
  EXPECT_EQ(CoalesceNode().ActivationFor(inputs, {}),
            (ActivationPolicy{ActivationKind::AnyOf, {"in1", "in2", "in3"}, {}, false}));
}

TEST(CoalesceNode, ForwardsTheFirstNonEmptyInput) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Value>> inputs;
    std::optional<Value> expected;  // none: no output at all
  };
  // The first non-empty input in port order wins. If all that arrived are blank, the first of them
  // is forwarded as it is: "\t" and " " give "\t". Empty here means blank text or an absent
  // payload. JSON null and the JSON empty string count as values, unlike in the condition
  // operators, where JSON null satisfies isEmpty.
  const Case cases[] = {
      {"blank first, text second", {{"in1", Value("  ")}, {"in2", Value("b")}}, Value("b")},
      {"only a blank first", {{"in1", Value(" ")}}, Value(" ")},
      {"first of two blanks", {{"in1", Value("\t")}, {"in2", Value(" ")}}, Value("\t")},
      {"an absent payload is empty", {{"in1", Value()}, {"in2", Value("z")}}, Value("z")},
      {"JSON null is a value", {{"in1", Json("null")}, {"in2", Value("z")}}, Json("null")},
      {"JSON empty string is a value", {{"in1", Json(R"("")")}, {"in2", Value("z")}}, Json(R"("")")},
      {"lowest index wins", {{"in1", Value("a")}, {"in2", Value("b")}}, Value("a")},
      {"only the second", {{"in2", Value("b")}}, Value("b")},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    NodeExecutionInput input;
    // Each message is stored under its port name, so a case can leave out in1 and fill only in2.
    for (const auto& [port, payload] : c.inputs) input.Inputs.emplace(port, Message{payload, MessageMetadata::Empty()});
    const NodeResult result = CoalesceNode().ExecuteAsync(input, {});
    EXPECT_EQ(result.Status, NodeStatus::Success) << c.name;
    if (c.expected) {
      EXPECT_EQ(OnlyPayload(result, "out"), c.expected) << c.name;
    } else {
      // With no input at all the node still succeeds, and the whole result is compared, so an
      // output port with an empty list would be noticed.
      EXPECT_EQ(result, NodeResult::Empty()) << c.name;
    }
  }
  // A port beyond the count is not read.
  const NodeResult beyond = Activate<CoalesceNode>({{"in1", Value("")}, {"in3", Value("c")}});
  // No inputCount is given, so just in1 and in2 are considered. The blank in in1 is forwarded
  // although in3 holds "c".
  EXPECT_EQ(OnlyPayload(beyond, "out"), Value(""));
}

}  // namespace
}  // namespace quorb
