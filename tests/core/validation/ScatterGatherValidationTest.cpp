// Scatter-gather validation: the span of every scatter, its one gather, and the texts of each refusal.
#include "core/dataflow/ExecutionErrors.h"
#include "core/validation/LoopValidation.h"
#include "tests/core/validation/ValidationGraphs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorb {
namespace {

using validation_test::GraphBuilder;
using validation_test::kSplit;

constexpr std::string_view kSource = "test.source";
constexpr std::string_view kPass = "test.pass";
constexpr std::string_view kJoin = "merge.join";
constexpr std::string_view kLoop = "control.loop";

// The gatherBy=parts setting is what makes this merge.join node a gather. The node J in the cases
// below has the same type without the setting and counts as an ordinary node of the span.
void Gather(GraphBuilder& g, std::string_view id) { g.Node(kJoin, id, {{"gatherBy", "parts"}}); }

// src → S.parts → P → G → after.
void SimpleScatter(GraphBuilder& g) {
  // Several cases extend this graph and their expected texts name S, P and after, so a renamed id
  // or an extra wire here changes those cases too.
  g.Node(kSource, "src").Node(kSplit, "S").Node(kPass, "P").Node(kPass, "after");
  Gather(g, "G");
  g.Wire("src.out", "S.in").Wire("S.parts", "P.in").Wire("P.out", "G.in1").Wire("G.out", "after.in");
}

// One graph with its outcome. Refusal is compared in full, so a message reworded in the validation
// has to be reworded here as well.
struct ScatterCase {
  // Becomes the last part of the test's name through the generator that closes the suite, so it
  // must be unique and hold only letters, digits and underscores.
  const char* Name;
  std::function<void(GraphBuilder&)> Build;
  // The refusal's text; empty when the graph passes.
  std::string Refusal;
  // GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown
  // as raw bytes.
  friend void PrintTo(const ScatterCase& c, std::ostream* out) { *out << c.Name; }
};

class ScatterGatherChecks : public ::testing::TestWithParam<ScatterCase> {};

// The collecting analysis records the refusal as its one finding; the throwing one raises it.
TEST_P(ScatterGatherChecks, RefusesWithTheText) {
  GraphBuilder builder;
  GetParam().Build(builder);
  CollectingSink sink;
  // The checks run inside the constructor: the sink is read below without any method of the object
  // being called.
  LoopValidation collecting(builder.Graph(), builder.Registry(), sink, true);
  ThrowingSink throwing;
  if (GetParam().Refusal.empty()) {
    EXPECT_EQ(sink.Diagnostics(), std::vector<FlowDiagnostic>{});
    EXPECT_NO_THROW(LoopValidation(builder.Graph(), builder.Registry(), throwing, false));
    return;
  }
  // The whole vector is compared, so a second finding, another code or a value in either optional
  // field fails the case just as a wrong text does.
  EXPECT_EQ(sink.Diagnostics(), (std::vector<FlowDiagnostic>{{DiagnosticSeverity::Error, "ScatterGather",
                                                               std::nullopt, std::nullopt, GetParam().Refusal}}));
  try {
    LoopValidation validation(builder.Graph(), builder.Registry(), throwing, false);
    // Reached only if the constructor returned. The macro records the failure and goes on, so it
    // is not mistaken for the expected exception; an exception of another type passes the handler
    // and GoogleTest reports it.
    ADD_FAILURE() << "no refusal";
  } catch (const InvalidGraphException& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().Refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LoopValidation, ScatterGatherChecks,
    ::testing::Values(
        ScatterCase{"Reassembled", SimpleScatter, ""},
        ScatterCase{"GatherOutputReadByTemplate",
                    [](GraphBuilder& g) {
                      SimpleScatter(g);
                      // G.out lies behind the gather, so a template may read it; the same template
                      // on P.out or S.parts is refused in the last two cases.
                      g.Set("after", "key", "{{G.out}}");
                    },
                    ""},
        ScatterCase{"BuiltInGatherHasNoScatter",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src");
                      Gather(g, "G");
                      g.Wire("src.out", "G.in1");
                    },
                    "By-parts gather 'G' is not fed by a scatter; its input must come from a SplitNode scatter."},
        ScatterCase{"ScatterOutputUnconnected",
                    [](GraphBuilder& g) { g.Node(kSource, "src").Node(kSplit, "S").Wire("src.out", "S.in"); },
                    "Scatter output 'S.parts' is not gathered: no by-parts MergeNode (gatherBy=parts) is reachable "
                    "from it. A scatter must be reassembled by a gather."},
        ScatterCase{"BranchThatNeverGathers",
                    [](GraphBuilder& g) {
                      // The branch through P still reaches G, which shows that one good path is
                      // not enough. Of the two nodes on the dead branch only X, the first one
                      // after S.parts, is reported; Y adds no second finding.
                      SimpleScatter(g);
                      g.Node(kPass, "X").Node(kPass, "Y").Wire("S.parts", "X.in").Wire("X.out", "Y.in");
                    },
                    "Scatter output 'S.parts' escapes: node 'X' is on a path that does not reach a by-parts gather "
                    "(every scattered element must be reassembled)."},
        ScatterCase{"NestedScatter",
                    [](GraphBuilder& g) {
                      // Every scatter here has a gather of its own, S2 with G2 and S1 with G1, and
                      // the graph is still refused: the walk from S1.parts meets S2 before any
                      // gather.
                      g.Node(kSource, "src").Node(kSplit, "S1").Node(kSplit, "S2");
                      Gather(g, "G1");
                      Gather(g, "G2");
                      g.Wire("src.out", "S1.in").Wire("S1.parts", "S2.in").Wire("S2.parts", "G2.in1");
                      g.Wire("G2.out", "G1.in1");
                    },
                    "Node 'S2' is a Split inside the scatter span of 'S1.parts' with no intervening gather; nested "
                    "scatter is not supported (a second parts frame would overwrite the first)."},
        ScatterCase{"GatherInsideTheLoopOfItsScatter",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kSplit, "S").Node(kLoop, "L");
                      Gather(g, "G");
                      // S stands outside the loop while G hangs on L.loop and feeds L.feedback,
                      // which puts G in the scope of L. The path S.parts → L → G exists, so the
                      // scopes alone cause the refusal.
                      g.Wire("src.out", "S.in").Wire("S.parts", "L.in").Wire("L.loop", "G.in1");
                      g.Wire("G.out", "L.feedback");
                    },
                    "Scatter 'S.parts' and its gather 'G' are in different loop scopes (\xE2\x88\x85 vs {L}); a "
                    "scatter and its gather must be in the same loop scope."},
        ScatterCase{"SpanNodeWithOutsideInput",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kSplit, "S").Node(kSource, "T").Node(kJoin, "J");
                      Gather(g, "G");
                      // J belongs to the span through in1, while in2 comes from T, a source that
                      // no scatter feeds. One such wire is enough for a refusal.
                      g.Wire("src.out", "S.in").Wire("S.parts", "J.in1").Wire("T.out", "J.in2");
                      g.Wire("J.out", "G.in1");
                    },
                    "Node 'J' is inside a scatter span but takes a wired input from 'T.out', which does not carry "
                    "the parts frame; a parts-invariant wired input would arrive at the wrong correlation and "
                    "strand. All wired inputs to a scatter-span node must come from the scatter or within the "
                    "span."},
        ScatterCase{"TwoScattersOneGather",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kSplit, "S1").Node(kSplit, "S2").Node(kJoin, "J");
                      Gather(g, "G");
                      // J takes both parts outputs, so neither of its inputs comes from outside a
                      // span. The fault shows only at G, where walks from S1 and S2 both end,
                      // giving the count of 2.
                      g.Wire("src.out", "S1.in").Wire("src.out", "S2.in").Wire("S1.parts", "J.in1");
                      g.Wire("S2.parts", "J.in2").Wire("J.out", "G.in1");
                    },
                    "By-parts gather 'G' is fed by 2 scatters; a gather must reassemble exactly one."},
        ScatterCase{"TemplateReadsASpanNode",
                    [](GraphBuilder& g) {
                      SimpleScatter(g);
                      // P lies between S.parts and G. The node after is itself wired behind the
                      // gather, so only the template brings the frame to it.
                      g.Set("after", "key", "{{P.out}}");
                    },
                    "Node 'after' references '{{P.out}}', which carries a parts frame (a scatter output or an "
                    "in-span node); reference the gathered output instead."},
        ScatterCase{"TemplateReadsTheScatterOutput",
                    [](GraphBuilder& g) {
                      SimpleScatter(g);
                      g.Set("after", "key", "{{S.parts}}");
                    },
                    "Node 'after' references '{{S.parts}}', which carries a parts frame (a scatter output or an "
                    "in-span node); reference the gathered output instead."}),
    [](const ::testing::TestParamInfo<ScatterCase>& info) { return info.param.Name; });

