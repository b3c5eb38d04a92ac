// ScopeAnalysis: pairing, membership, region and nesting findings with their texts and node lists.
#include "core/validation/ScopeAnalysis.h"

#include "core/abstractions/UnknownNodeTypeException.h"
#include "tests/core/validation/ValidationGraphs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorb {
namespace {

using validation_test::GraphBuilder;
using validation_test::kAnyOf;
using validation_test::kJoin3;
using validation_test::kMaybe;

constexpr std::string_view kSource = "test.source";
constexpr std::string_view kPass = "test.pass";
constexpr std::string_view kOpen = "test.scope.open";
constexpr std::string_view kClose = "test.scope.close";
constexpr std::string_view kLoop = "control.loop";
using Kind = ScopeFindingKind;
using Membership = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Runs the loop analysis first, because ScopeAnalysis takes its result as an input. Tests that
// need the analysis without it build ScopeAnalysis themselves and pass nullptr.
ScopeAnalysisResult Analyze(GraphBuilder& g) {
  const LoopAnalysisResult loops = LoopValidation::Analyze(g.Graph(), g.Registry());
  // The analysis is given the address of a local, so loops has to stay alive until Run has
  // returned; the result goes back by value.
  ScopeAnalysis analysis(g.Graph(), g.Registry(), &loops);
  return analysis.Run();
}

// Flattens the membership into pairs that can be compared and printed. The iteration order is
// kept, so the tests pin the order in which nodes appear as well as their scopes.
Membership MembershipOf(const ScopeAnalysisResult& result) {
  Membership membership;
  for (const auto& [node, scopes] : result.Membership) {
    membership.emplace_back(node, std::vector<std::string>(scopes.begin(), scopes.end()));
  }
  return membership;
}

// Builds an expected finding and fills in the tier, so that the cases need not repeat it.
ScopeFinding Finding(Kind kind, std::string scope, std::vector<std::string> nodes, std::string detail) {
  // The tier follows from the enumerator's number: 0 to 3 give PairShape, 4 and above Structural.
  // Inserting or moving a value in ScopeFindingKind therefore shifts the tier expected here.
  const ScopeFindingTier tier = static_cast<int>(kind) <= 3 ? ScopeFindingTier::PairShape : ScopeFindingTier::Structural;
  return ScopeFinding{kind, tier, std::move(scope), std::move(nodes), std::move(detail)};
}

// Adds a scope-begin. Like Close, it returns the builder for chaining and wires nothing; begin and
// end are matched only by the equal values of scopeId and closesScope.
GraphBuilder& Open(GraphBuilder& g, std::string_view id, std::string scope) {
  return g.Node(kOpen, id, {{"scopeId", std::move(scope)}});
}
GraphBuilder& Close(GraphBuilder& g, std::string_view id, std::string scope) {
  return g.Node(kClose, id, {{"closesScope", std::move(scope)}});
}

// src → open(s1) → a → close(s1) → after.
void Chain(GraphBuilder& g) {
  // The node ids are part of the texts expected by the cases that extend this chain, and x, F or a
  // template are attached to a.out or a by name.
  g.Node(kSource, "src").Node(kPass, "a").Node(kPass, "after");
  Open(g, "open", "s1");
  Close(g, "close", "s1");
  g.Wire("src.out", "open.in").Wire("open.out", "a.in").Wire("a.out", "close.in").Wire("close.out", "after.in");
}

TEST(ScopeAnalysis, NoBoundariesNoMembership) {
  GraphBuilder g;
  g.Node(kSource, "a").Node(kPass, "b").Wire("a.out", "b.in");
  Open(g, "blank", "");
  const ScopeAnalysisResult result = Analyze(g);
  // Nodes outside a scope have no entry at all; a and b don't appear with an empty set.
  EXPECT_TRUE(result.Membership.empty());
  EXPECT_TRUE(result.Findings.empty());
}

TEST(ScopeAnalysis, PairedChainHoldsThePathUpToTheEnd) {
  GraphBuilder g;
  Chain(g);
  // No wire leads to reader. It joins the scope only through the template, which shows that a
  // reference carries membership just as a wire does.
  g.Node(kPass, "reader", {{"key", "{{a.out}}"}});
  const ScopeAnalysisResult result = Analyze(g);
  // src lies before the begin and after lies behind the end, so both are missing: the end belongs
  // to its scope but doesn't pass it on.
  EXPECT_EQ(MembershipOf(result),
            (Membership{{"open", {"s1"}}, {"a", {"s1"}}, {"close", {"s1"}}, {"reader", {"s1"}}}));
  // reader takes no wired input and reaches nothing: it escapes the region.
  EXPECT_EQ(result.Findings,
            (std::vector<ScopeFinding>{Finding(Kind::ScopeRegionEscapes, "s1", {"reader"},
                                               "region node 'reader' has no forward path that reaches the scope-end "
                                               "'close'; the region must be single-exit (no escape).")}));
}

struct FindingCase {
  const char* Name;
  std::function<void(GraphBuilder&)> Build;
  // All findings in the order they are reported; an empty list means that the graph passes.
  std::vector<ScopeFinding> Expected;
  friend void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.Name; }
};

