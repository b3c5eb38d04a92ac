// The node types the engine recognises: definitions, dynamic ports, activation, merge modes and bodies.
#include "core/builtins/DelayNode.h"
#include "core/builtins/FlowInputNode.h"
#include "core/builtins/FlowResultNode.h"
#include "core/builtins/LooperNode.h"
#include "core/builtins/MergeNode.h"

#include "core/abstractions/IDynamicOutputs.h"
#include "core/abstractions/IDynamicPorts.h"
#include "core/abstractions/IFlowEntry.h"
#include "core/abstractions/IFlowResult.h"
#include "core/abstractions/NodeDefinition.h"
#include "core/abstractions/Value.h"
#include "core/common/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb {
namespace {

// Checks five node types by calling them directly: their descriptors, resolved ports, activation
// policies and executed results are compared as whole values, so a change in one field fails a
// test. A node is configured by a map of text parameters. The same map goes to port resolution,
// activation and execution, which therefore have to agree on port names and their order. The small
// helpers build expected JSON ports, wrap payloads as arrived messages and unwrap a single output.
// Each test creates its own nodes, so the tests can run in any order.
PortDescriptor Json(std::string name, bool required, std::int32_t minBurst, bool backEdge = false) {
  return PortDescriptor{.Name = std::move(name),
                        .Kind = PortKind::Json,
                        .Required = required,
                        .MaxBurst = 1,
                        .AcceptsBackEdge = backEdge,
                        .MinBurst = minBurst};
}

// Reduces ports to their names in order, so a comparison still catches a wrong order or a
// duplicate but ignores kind, burst limits and the required flag.
std::vector<std::string> Names(const std::vector<PortDescriptor>& ports) {
  std::vector<std::string> names;
  for (const PortDescriptor& port : ports) names.push_back(port.Name);
  return names;
}

// A port left out of the list is simply absent from the node's inputs; this is how the tests below
// express a branch that delivered nothing.
NodeExecutionInput Arrived(ParameterMap parameters, std::vector<std::pair<std::string, Value>> inputs) {
  NodeExecutionInput input;
  input.Parameters = std::move(parameters);
  for (auto& [port, payload] : inputs) input.Inputs.emplace(port, Message{payload, MessageMetadata::Empty()});
  return input;
}

// Returns a reference into the result, so the caller has to keep that result in a named variable
// while using it. The expectations do not stop the test; if the port or its first message is
// missing, `at` throws, which also fails the test.
const Value& OnlyPayload(const NodeResult& result, const std::string& port) {
  EXPECT_EQ(result.Status, NodeStatus::Success);
  EXPECT_EQ(result.Outputs.size(), 1u);
  EXPECT_EQ(result.Outputs.at(port).size(), 1u);
  return result.Outputs.at(port).at(0).Payload;
}

TEST(BuiltinNodes, DescribeThemselves) {
  const NodeDescriptor expected[] = {
      {"flow.input", "Flow Input", "Declares named, typed flow variables; seeded by the invocation.", "Input", "input"},
      {"flow.result", "Flow Result", "Aggregates the flow's single official result.", "Output", "output"},
      {"merge.join", "Merge", "Joins branches: blocking ordered list, non-blocking forward, or gather scattered parts.",
       "Logic", "merge"},
      {"control.loop", "Loop", "Repeats the body N times (bounded loop).", "Logic", "loop"},
      {"delay", "Delay", "Holds a message for a duration, then passes it on.", "Triggers", "delay"},
  };
  // The rows are matched by index, so a new row has to go at the end or the indexes have to move
  // with it.
  EXPECT_EQ(FlowInputNode().Descriptor(), expected[0]);
  EXPECT_EQ(FlowResultNode().Descriptor(), expected[1]);
  EXPECT_EQ(MergeNode().Descriptor(), expected[2]);
  EXPECT_EQ(LooperNode().Descriptor(), expected[3]);
  EXPECT_EQ(DelayNode().Descriptor(), expected[4]);

  // Seen as the registry sees them: through INode.
  FlowInputNode inputNode;
  FlowResultNode resultNode;
  MergeNode mergeNode;
  const INode* input = &inputNode;
  const INode* result = &resultNode;
  const INode* merge = &mergeNode;
  // From an INode pointer these are cross-casts answered at run time. A node has a role only if
  // its class also derives from that interface, and no other registration is involved.
  EXPECT_NE(dynamic_cast<const IFlowEntry*>(input), nullptr);
  EXPECT_NE(dynamic_cast<const IDynamicOutputs*>(input), nullptr);
  // The negative checks matter too: the input node varies only its outputs and the merge node only
  // its inputs.
  EXPECT_EQ(dynamic_cast<const IDynamicPorts*>(input), nullptr);
  EXPECT_NE(dynamic_cast<const IFlowResult*>(result), nullptr);
  EXPECT_NE(dynamic_cast<const IDynamicPorts*>(result), nullptr);
  EXPECT_NE(dynamic_cast<const IDynamicPorts*>(merge), nullptr);
  EXPECT_EQ(dynamic_cast<const IDynamicOutputs*>(merge), nullptr);
}

TEST(BuiltinNodes, DefinitionsResolveFromTheDefaultParameters) {
  // FromNode gets no parameter map, so the ports come from the declared defaults. Here the default
  // text "request" becomes the single output `request`.
  const NodeDefinition input = NodeDefinition::FromNode(FlowInputNode());
  EXPECT_TRUE(input.Inputs.empty());
  EXPECT_EQ(input.Outputs, std::vector{Json("request", true, 1)});
  // The count is a fatal assertion because the indexing after it would otherwise read past the end
  // of a shorter list.
  ASSERT_EQ(input.Parameters.size(), 1u);
  EXPECT_EQ(input.Parameters[0], (ParameterDescriptor{.Name = "artifacts",
                                                      .Default = "request",
                                                      .Label = "Variables",
                                                      .Description = "Named values exposed as individual output ports.",
                                                      .Editor = ParameterEditor::VariableList}));

  const NodeDefinition result = NodeDefinition::FromNode(FlowResultNode());
  // The definition has a `value` port, although resolving the inputs from an empty map yields
  // none, as a later test shows. Defaults are thus applied on the way to the definition, not by
  // the node when a parameter is absent.
  EXPECT_EQ(result.Inputs, std::vector{Json("value", true, 0)});
  EXPECT_EQ(result.Outputs, std::vector{Json("result", true, 1)});
  ASSERT_EQ(result.Parameters.size(), 4u);
  EXPECT_EQ(result.Parameters[0].Choices, (std::vector<std::string>{"all", "any"}));
  EXPECT_EQ(result.Parameters[0].Label, "Policy");
  EXPECT_TRUE(result.Parameters[1].Hidden);
  EXPECT_EQ(result.Parameters[2].Label, "Parameters");
  EXPECT_FALSE(result.Parameters[2].AllowOptional);
  EXPECT_EQ(result.Parameters[3].Default, "2");
  EXPECT_TRUE(result.Parameters[3].Hidden);

  const NodeDefinition merge = NodeDefinition::FromNode(MergeNode());
  EXPECT_EQ(merge.Inputs, (std::vector{Json("in1", true, 0), Json("in2", true, 0)}));
  EXPECT_EQ(merge.Outputs, std::vector{Json("out", true, 0)});
  // The input count and the policy are shown only while `gatherBy` is "ports". `gatherBy` itself
  // has no rule, so it stays visible and the choice can be switched back.
  const VisibilityRule byPorts{"gatherBy", {"ports"}};
  ASSERT_EQ(merge.Parameters.size(), 3u);
  EXPECT_EQ(merge.Parameters[0], (ParameterDescriptor{.Name = "inputCount",
                                                      .Default = "2",
                                                      .Label = "Inputs",
                                                      .Editor = ParameterEditor::PortList,
                                                      .VisibleWhen = byPorts}));
  EXPECT_EQ(merge.Parameters[1].Choices, (std::vector<std::string>{"blocking", "nonBlocking"}));
  EXPECT_EQ(merge.Parameters[1].VisibleWhen, byPorts);
  EXPECT_EQ(merge.Parameters[2].Choices, (std::vector<std::string>{"ports", "parts"}));
  EXPECT_EQ(merge.Parameters[2].VisibleWhen, std::nullopt);
}

TEST(FlowInputNode, DeclaredArtifactsBecomeOutputsFirstDeclarationWinning) {
  // Traced line by line: "a:Text" loses its carriage return, the blank line is skipped, "  b?  "
  // is trimmed to an optional port of the default kind Json, the second `a` loses to the first,
  // "1bad" is dropped because a name cannot start with a digit, and `c` becomes a Path port.
  const std::vector<PortDescriptor> outputs =
      FlowInputNode().ResolveOutputs({{"artifacts", "a:Text\r\n\n  b?  \na:Json\n1bad\nc:Path"}});
  EXPECT_EQ(outputs,
            (std::vector{
                PortDescriptor{.Name = "a", .Kind = PortKind::Text, .Required = true, .MaxBurst = 1, .MinBurst = 1},
                PortDescriptor{.Name = "b", .Kind = PortKind::Json, .Required = false, .MaxBurst = 1, .MinBurst = 1},
                PortDescriptor{.Name = "c", .Kind = PortKind::Path, .Required = true, .MaxBurst = 1, .MinBurst = 1},
            }));
  // An absent parameter gives no ports; the node does not fall back to its default "request" here.
  EXPECT_TRUE(FlowInputNode().ResolveOutputs({}).empty());

  // The error is thrown by the call itself, not reported through a failed result. An error of
  // another type is not caught here and fails the test.
  try {
    FlowInputNode().ExecuteAsync(Arrived({}, {}), {});
    ADD_FAILURE() << "executed";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "flow.input is invocation-seeded and never executes.");
  }
}

