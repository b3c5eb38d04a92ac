// LoopValidation: findings and their texts, loop scopes and loop sets, throwing and collecting modes.
#include "core/validation/LoopValidation.h"

#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/dataflow/ExecutionErrors.h"
#include "tests/core/validation/ValidationGraphs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorb {
namespace {

using validation_test::GraphBuilder;
using validation_test::kBurst;
using validation_test::kLooper2;

// Runs LoopValidation over graphs made with GraphBuilder and checks what it finds and what it
// computes. The table cases use collecting mode, in which the findings gather in a sink and are
// compared as a full list, order and wording included. Other tests use throwing mode, where the
// first finding leaves the constructor as an exception, or the static Analyze, which returns
// scopes, flags and template references as a result. A loop scope is the set of loops whose bodies
// a node lies in; it prints as {L}, or as the empty-set sign at top level.
constexpr std::string_view kLoop = "control.loop";
constexpr std::string_view kSource = "test.source";
constexpr std::string_view kPass = "test.pass";
constexpr std::string_view kJoin = "merge.join";

// Builds an expected finding with severity Error. Cycle findings carry neither node nor port,
// since they concern the graph as a whole.
FlowDiagnostic Finding(std::string code, std::optional<std::string> node, std::optional<std::string> port,
                       std::string message) {
  return FlowDiagnostic{DiagnosticSeverity::Error, std::move(code), std::move(node), std::move(port),
                        std::move(message)};
}

// The constructor does the whole analysis, so the sink is already filled when it returns and no
// method has to be called on the object. The final argument, true, selects collecting mode and
// goes together with a CollectingSink.
std::vector<FlowDiagnostic> Collect(GraphBuilder& builder) {
  CollectingSink sink;
  LoopValidation validation(builder.Graph(), builder.Registry(), sink, true);
  return sink.Diagnostics();
}

// src → L; L.loop → A → L.feedback; L.done → C.
void SimpleLoop(GraphBuilder& g) {
  g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "A").Node(kPass, "C");
  // Connections without an explicit id are numbered from c1 in wiring order, and messages quote
  // these ids. Adding a wire here would shift the numbers in graphs that build on this one.
  g.Wire("src.out", "L.in").Wire("L.loop", "A.in").Wire("A.out", "L.feedback").Wire("L.done", "C.in");
}

// One row of the findings table. Name turns into part of the test name, so it has to be unique and
// made of letters and digits; Build fills an empty builder.
struct FindingCase {
  const char* Name;
  std::function<void(GraphBuilder&)> Build;
  std::vector<FlowDiagnostic> Expected;
  friend void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.Name; }
};

class LoopFindings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(LoopFindings, ReportsExactlyTheseFindings) {
  GraphBuilder builder;
  GetParam().Build(builder);
  EXPECT_EQ(Collect(builder), GetParam().Expected);
}

// The text contains the node id, so it fits only graphs whose loop node is called L.
const char* const kNoReturn = "Looper 'L' has no return edge into 'feedback' or 'break'; the loop can never return.";
const char* const kCycle = "The graph contains a cycle and cannot be executed.";