class ScopeFindings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(ScopeFindings, ReportsExactlyTheseFindings) {
  GraphBuilder g;
  GetParam().Build(g);
  // Vector equality checks count, order, kind, tier, node lists and text together, so a case also
  // proves that no further finding appears.
  EXPECT_EQ(Analyze(g).Findings, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    ScopeAnalysis, ScopeFindings,
    ::testing::Values(
        FindingCase{"StraightChain", Chain, {}},
        FindingCase{"BlankScopeIdIsAScope",
                    [](GraphBuilder& g) { Open(g, "open", " "); },
                    {Finding(Kind::UnpairedScopeBegin, " ", {"open"},
                             "scope-begin scopeId ' ' has no matching scope-end (closesScope).")}},
        FindingCase{"UnpairedBeginAndEnd",
                    [](GraphBuilder& g) {
                      // The end is added before the begin, yet the begin's finding is expected
                      // first: the order follows the kind of the finding, not the order of the
                      // nodes.
                      Close(g, "end2", "s2");
                      Open(g, "begin1", "s1");
                    },
                    {Finding(Kind::UnpairedScopeBegin, "s1", {"begin1"},
                             "scope-begin scopeId 's1' has no matching scope-end (closesScope)."),
                     Finding(Kind::UnpairedScopeEnd, "s2", {"end2"},
                             "scope-end closesScope 's2' has no matching scope-begin.")}},
        FindingCase{"TwoBeginsOneEnd",
                    [](GraphBuilder& g) {
                      Open(g, "b1", "s1");
                      Open(g, "b2", "s1");
                      Close(g, "e", "s1");
                      // b2 has no path to e, but no finding about reachability is expected. The
                      // shared id is reported once, with both begins in one node list.
                      g.Wire("b1.out", "e.in");
                    },
                    {Finding(Kind::ScopeIdCollision, "s1", {"b1", "b2"}, "2 scope-begin nodes share scopeId 's1'.")}},
        FindingCase{"TwoBeginsNoEnd",
                    [](GraphBuilder& g) {
                      // Without an end the same id breaks two rules, and both are reported, the
                      // collision first. The unpaired finding names b1 and b2 together instead of
                      // giving one finding for each.
                      Open(g, "b1", "s1");
                      Open(g, "b2", "s1");
                    },
                    {Finding(Kind::ScopeIdCollision, "s1", {"b1", "b2"}, "2 scope-begin nodes share scopeId 's1'."),
                     Finding(Kind::UnpairedScopeBegin, "s1", {"b1", "b2"},
                             "scope-begin scopeId 's1' has no matching scope-end (closesScope).")}},
        FindingCase{"TwoEnds",
                    [](GraphBuilder& g) {
                      Open(g, "b", "s1");
                      Close(g, "e1", "s1");
                      Close(g, "e2", "s1");
                      // Both ends are reachable from b, so nothing but their number is wrong. The
                      // node list holds the ends and leaves out the begin.
                      g.Wire("b.out", "e1.in").Wire("b.out", "e2.in");
                    },
                    {Finding(Kind::DuplicateScopeEnd, "s1", {"e1", "e2"}, "2 scope-end nodes close scopeId 's1'.")}},
        FindingCase{"AnyOfRegionNode",
                    [](GraphBuilder& g) {
                      Open(g, "open", "s1");
                      Close(g, "close", "s1");
                      // X has one wired input, so any-of and all-of would behave alike here; the
                      // activation is refused all the same.
                      g.Node(kAnyOf, "X").Wire("open.out", "X.in1").Wire("X.out", "close.in");
                    },
                    {Finding(Kind::ScopeRegionNotAllOf, "s1", {"X"},
                             "region node 'X' has effective AnyOf activation; a scope region must be all-of so the "
                             "marker provably reaches the end.")}},
        FindingCase{"AnyOfEndIsFine",
                    [](GraphBuilder& g) {
                      Open(g, "open", "s1");
                      // The closesScope value makes this any-of node the end of s1. The all-of
                      // rule covers the nodes on the way to the end, not the end itself, unlike X
                      // in the case before.
                      g.Node(kAnyOf, "end", {{"closesScope", "s1"}}).Wire("open.out", "end.in1");
                    },
                    {}},
        FindingCase{"RecoveringPolicies",
                    [](GraphBuilder& g) {
                      Open(g, "open", "s1");
                      Close(g, "close", "s1");
                      // Each node breaks one half of the rule: F continues on error with no
                      // retries, R stops on error but has two retries. Either half alone is enough
                      // for a finding.
                      g.Node("test.fail.continue", "F").Node("test.fail.retry", "R");
                      g.Wire("open.out", "F.in").Wire("F.out", "R.in").Wire("R.out", "close.in");
                    },
                    {Finding(Kind::ScopeRegionUnsafePolicy, "s1", {"F"},
                             "region node 'F' has OnError=Continue/RetryCount=0; a scope region requires OnError.Stop "
                             "with RetryCount==0 (a recovering fault could still reach the end)."),
                     Finding(Kind::ScopeRegionUnsafePolicy, "s1", {"R"},
                             "region node 'R' has OnError=Stop/RetryCount=2; a scope region requires OnError.Stop "
                             "with RetryCount==0 (a recovering fault could still reach the end).")}},
        FindingCase{"SideBranchEscapes",
                    [](GraphBuilder& g) {
                      Chain(g);
                      // a still reaches close, but the region takes in everything that a.out
                      // feeds, and x leads nowhere. The finding names x, not the node where the
                      // path forks.
                      g.Node(kPass, "x").Wire("a.out", "x.in");
                    },
                    {Finding(Kind::ScopeRegionEscapes, "s1", {"x"},
                             "region node 'x' has no forward path that reaches the scope-end 'close'; the region "
                             "must be single-exit (no escape).")}},
        FindingCase{"OutsideWiredInputsReportedOnce",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "u").Node(kSource, "v").Node(kJoin3, "J");
                      Open(g, "open", "s1");
                      Close(g, "close", "s1");
                      // u.out may feed open.in, since a begin takes its input from outside. The
                      // same output on J.in2 is refused because J lies within the region.
                      g.Wire("u.out", "open.in").Wire("open.out", "J.in1").Wire("u.out", "J.in2");
                      // v.out on in3 is a second outside input of J, but only the first, in2 from
                      // u, is reported: one finding for the node, not one for each wire.
                      g.Wire("v.out", "J.in3").Wire("J.out", "close.in");
                    },
                    {Finding(Kind::ScopeRegionExternalInput, "s1", {"J", "u"},
                             "region node 'J' takes a wired input on 'in2' from 'u.out', which is outside the scope "
                             "region; a region node may only take inputs from within the region or begin.")}},
        FindingCase{"OutsideTemplateInput",
                    [](GraphBuilder& g) {
                      Chain(g);
                      // src already feeds the region through open. Reading it again from inside,
                      // past the begin, is still an outside dependency, and a template is held to
                      // that as a wire is.
                      g.Set("a", "key", "{{src.out}}");
                    },
                    {Finding(Kind::ScopeRegionExternalInput, "s1", {"a", "src"},
                             "region node 'a' reads a template ref '{{src.out}}' from outside the scope region; a "
                             "region node may only depend on values from within the region or begin.")}},
        FindingCase{"UnguaranteedOutputReportedOnceAcrossScopes",
                    [](GraphBuilder& g) {
                      Open(g, "o1", "s1");
                      Open(g, "o2", "s2");
                      Close(g, "c2", "s2");
                      Close(g, "c1", "s1");
                      g.Node(kMaybe, "M").Node(kPass, "a").Node(kJoin3, "J");
                      // M.out feeds a and J, and M lies in both s1 and s2. Two edges in two scopes
                      // could give four findings; the case expects one, under the outer scope s1.
                      g.Wire("o1.out", "o2.in").Wire("o2.out", "M.in").Wire("M.out", "a.in").Wire("M.out", "J.in1");
                      g.Wire("a.out", "J.in2").Wire("o2.out", "J.in3").Wire("J.out", "c2.in").Wire("c2.out", "c1.in");
                    },
                    {Finding(Kind::ScopeRegionUnguaranteedOutput, "s1", {"M"},
                             "scope-carrying edge originates from 'M.out', which is not guaranteed-single-on-success "
                             "(must be MinBurst==1 && MaxBurst==1 and not a routing/scatter output); the end could "
                             "be stranded.")}},
        FindingCase{"EndBehindARoutingOutput",
                    [](GraphBuilder& g) {
                      Open(g, "open", "s1");
                      Close(g, "close", "s1");
                      // One wire breaks two rules, seen from its two ends: close sits behind a
                      // branch output, and R.a is no output that is sure to deliver. Hence one
                      // finding names close and the other R.
                      g.Node("test.router", "R").Wire("open.out", "R.in").Wire("R.a", "close.in");
                    },
                    {Finding(Kind::ScopeEndInBranch, "s1", {"close"},
                             "scope boundary 'close' is behind a branch output 'R.a' (If/Gate/Split); a scope "
                             "boundary may not sit behind a conditional/scatter output (v1)."),
                     Finding(Kind::ScopeRegionUnguaranteedOutput, "s1", {"R"},
                             "scope-carrying edge originates from 'R.a', which is not guaranteed-single-on-success "
                             "(must be MinBurst==1 && MaxBurst==1 and not a routing/scatter output); the end could "
                             "be stranded.")}},
        FindingCase{"BeginInsideALoopEndOutside",
                    [](GraphBuilder& g) {
                      g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "a");
                      Open(g, "open", "s1");
                      Close(g, "close", "s1");
                      // The begin sits in the loop body and the end behind L.done.
                      g.Wire("src.out", "L.in").Wire("L.loop", "open.in").Wire("open.out", "a.in");
                      // From a the only way to close leads through L.feedback and out of the loop,
                      // and the scope doesn't follow it. So the end counts as not reached, besides
                      // the begin being in a loop and the two being in different loop scopes.
                      g.Wire("a.out", "L.feedback").Wire("L.done", "close.in");
                    },
                    {Finding(Kind::ScopeBeginInLoop, "s1", {"open"},
                             "scope boundary 'open' is inside a Looper body; a scope may not open/close inside a "
                             "loop (v1)."),
                     Finding(Kind::ScopeBoundaryCrossesLoop, "s1", {"open", "close"},
                             "scope-begin 'open' and scope-end 'close' are in different loop scopes; a scope must "
                             "open and close in the same loop scope."),
                     Finding(Kind::ScopeEndNotReached, "s1", {"open", "close"},
                             "scope-end 'close' is not reachable from begin 'open' over the scope-carrying "
                             "closure.")}},
        FindingCase{"EndBeforeBegin",
                    [](GraphBuilder& g) {
                      Close(g, "close", "s1");
                      Open(g, "open", "s1");
                      // F recovers from errors and leads nowhere, so in a region with a reachable
                      // end it would be reported for both. Here the wire runs from close to open,
                      // and the missing path to the end is the only finding.
                      g.Node("test.fail.continue", "F").Wire("close.out", "open.in").Wire("open.out", "F.in");
                    },
                    {Finding(Kind::ScopeEndNotReached, "s1", {"open", "close"},
                             "scope-end 'close' is not reachable from begin 'open' over the scope-carrying "
                             "closure.")}},
        FindingCase{"NestedScopes",
                    [](GraphBuilder& g) {
                      Open(g, "oA", "A");
                      Open(g, "oB", "B");
                      Close(g, "cB", "B");
                      Close(g, "cA", "A");
                      // B opens after A and closes before it, so the region of B lies wholly
                      // within that of A.
                      g.Wire("oA.out", "oB.in").Wire("oB.out", "cB.in").Wire("cB.out", "cA.in");
                    },
                    {}},
        FindingCase{"OverlappingScopes",
                    [](GraphBuilder& g) {
                      Open(g, "oA", "A");
                      Open(g, "oB", "B");
                      Close(g, "cA", "A");
                      Close(g, "cB", "B");
                      // The region of A is oA, oB, cA and that of B is oB, cA, cB. They share oB
                      // and cA, yet each has a node the other lacks, so neither contains the
                      // other. One finding covers the pair, listing begin and end of A, then of B.
                      g.Wire("oA.out", "oB.in").Wire("oB.out", "cA.in").Wire("cA.out", "cB.in");
                    },
                    {Finding(Kind::ScopeImproperNesting, "A", {"oA", "cA", "oB", "cB"},
                             "scopes 'A' and 'B' overlap but neither nests within the other (LIFO violation).")}},
        FindingCase{"CycleKeepsOnlyPairingFindings",
                    [](GraphBuilder& g) {
                      Chain(g);
                      // Reading its own output makes a a cycle of one node.
                      g.Set("a", "key", "{{a.out}}");
                      // F would break the policy rule and the single-exit rule of s1. Neither is
                      // reported, which shows that the region checks are skipped once there is a
                      // cycle.
                      g.Node("test.fail.continue", "F").Wire("a.out", "F.in");
                      // A pairing fault that has nothing to do with the cycle, placed here to
                      // prove that pairing is still checked.
                      Open(g, "lonely", "s2");
                    },
                    {Finding(Kind::UnpairedScopeBegin, "s2", {"lonely"},
                             "scope-begin scopeId 's2' has no matching scope-end (closesScope).")}}),
    [](const ::testing::TestParamInfo<FindingCase>& info) { return info.param.Name; });