TEST(FlowResultNode, InputsFollowShapeFieldsAndCount) {
  struct Case {
    ParameterMap parameters;
    std::vector<std::string> names;
  };
  // "y?" is dropped here, whereas flow.input turns such a line into an optional port, and the
  // repeated `x` keeps its first declaration. For a list, a missing, zero or unreadable count
  // gives one port, while " +3 " is read as 3. The shape is matched by exact case, so "List" and
  // "tree" both take their ports from the fields and ignore the count.
  const Case cases[] = {
      {{{"fields", "x\ny?\nx:Text\nz:Text"}}, {"x", "z"}},
      {{}, {}},
      {{{"shape", "list"}}, {"in1"}},
      {{{"shape", "list"}, {"inputCount", "0"}}, {"in1"}},
      {{{"shape", "list"}, {"inputCount", " +3 "}}, {"in1", "in2", "in3"}},
      {{{"shape", "list"}, {"inputCount", "abc"}}, {"in1"}},
      {{{"shape", "List"}, {"inputCount", "3"}, {"fields", "f"}}, {"f"}},
      {{{"shape", "tree"}, {"fields", "f\ng"}}, {"f", "g"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(FlowResultNode().ResolveInputs(c.parameters)), c.names);

  // The count is capped, so 100 gives 64 ports, numbered from in1 to in64.
  const std::vector<PortDescriptor> many = FlowResultNode().ResolveInputs({{"shape", "list"}, {"inputCount", "100"}});
  ASSERT_EQ(many.size(), 64u);
  EXPECT_EQ(many.back(), Json("in64", true, 0));
  EXPECT_EQ(FlowResultNode().ResolveInputs({{"fields", "t:Text"}}),
            std::vector{(PortDescriptor{.Name = "t", .Kind = PortKind::Text, .Required = true, .MaxBurst = 1})});
}

TEST(FlowResultNode, ActivationWaitsForAllUnderAnyPolicyTolerating) {
  // `b` is not required, yet both policies below still name it: activation lists the ports it is
  // given without looking at the required flag.
  const std::vector<PortDescriptor> inputs{Json("a", true, 0), Json("b", false, 0)};
  const ActivationPolicy any = FlowResultNode().ActivationFor(inputs, {{"policy", "any"}});
  // "any" does not mean that the first arrival fires the node. It still names all the inputs but
  // tolerates those that bring nothing, which is what lets the result be picked by port order.
  EXPECT_EQ(any, ActivationPolicy::AllOfOptional({"a", "b"}));
  // Only the exact text "any" selects the tolerant form; an absent policy or "Any" gives the plain
  // wait for all.
  for (const ParameterMap& parameters :
       {ParameterMap{}, ParameterMap{{"policy", "all"}}, ParameterMap{{"policy", "Any"}}}) {
    const ActivationPolicy all = FlowResultNode().ActivationFor(inputs, parameters);
    EXPECT_EQ(all, (ActivationPolicy{ActivationKind::AllOf, {"a", "b"}, {}, false}));
  }
}

TEST(FlowResultNode, AssemblesTheOfficialResult) {
  const Value a("A");
  const Value b(std::int32_t{2});
  struct Case {
    const char* name;
    ParameterMap parameters;
    std::vector<std::pair<std::string, Value>> arrived;
    Value expected;
  };
  // Under "all" a port that brought nothing keeps its place as a null value; under "any" only one
  // value is kept and nothing is padded. With both `a` and `b` present, "any" takes `a`, since the
  // field order decides and not the order in which the values are listed. The shape "tree" reads
  // its ports from the fields but lays the result out as a list.
  const Case cases[] = {
      {"all object", {{"fields", "a\nb"}}, {{"b", b}, {"a", a}}, Value(ValueMap{{"a", a}, {"b", b}})},
      {"all object, one missing", {{"fields", "a\nb"}}, {{"b", b}}, Value(ValueMap{{"a", Value()}, {"b", b}})},
      {"all list", {{"shape", "list"}, {"inputCount", "3"}}, {{"in2", b}}, Value(ValueList{Value(), b, Value()})},
      {"other shape lists the fields",
       {{"shape", "tree"}, {"fields", "a\nb"}},
       {{"a", a}, {"b", b}},
       Value(ValueList{a, b})},
      {"any object", {{"policy", "any"}, {"fields", "a\nb"}}, {{"b", b}}, Value(ValueMap{{"b", b}})},
      {"any object, first in port order",
       {{"policy", "any"}, {"fields", "a\nb"}},
       {{"b", b}, {"a", a}},
       Value(ValueMap{{"a", a}})},
      {"any list", {{"policy", "any"}, {"shape", "list"}, {"inputCount", "2"}}, {{"in2", b}}, Value(ValueList{b})},
  };
  for (const Case& c : cases) {
    // Adds the row's name to each failure in this pass, including those raised inside OnlyPayload.
    SCOPED_TRACE(c.name);
    const NodeResult result = FlowResultNode().ExecuteAsync(Arrived(c.parameters, c.arrived), {});
    EXPECT_EQ(OnlyPayload(result, "result"), c.expected);
  }
  // With nothing to pick, "any" returns a failed result instead of throwing or giving an empty
  // object.
  const NodeResult none = FlowResultNode().ExecuteAsync(Arrived({{"policy", "any"}, {"fields", "a"}}, {}), {});
  EXPECT_EQ(none, NodeResult::Failure("no result branch produced a value"));
}

TEST(MergeNode, ResolveMergeModeReadsExactTexts) {
  struct Case {
    ParameterMap parameters;
    MergeMode mode;
  };
  // Gathering by parts is decided first, so the policy has no say in the first two rows. Texts are
  // matched by exact case, and whatever is not recognised falls back to the blocking join.
  const Case cases[] = {
      {{{"gatherBy", "parts"}, {"policy", "nonBlocking"}}, MergeMode::GatherByParts},
      {{{"gatherBy", "parts"}, {"policy", "blocking"}}, MergeMode::GatherByParts},
      {{{"gatherBy", "ports"}, {"policy", "nonBlocking"}}, MergeMode::NonBlocking},
      {{{"policy", "nonBlocking"}}, MergeMode::NonBlocking},
      {{}, MergeMode::BlockingJoin},
      {{{"gatherBy", "Parts"}}, MergeMode::BlockingJoin},
      {{{"policy", "NonBlocking"}}, MergeMode::BlockingJoin},
      {{{"policy", "fast"}}, MergeMode::BlockingJoin},
      {{{"unrelated", "x"}}, MergeMode::BlockingJoin},
  };
  for (const Case& c : cases) EXPECT_EQ(MergeNode::ResolveMergeMode(c.parameters), c.mode);
  // The numeric values are pinned as well, so reordering the enumerators fails here even though
  // the mapping above would still pass.
  EXPECT_EQ(static_cast<std::int32_t>(MergeMode::GatherByParts), 2);
  EXPECT_EQ(static_cast<std::int32_t>(MergeMode::NonBlocking), 1);
}

TEST(MergeNode, InputsFollowTheCountUnlessGatheringParts) {
  struct Case {
    ParameterMap parameters;
    std::size_t count;
  };
  // The count is held between 2 and 64: "1" and "-5" give 2, "100" gives 64, and unreadable text
  // gives the default 2. Gathering by parts needs a single input whatever the count says, so "5"
  // still gives 1.
  const Case cases[] = {
      {{}, 2},
      {{{"inputCount", "3"}}, 3},
      {{{"inputCount", "1"}}, 2},
      {{{"inputCount", "-5"}}, 2},
      {{{"inputCount", "100"}}, 64},
      {{{"inputCount", "x"}}, 2},
      {{{"inputCount", "5"}, {"gatherBy", "parts"}}, 1},
  };
  for (const Case& c : cases) {
    const std::vector<PortDescriptor> inputs = MergeNode().ResolveInputs(c.parameters);
    ASSERT_EQ(inputs.size(), c.count);
    // Checking the last port is enough to tie the numbering to the count: with 3 inputs it has to
    // be in3.
    EXPECT_EQ(inputs.back(), Json("in" + std::to_string(c.count), true, 0));
  }
}

TEST(MergeNode, ActivationIsAnyOfOnlyForTheModesTheEngineForwards) {
  const std::vector<PortDescriptor> inputs = MergeNode().ResolveInputs({{"inputCount", "3"}});
  struct Case {
    ParameterMap parameters;
    ActivationKind kind;
  };
  // These rows have to stay in step with ResolveMergeMode: the two modes other than the blocking
  // join fire on any input.
  const Case cases[] = {
      {{}, ActivationKind::AllOf},
      {{{"policy", "blocking"}}, ActivationKind::AllOf},
      {{{"policy", "nonBlocking"}}, ActivationKind::AnyOf},
      {{{"gatherBy", "parts"}}, ActivationKind::AnyOf},
      {{{"gatherBy", "parts"}, {"policy", "blocking"}}, ActivationKind::AnyOf},
      // A mistyped policy is a blocking join, so it waits for every input.
      {{{"policy", "nonblocking"}}, ActivationKind::AllOf},
      {{{"policy", ""}}, ActivationKind::AllOf},
  };
  for (const Case& c : cases) {
    // All three names are expected even when gathering by parts, where the node itself would
    // resolve only one input. The policy is built from the ports passed in, not from the
    // parameters.
    EXPECT_EQ(MergeNode().ActivationFor(inputs, c.parameters),
              (ActivationPolicy{c.kind, {"in1", "in2", "in3"}, {}, false}));
  }
}

TEST(MergeNode, BlockingJoinListsThePayloadsInPortOrder) {
  const Value one("1");
  const Value three("3");
  const NodeResult result =
      MergeNode().ExecuteAsync(Arrived({{"inputCount", "3"}}, {{"in3", three}, {"in1", one}}), {});
  EXPECT_EQ(OnlyPayload(result, "out"), Value(ValueList{one, Value(), three}));
}

TEST(LooperNode, HasTheLoopShapeAndAnyOfActivation) {
  const NodeDefinition loop = NodeDefinition::FromNode(LooperNode());
  // Only `feedback` and `break` accept a back edge, so a cycle has to return through one of them
  // and not through `in`. `break` is also the only optional input.
  EXPECT_EQ(loop.Inputs,
            (std::vector{Json("in", true, 0), Json("feedback", true, 0, true), Json("break", false, 0, true)}));
  EXPECT_EQ(loop.Outputs, (std::vector{Json("loop", true, 0), Json("done", true, 0)}));
  EXPECT_EQ(loop.Parameters,
            std::vector{(ParameterDescriptor{
                .Name = "n", .Default = "10", .Label = "Iterations", .Editor = ParameterEditor::Number})});
  const ActivationPolicy expected{ActivationKind::AnyOf, {"in", "feedback", "break"}, {}, false};
  // The policy is fixed: neither an empty port list, a foreign port nor another iteration count
  // changes it.
  EXPECT_EQ(LooperNode().ActivationFor({}, {}), expected);
  EXPECT_EQ(LooperNode().ActivationFor({Json("other", true, 0)}, {{"n", "3"}}), expected);
  // Executing the node yields an empty result and no iteration, even though `n` defaults to 10.
  EXPECT_EQ(LooperNode().ExecuteAsync(Arrived({}, {}), {}), NodeResult::Empty());
}

TEST(DelayNode, NamesItsTimer) {
  const NodeDefinition delay = NodeDefinition::FromNode(DelayNode());
  EXPECT_EQ(delay.Inputs, std::vector{Json("in", true, 0)});
  EXPECT_EQ(delay.Outputs, std::vector{Json("out", true, 0)});
  EXPECT_EQ(delay.Parameters,
            std::vector{(ParameterDescriptor{
                .Name = "duration", .Default = "1s", .Label = "Duration", .Editor = ParameterEditor::Text})});
  // The two texts are the parameter and the output port checked just above. They are plain
  // strings, so renaming either one means changing it in both places.
  EXPECT_EQ(DelayNode().Timer(), (TimerSpec{"duration", "out"}));
  // The call returns an empty result at once; the waiting is described by the timer and not done
  // here.
  EXPECT_EQ(DelayNode().ExecuteAsync(Arrived({}, {}), {}), NodeResult::Empty());
}

}  // namespace
}  // namespace quorb