INSTANTIATE_TEST_SUITE_P(
    LoopValidation, LoopFindings,
    ::testing::Values(
        FindingCase{"NoLoopNoTemplate",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "a").Node(kPass, "b").Node(kPass, "c").Wire("a.out", "b.in").Wire("b.out", "c.in");
                    },
                    {}},
        FindingCase{"LoopWithFeedback", SimpleLoop, {}},
        FindingCase{"NoReturnEdge",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "A").Node(kPass, "C");
                      // The done output is wired, but that is the way out of the loop and not a
                      // return into it, so the finding remains.
                      g.Wire("src.out", "L.in").Wire("L.loop", "A.in").Wire("L.done", "C.in");
                    },
                    {Finding("LoopReturn", "L", std::nullopt, kNoReturn)}},
        FindingCase{"BreakAloneReturns",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "A");
                      // Either return port is enough: this loop has a break edge and no feedback
                      // edge.
                      g.Wire("src.out", "L.in").Wire("L.loop", "A.in").Wire("A.out", "L.break");
                    },
                    {}},
        FindingCase{"BackEdgeFromTopLevel",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "A").Node(kSource, "T");
                      // T has no inputs and so lies at top level. One wrong wire breaks two rules:
                      // the scope of its source is empty instead of {L}, and T cannot be reached
                      // from L.loop. The id c3 is the third wire.
                      g.Wire("src.out", "L.in").Wire("L.loop", "A.in").Wire("T.out", "L.feedback");
                    },
                    {Finding("LoopScope", "L", "feedback",
                             "Connection 'c3' ('T.out' -> 'L.feedback'): back-edge scope \xE2\x88\x85 must equal the "
                             "Looper's body scope {L}; a return must come from the Looper's own body (exit inner "
                             "loops before breaking an outer)."),
                     Finding("LoopReturn", "L", std::nullopt,
                             "Looper 'L': return source 'T' is not reachable from the 'loop' output; the loop body "
                             "does not feed the return edge.")}},
        FindingCase{"InboundEdgesDisagree",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kLoop, "L").Node(kJoin, "M").Node(kSource, "T");
                      // M gets {L} through in1 and the empty scope through in2, and neither edge
                      // can be preferred, so the node itself is reported without a port.
                      g.Wire("src.out", "L.in").Wire("L.loop", "M.in1").Wire("T.out", "M.in2");
                      g.Wire("M.out", "L.feedback");
                      // Skipped after a conflict: this reference would be a template-scope finding.
                      g.Node(kPass, "after").Wire("L.done", "after.in").Set("after", "key", "{{M.out}}");
                    },
                    {Finding("LoopScope", "M", std::nullopt,
                             "Node 'M': inbound data edges disagree on loop scope ({L} vs \xE2\x88\x85); "
                             "overlapping non-nested loops are not supported.")}},
        FindingCase{"WiredEdgeFromAnotherLoopBody",
                    [](GraphBuilder& g) {
                      SimpleLoop(g);
                      g.Node(kSource, "src2").Node(kLooper2, "L2").Node(kPass, "B");
                      // L2 takes its scope from src2 and is at top level, while A.out belongs to
                      // the body of L. The third argument of Wire sets the connection id, which
                      // keeps the message independent of how many wires come before.
                      g.Wire("src2.out", "L2.in").Wire("A.out", "L2.side", "side");
                      g.Wire("L2.loop", "B.in").Wire("B.out", "L2.feedback");
                    },
                    {Finding("LoopScope", "L2", "side",
                             "Connection 'side' ('A.out' -> 'L2.side'): loop scope {L} does not match consumer scope "
                             "\xE2\x88\x85; loop-invariant inputs to a body must enter via a template ref.")}},
        FindingCase{"InnerBodyBreaksOuterLoop",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kLoop, "L1").Node(kLoop, "L2").Node(kPass, "A").Node(kPass, "B");
                      g.Wire("src.out", "L1.in").Wire("L1.loop", "L2.in").Wire("L2.loop", "A.in");
                      // A lies in both loops, so its scope is {L1,L2}. It may return to L2, but a
                      // direct break of L1 would skip the inner loop.
                      g.Wire("A.out", "L2.feedback").Wire("A.out", "L1.break", "brk");
                      // This is the valid way back: B runs after L2.done, which drops L2 from the
                      // scope and leaves {L1}, the body scope that L1 demands.
                      g.Wire("L2.done", "B.in").Wire("B.out", "L1.feedback");
                    },
                    {Finding("LoopScope", "L1", "break",
                             "Connection 'brk' ('A.out' -> 'L1.break'): back-edge scope {L1,L2} must equal the "
                             "Looper's body scope {L1}; a return must come from the Looper's own body (exit inner "
                             "loops before breaking an outer).")}},
        FindingCase{"BodyOutputReadAfterTheLoop",
                    [](GraphBuilder& g) {
                      SimpleLoop(g);
                      // C is fed by L.done and is at top level, whereas A.out exists once for
                      // every pass of the loop. A reference from a shallower place to a deeper one
                      // is therefore refused.
                      g.Set("C", "key", "{{ A.out }}");
                    },
                    {Finding("TemplateScope", "C", std::nullopt,
                             "Node 'C' references '{{A.out}}' whose loop scope {L} is deeper than the consumer scope "
                             "\xE2\x88\x85; a template ref must be same-scope or shallower (broadcast).")}},
        FindingCase{"TopLevelValueBroadcastIntoBody",
                    [](GraphBuilder& g) {
                      SimpleLoop(g);
                      // The opposite direction is allowed: cfg is at top level, and each pass
                      // through the body can read the same value.
                      g.Node(kSource, "cfg").Set("A", "key", "{{cfg.out}}");
                    },
                    {}},
        FindingCase{"SelfReference", [](GraphBuilder& g) { g.Node(kSource, "a", {{"key", "{{a.out}}"}}); },
                    {Finding("Cycle", std::nullopt, std::nullopt, kCycle)}},
        FindingCase{"TemplatePointsDownstream",
                    [](GraphBuilder& g) {
                      // The wire runs from a to b and the reference from b back to a. References
                      // count as dependencies like wires do, also when they stand in the middle of
                      // other text.
                      g.Node(kSource, "a", {{"key", "x{{b.out}}"}}).Node(kPass, "b").Wire("a.out", "b.in");
                    },
                    {Finding("Cycle", std::nullopt, std::nullopt, kCycle)}},
        FindingCase{"CycleStillChecksFanOutAndReturns",
                    [](GraphBuilder& g) {
                      // The reference of "a" to itself is a cycle of its own, apart from the loop.
                      // The fan-out check still runs after it, and no return finding appears
                      // because X.out does reach L.feedback.
                      g.Node(kSource, "a", {{"key", "{{a.out}}"}}).Node(kLoop, "L").Node(kBurst, "X");
                      g.Wire("a.out", "L.in").Wire("L.loop", "X.in").Wire("X.out", "L.feedback", "fb");
                    },
                    {Finding("Cycle", std::nullopt, std::nullopt, kCycle),
                     Finding("MultiMessageFanOut", "X", "out",
                             "Connection 'fb': source port 'X.out' has MaxBurst 2 > 1; multi-message fan-out is not "
                             "supported (scatter/reassembly is a later milestone).")}},
        FindingCase{"FanOutOncePerConnection",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kBurst, "X").Node(kPass, "P").Node(kPass, "Q");
                      g.Wire("src.out", "X.in").Wire("X.out", "P.in").Wire("X.out", "Q.in");
                      // The burst output of "idle" is not connected, so it causes no finding: the
                      // check goes by connections, not by nodes, and X is reported twice for its
                      // two wires.
                      g.Node(kBurst, "idle").Wire("src.out", "idle.in");
                    },
                    {Finding("MultiMessageFanOut", "X", "out",
                             "Connection 'c2': source port 'X.out' has MaxBurst 2 > 1; multi-message fan-out is not "
                             "supported (scatter/reassembly is a later milestone)."),
                     Finding("MultiMessageFanOut", "X", "out",
                             "Connection 'c3': source port 'X.out' has MaxBurst 2 > 1; multi-message fan-out is not "
                             "supported (scatter/reassembly is a later milestone).")}},
        FindingCase{"VariablesSecretsAndUnknownNodesAreNoDependencies",
                    [](GraphBuilder& g) {
                      // The last reference names the node itself but no port, so it does not form
                      // a cycle as {{a.out}} would. The name "ghost" matches no node and is passed
                      // over without a finding.
                      g.Node(kSource, "a", {{"key", "{{var.a}} {{secret.s}} {{ghost.out}} {{a}}"}});
                    },
                    {}}),
    [](const ::testing::TestParamInfo<FindingCase>& info) { return info.param.Name; });