TEST(ScopeAnalysis, UnpairedBeginsFloodEverythingDownstream) {
  GraphBuilder g;
  Open(g, "b1", "s1");
  Open(g, "b2", "s1");
  Close(g, "e", "s1");
  // e closes s1, but with two begins for the id it doesn't stop the flood: x, behind e, is still a
  // member. In a properly paired chain the node behind the end is not.
  g.Node(kPass, "x").Node(kPass, "y").Wire("b1.out", "e.in").Wire("e.out", "x.in").Wire("b2.out", "y.in");
  // The expected order shows the walk: b1 is followed to its end through e and x before b2 and y
  // are taken up, although b2 was added to the graph second.
  EXPECT_EQ(MembershipOf(Analyze(g)),
            (Membership{{"b1", {"s1"}}, {"e", {"s1"}}, {"x", {"s1"}}, {"b2", {"s1"}}, {"y", {"s1"}}}));
}

TEST(ScopeAnalysis, BackEdgesCarryNoScope) {
  GraphBuilder g;
  g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "body");
  Open(g, "open", "s1");
  Close(g, "close", "s1");
  g.Wire("src.out", "L.in").Wire("L.loop", "body.in").Wire("body.out", "L.feedback");
  // open.out also feeds L.break. If that wire carried the scope, L and then body would become
  // members of s1; the expected membership holds only open and close.
  g.Wire("src.out", "open.in").Wire("open.out", "close.in").Wire("open.out", "L.break");
  EXPECT_EQ(MembershipOf(Analyze(g)), (Membership{{"open", {"s1"}}, {"close", {"s1"}}}));
}