TEST(LoopValidation, RecordsTheGathersOfEveryScatter) {
  GraphBuilder builder;
  SimpleScatter(builder);
  ThrowingSink sink;
  const LoopValidation validation(builder.Graph(), builder.Registry(), sink, false);
  // Comparing the whole map also proves that no other port is taken for a scatter.
  EXPECT_EQ(validation.ScatterGathers(),
            (LoopValidation::ScatterGatherMap{{PortKey{"S", "parts"}, std::vector<std::string>{"G"}}}));
  EXPECT_TRUE(validation.IsGatherNode("G"));
  EXPECT_FALSE(validation.IsGatherNode("P"));
  // An id that the graph doesn't hold gives false rather than an exception.
  EXPECT_FALSE(validation.IsGatherNode("ghost"));
}

// Inside an enclosing loop the walk comes back to the scatter node through the loop's back edge; that is
// the same scatter, not a nested one.
TEST(LoopValidation, WalkBackToTheScatterNodeIsNotNested) {
  GraphBuilder builder;
  builder.Node(kLoop, "L").Node(kSplit, "S").Node(kPass, "P").Node(kPass, "after");
  Gather(builder, "G");
  // P.out goes to the gather and to the back edge, which gives the walk the round S.parts → P → L
  // → S. Without the second wire S would not be met again and the test would prove nothing.
  builder.Wire("L.loop", "S.in").Wire("S.parts", "P.in").Wire("P.out", "G.in1").Wire("P.out", "L.feedback");
  builder.Wire("G.out", "after.in");
  CollectingSink sink;
  const LoopValidation validation(builder.Graph(), builder.Registry(), sink, true);
  EXPECT_EQ(sink.Diagnostics(), std::vector<FlowDiagnostic>{});
  EXPECT_EQ(validation.ScatterGathers().at(PortKey{"S", "parts"}), std::vector<std::string>{"G"});
}

TEST(LoopValidation, ScatterChecksWaitForConsistentScopes) {
  // A cycle skips the scatter-gather check, so the unfed gather goes unreported.
  GraphBuilder builder;
  // The template makes src depend on its own output, a cycle of one node. The wiring to G is
  // otherwise that of BuiltInGatherHasNoScatter, which does report the gather.
  builder.Node(kSource, "src", {{"key", "{{src.out}}"}});
  Gather(builder, "G");
  builder.Wire("src.out", "G.in1");
  CollectingSink sink;
  LoopValidation validation(builder.Graph(), builder.Registry(), sink, true);
  // A count of one rules out a ScatterGather finding beside the cycle. ASSERT ends the test on a
  // mismatch, so the index below never reads an empty vector.
  ASSERT_EQ(sink.Diagnostics().size(), 1u);
  EXPECT_EQ(sink.Diagnostics()[0].Code, "Cycle");
}

}  // namespace
}  // namespace quorb