TEST(LoopValidation, ScopesAndLoopSetsOfALoopBody) {
  GraphBuilder builder;
  SimpleLoop(builder);
  // B hangs off the body without returning to L, and D follows the node behind the done output.
  // They show that scope is passed along wires in both regions.
  builder.Node(kPass, "B").Wire("A.out", "B.in").Node(kPass, "D").Wire("C.out", "D.in");
  // With a throwing sink, a finding would end the test right here, so reaching the checks below
  // already proves that the graph is valid.
  ThrowingSink sink;
  const LoopValidation validation(builder.Graph(), builder.Registry(), sink, false);
  const LoopScope body{"L"};
  EXPECT_EQ(validation.LoopScopeOf("A"), body);
  EXPECT_EQ(validation.LoopScopeOf("B"), body);
  // The loop node is not part of its own body; only what follows its loop output is.
  EXPECT_EQ(validation.LoopScopeOf("L"), LoopScope{});
  EXPECT_EQ(validation.LoopScopeOf("D"), LoopScope{});
  // The scope depends on the output port: loop adds L to the set, and done leaves it out.
  EXPECT_EQ(validation.OutputLoopSet("L", "loop"), body);
  EXPECT_EQ(validation.OutputLoopSet("L", "done"), LoopScope{});
  EXPECT_EQ(validation.OutputLoopSet("A", "out"), body);
  // For a port that the node type does not declare, the scope of the node is returned, and for an
  // unknown node the empty scope. Neither query throws.
  EXPECT_EQ(validation.OutputLoopSet("A", "undeclared"), body);
  EXPECT_EQ(validation.OutputLoopSet("ghost", "out"), LoopScope{});
  EXPECT_TRUE(validation.IsLooper("L"));
  EXPECT_FALSE(validation.IsLooper("A"));
  EXPECT_FALSE(validation.IsLooper("ghost"));
  EXPECT_TRUE(validation.ScatterGathers().empty());

  const LoopAnalysisResult result = LoopValidation::Analyze(builder.Graph(), builder.Registry());
  EXPECT_TRUE(result.ScopesConsistent);
  EXPECT_FALSE(result.HasCycle);
  // The six entries are src, L, A, C, B and D, so nodes at top level are listed as well, with an
  // empty scope.
  ASSERT_EQ(result.LoopScopes.size(), 6u);
  EXPECT_EQ(result.LoopScopeOf("B"), body);
  EXPECT_EQ(result.LoopScopeOf("src"), LoopScope{});
  EXPECT_EQ(result.LoopScopeOf("ghost"), LoopScope{});
}