TEST(ScopeAnalysis, FloodStaysInsideTheBeginsLoop) {
  GraphBuilder g;
  // The node outside reads a.out by template, a link that carries a scope elsewhere. Here it would
  // lead from the loop body to a node behind the loop.
  g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "a").Node(kPass, "outside", {{"key", "{{a.out}}"}});
  Open(g, "open", "s1");
  // s1 has no end, so nothing but the loop can stop the flood. It halts at a: neither L, through
  // the feedback wire, nor outside, through the template, gets the scope.
  g.Wire("src.out", "L.in").Wire("L.loop", "open.in").Wire("open.out", "a.in").Wire("a.out", "L.feedback");
  g.Wire("L.done", "outside.in");
  EXPECT_EQ(MembershipOf(Analyze(g)), (Membership{{"open", {"s1"}}, {"a", {"s1"}}}));
}

TEST(ScopeAnalysis, WithoutLoopAnalysisOnlyPairingRuns) {
  GraphBuilder g;
  Chain(g);
  // x leaves the region without reaching close, which SideBranchEscapes reports when there is a
  // loop analysis. The template on after would likewise put that node into s1.
  g.Node(kPass, "x").Wire("a.out", "x.in").Set("after", "key", "{{a.out}}");
  // A null loop result is a valid input: Run still pairs the scopes and works out the membership,
  // but leaves out the region checks.
  ScopeAnalysis analysis(g.Graph(), g.Registry(), nullptr);
  const ScopeAnalysisResult result = analysis.Run();
  EXPECT_TRUE(result.Findings.empty());
  // Template references come from the loop analysis; without one only wires carry the scope.
  EXPECT_EQ(MembershipOf(result), (Membership{{"open", {"s1"}}, {"a", {"s1"}}, {"close", {"s1"}}, {"x", {"s1"}}}));
}