TEST(LoopValidation, AnalysisFlagsConflictAndCycle) {
  GraphBuilder conflict;
  conflict.Node(kSource, "src").Node(kLoop, "L").Node(kJoin, "M").Node(kSource, "T");
  conflict.Wire("src.out", "L.in").Wire("L.loop", "M.in1").Wire("T.out", "M.in2").Wire("M.out", "L.feedback");
  const LoopAnalysisResult conflicted = LoopValidation::Analyze(conflict.Graph(), conflict.Registry());
  EXPECT_FALSE(conflicted.ScopesConsistent);
  EXPECT_FALSE(conflicted.HasCycle);
  // Every node still gets a scope; the conflicted one keeps its first inbound edge's.
  EXPECT_EQ(conflicted.LoopScopes.size(), 4u);
  // The edge from L.loop was wired before the one from T, so {L} wins. Swapping the two wires
  // would change this result.
  EXPECT_EQ(conflicted.LoopScopeOf("M"), LoopScope{"L"});

  GraphBuilder cyclic;
  SimpleLoop(cyclic);
  // A reads its own output, which closes a cycle that does not pass through a return port of the
  // loop.
  cyclic.Set("A", "key", "{{A.out}}");
  const LoopAnalysisResult cycled = LoopValidation::Analyze(cyclic.Graph(), cyclic.Registry());
  EXPECT_TRUE(cycled.HasCycle);
  // With a cycle no scopes are computed, so there is no conflict to flag and this stays true. A
  // caller has to look at HasCycle as well, because LoopScopeOf then gives the empty scope even
  // for A, which is in the body.
  EXPECT_TRUE(cycled.ScopesConsistent);
  EXPECT_TRUE(cycled.LoopScopes.empty());
  EXPECT_EQ(cycled.LoopScopeOf("A"), LoopScope{});
}