TEST(ScopeAnalysis, UnregisteredTypeFailsTheConstructor) {
  GraphBuilder g;
  g.Node(validation_test::kBurst, "X");
  // Holds the registry for the whole test, because the analysis gets a plain reference to it. This
  // registry doesn't know the type of X.
  const std::shared_ptr<NodeRegistry> kitOnly = testkit::MakeKitRegistry();
  // Run is not called, so the exception comes from the constructor: an unknown type ends the
  // analysis before there is any finding.
  EXPECT_THROW(ScopeAnalysis(g.Graph(), *kitOnly, nullptr), UnknownNodeTypeException);
}

TEST(ScopeAnalysis, KindNamesForTheRefusal) {
  // A sample of the kinds and one tier. The names equal the enumerators' spelling, so renaming an
  // enumerator means changing its text too.
  EXPECT_EQ(ToString(ScopeFindingKind::UnpairedScopeBegin), "UnpairedScopeBegin");
  EXPECT_EQ(ToString(ScopeFindingKind::ScopeImproperNesting), "ScopeImproperNesting");
  EXPECT_EQ(ToString(ScopeFindingKind::ScopeRegionUnguaranteedOutput), "ScopeRegionUnguaranteedOutput");
  EXPECT_EQ(ToString(ScopeFindingTier::Structural), "Structural");
}

}  // namespace
}  // namespace quorb