TEST(LoopValidation, TemplateReferencesAreDistinctAndInOrder) {
  GraphBuilder builder;
  builder.Node(kSource, "a").Node(kSource, "b").Node(kJoin, "c").Node(kSource, "d", {{"key", "{{ghost.out}}"}});
  builder.Wire("a.out", "c.in1").Wire("b.out", "c.in2");
  // In reading order the references are b.out, a.out, b.out again, b.other and a variable. The
  // repeat and the variable drop out, which leaves three.
  builder.Set("c", "policy", "{{b.out}}{{a.out}}").Set("c", "gatherBy", "{{b.out}} {{b.other}} {{var.x}}");
  const LoopAnalysisResult result = LoopValidation::Analyze(builder.Graph(), builder.Registry());
  // Only "c" has an entry. The reference of "d" names an unknown node, and nodes without usable
  // references are not listed.
  ASSERT_EQ(result.TemplateRefs.size(), 1u);
  EXPECT_EQ(result.TemplateRefs.Entries()[0].first, "c");
  EXPECT_EQ(result.TemplateRefs.Entries()[0].second,
            (std::vector<PortKey>{{"b", "out"}, {"a", "out"}, {"b", "other"}}));
}

TEST(LoopValidation, ThrowingModeRaisesTheFirstFindingOnly) {
  GraphBuilder fanOutFirst;
  fanOutFirst.Node(kSource, "src").Node(kLoop, "L").Node(kBurst, "X").Node(kPass, "Y");
  // This graph breaks two rules at once, as X.out sends bursts and L has no return edge, so the
  // message shows which check comes first.
  fanOutFirst.Wire("src.out", "L.in").Wire("L.loop", "X.in").Wire("X.out", "Y.in");
  ThrowingSink sink;
  try {
    LoopValidation validation(fanOutFirst.Graph(), fanOutFirst.Registry(), sink, false);
    // Reached only if the constructor did not throw; without it, a missing refusal would pass
    // unnoticed.
    FAIL() << "no refusal";
  } catch (const InvalidGraphException& error) {
    // The multi-message check runs before the return-path check.
    EXPECT_EQ(std::string(error.what()), "Connection 'c3': source port 'X.out' has MaxBurst 2 > 1; multi-message "
                                         "fan-out is not supported (scatter/reassembly is a later milestone).");
  }

  GraphBuilder noReturn;
  // Here the missing return edge is the only fault, so the same sink now raises the return
  // finding.
  noReturn.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "A").Wire("src.out", "L.in").Wire("L.loop", "A.in");
  try {
    LoopValidation validation(noReturn.Graph(), noReturn.Registry(), sink, false);
    FAIL() << "no refusal";
  } catch (const InvalidGraphException& error) {
    EXPECT_EQ(std::string(error.what()), kNoReturn);
  }

  GraphBuilder cyclic;
  // The two nodes depend on each other through templates alone, without a single wire. A cycle has
  // its own exception type in throwing mode.
  cyclic.Node(kSource, "a", {{"key", "{{b.out}}"}}).Node(kSource, "b", {{"key", "{{a.out}}"}});
  EXPECT_THROW(LoopValidation(cyclic.Graph(), cyclic.Registry(), sink, false), GraphCycleException);
}

TEST(LoopValidation, UnregisteredTypeFailsInBothModes) {
  GraphBuilder builder;
  builder.Node(kSource, "src").Node(kBurst, "X").Wire("src.out", "X.in");
  // This registry takes the place of the builder's own and does not know all the node types used
  // in the graph.
  const std::shared_ptr<NodeRegistry> kitOnly = testkit::MakeKitRegistry();
  // An unknown type is not turned into a finding: the exception leaves the collecting analysis
  // just as it leaves the throwing one.
  EXPECT_THROW(LoopValidation::Analyze(builder.Graph(), *kitOnly), UnknownNodeTypeException);
  ThrowingSink sink;
  EXPECT_THROW(LoopValidation(builder.Graph(), *kitOnly, sink, false), UnknownNodeTypeException);
}

TEST(LoopValidation, DescribesScopesInOrdinalOrder) {
  EXPECT_EQ(LoopValidation::DescribeScope({}), "\xE2\x88\x85");
  // Names are ordered by byte value, so the capital B (0x42) comes before a (0x61). This keeps
  // messages the same whatever the locale.
  EXPECT_EQ(LoopValidation::DescribeScope({"b", "a", "B"}), "{B,a,b}");
}

}  // namespace
}  // namespace quorb
