// The readiness decision table: ready, impossible, fail-loud candidate or neither, and the row rules.
#include "core/execution/ReadinessTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb {
namespace {

using S = InputState;
constexpr S P = S::Pending;
constexpr S Sat = S::Satisfied;
constexpr S E = S::Empty;
constexpr S T = S::TentativeImpossible;
constexpr S I = S::Impossible;

// Selects how Node() fills the readiness record. AllOf and Tolerate both leave Kind and AnyOfPorts
// at their defaults and differ just in the TolerateMissing flag.
enum class Shape { AllOf, AnyOf, Tolerate };

// A node "n" with inputs a and b (for AnyOf both are any-of ports) and, when `withRef`, one template reference
// to r.out.
NodeReadiness Node(Shape shape, bool withRef) {
  NodeReadiness node;
  node.NodeId = "n";
  node.ConnectedInputs = {"a", "b"};
  if (shape == Shape::AnyOf) {
    node.Kind = ActivationKind::AnyOf;
    node.AnyOfPorts = {"a", "b"};
  }
  // The tolerance covers the connected inputs, not the template reference: a tolerant node with
  // (Sat, Sat) and an empty reference is still expected to be a fail-loud candidate, and with an
  // impossible one to be impossible.
  node.TolerateMissing = shape == Shape::Tolerate;
  if (withRef) node.TemplateRefs = {PortKey{"r", "out"}};
  return node;
}

// One line of the decision table: the input states and the three answers expected for them. The
// answers are checked separately, because all three can be false while the node still waits and
// two can be true at once.
struct Row {
  Shape shape;
  S a;
  S b;
  std::optional<S> ref;  // none: the node has no template reference
  bool ready;
  bool impossible;
  bool failLoud;
};

class ReadinessTable : public ::testing::TestWithParam<Row> {};

// Builds a fresh tracker per row, so no state carries over between rows. For AllOf (Sat, E) both
// inputs have settled and one is empty, so the node is a fail-loud candidate; for (E, P) nothing
// is decided while b may still move.
TEST_P(ReadinessTable, Decides) {
  const Row& row = GetParam();
  // The constructor already creates the rows for the root correlation, so the Set calls below take
  // effect without a MaterializeRows call.
  ReadinessTracker tracker({Node(row.shape, row.ref.has_value())});
  const Correlation& root = Correlation::Root();
  // Rows move from Pending only, so set each once from its initial Pending state.
  tracker.Set("n", "a", root, row.a);
  tracker.Set("n", "b", root, row.b);
  // A node without the reference has no template row, and a Set on a row that does not exist is
  // dropped, so this is done just for rows that carry a reference state.
  if (row.ref) tracker.Set("n", ReadinessTracker::TemplatePortName("r", "out"), root, *row.ref);
  EXPECT_EQ(tracker.IsNodeReady("n", root), row.ready);
  EXPECT_EQ(tracker.IsNodeImpossible("n", root), row.impossible);
  EXPECT_EQ(tracker.IsFailLoudCandidate("n", root), row.failLoud);
}

// For all-of nodes an impossible input outranks an empty one: (E, I) is impossible and not
// fail-loud. Being ready needs both inputs satisfied and, where there is one, the reference as
// well.
INSTANTIATE_TEST_SUITE_P(
    AllOf, ReadinessTable,
    ::testing::Values(Row{Shape::AllOf, P, P, std::nullopt, false, false, false},
                      Row{Shape::AllOf, Sat, Sat, std::nullopt, true, false, false},
                      Row{Shape::AllOf, Sat, P, std::nullopt, false, false, false},
                      Row{Shape::AllOf, Sat, E, std::nullopt, false, false, true},
                      Row{Shape::AllOf, Sat, I, std::nullopt, false, true, false},
                      Row{Shape::AllOf, E, I, std::nullopt, false, true, false},
                      Row{Shape::AllOf, E, P, std::nullopt, false, false, false},
                      Row{Shape::AllOf, Sat, T, std::nullopt, false, false, false},
                      Row{Shape::AllOf, Sat, Sat, Sat, true, false, false},
                      Row{Shape::AllOf, Sat, Sat, P, false, false, false},
                      Row{Shape::AllOf, Sat, Sat, E, false, false, true},
                      Row{Shape::AllOf, Sat, Sat, I, false, true, false},
                      Row{Shape::AllOf, Sat, Sat, T, false, false, false},
                      Row{Shape::AllOf, E, Sat, Sat, false, false, true}));

// One satisfied port is enough, even beside a pending or impossible one, and the node is given up
// once both ports are dead: (I, I) is impossible, but one E among them, as in (E, I), makes it
// fail-loud. The reference is judged on top: (Sat, P) waits while its reference is P, and (P, P)
// is impossible at once when its reference is I.
INSTANTIATE_TEST_SUITE_P(
    AnyOf, ReadinessTable,
    ::testing::Values(Row{Shape::AnyOf, Sat, P, std::nullopt, true, false, false},
                      Row{Shape::AnyOf, P, P, std::nullopt, false, false, false},
                      Row{Shape::AnyOf, I, P, std::nullopt, false, false, false},
                      Row{Shape::AnyOf, I, I, std::nullopt, false, true, false},
                      Row{Shape::AnyOf, E, I, std::nullopt, false, false, true},
                      Row{Shape::AnyOf, E, E, std::nullopt, false, false, true},
                      Row{Shape::AnyOf, E, P, std::nullopt, false, false, false},
                      Row{Shape::AnyOf, T, T, std::nullopt, false, false, false},
                      Row{Shape::AnyOf, Sat, I, std::nullopt, true, false, false},
                      Row{Shape::AnyOf, Sat, P, P, false, false, false},
                      Row{Shape::AnyOf, Sat, P, Sat, true, false, false},
                      Row{Shape::AnyOf, P, P, I, false, true, false},
                      Row{Shape::AnyOf, E, I, P, false, false, false},
                      Row{Shape::AnyOf, I, I, E, false, true, true},
                      Row{Shape::AnyOf, I, I, Sat, false, true, false},
                      Row{Shape::AnyOf, Sat, E, E, false, false, false}));

// Tolerated inputs need to settle, not to succeed: (I, I) is ready, while (Sat, P) and (Sat, T)
// still wait. An empty reference decides without waiting for them, so (P, P) with reference E is
// already a fail-loud candidate.
INSTANTIATE_TEST_SUITE_P(
    TolerateMissing, ReadinessTable,
    ::testing::Values(Row{Shape::Tolerate, I, I, std::nullopt, true, false, false},
                      Row{Shape::Tolerate, Sat, E, std::nullopt, true, false, false},
                      Row{Shape::Tolerate, Sat, P, std::nullopt, false, false, false},
                      Row{Shape::Tolerate, Sat, T, std::nullopt, false, false, false},
                      Row{Shape::Tolerate, I, I, Sat, true, false, false},
                      Row{Shape::Tolerate, Sat, Sat, P, false, false, false},
                      Row{Shape::Tolerate, Sat, Sat, E, false, false, true},
                      Row{Shape::Tolerate, P, P, E, false, false, true},
                      Row{Shape::Tolerate, Sat, Sat, I, false, true, false}));

// Note the AnyOf row (I, I, ref E): the rules make such a node both impossible and a fail-loud candidate.

TEST(ReadinessTracker, NodeWithoutDependenciesIsAlwaysReady) {
  NodeReadiness lone;
  lone.NodeId = "lone";
  ReadinessTracker tracker({lone});
  const Correlation other = Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, std::nullopt);
  EXPECT_TRUE(tracker.IsNodeReady("lone", Correlation::Root()));
  // No rows were ever created for this iteration. The answer holds all the same, because a node
  // with no inputs and no references has nothing to wait for.
  EXPECT_TRUE(tracker.IsNodeReady("lone", other));
  EXPECT_FALSE(tracker.IsNodeImpossible("lone", other));
  EXPECT_FALSE(tracker.IsFailLoudCandidate("lone", other));
  EXPECT_TRUE(tracker.AreTemplateRefsReady("lone", other));
}

TEST(ReadinessTracker, SettledRowsNeverChangeAndMissingRowsAreNotCreated) {
  ReadinessTracker tracker({Node(Shape::AllOf, true)});
  const Correlation& root = Correlation::Root();
  tracker.Set("n", "a", root, Sat);
  // A write to a settled row is ignored without an error, so the first settled state wins.
  tracker.Set("n", "a", root, I);
  EXPECT_EQ(tracker.Get("n", "a", root), Sat);

  // Walks b through T, P, T and I: a tentative row may go back or forward, and both moves must
  // take effect before the final one settles it.
  tracker.Set("n", "b", root, T);
  tracker.Set("n", "b", root, P);  // the cascade may take a tentative row back
  tracker.Set("n", "b", root, T);
  tracker.Set("n", "b", root, I);
  EXPECT_EQ(tracker.Get("n", "b", root), I);

  // An unknown port is dropped by Set and read as pending by Get, so a misspelled port name shows
  // up as a node that waits, not as an exception.
  tracker.Set("n", "nope", root, Sat);
  EXPECT_EQ(tracker.Get("n", "nope", root), P);

  const Correlation iteration = Correlation::Of({{"L", LoopFrame{"L#0", 1}}}, std::nullopt);
  EXPECT_FALSE(tracker.IsMaterialized("n", iteration));
  tracker.Set("n", "a", iteration, Sat);  // no rows yet: nothing happens
  EXPECT_EQ(tracker.Get("n", "a", iteration), P);
  // Unlike an unknown port, an unknown node throws.
  EXPECT_THROW(tracker.IsNodeReady("missing", root), std::out_of_range);
}

TEST(ReadinessTracker, MaterializeCreatesRowsOnceWithTemplateStatesFromTheFunction) {
  NodeReadiness node = Node(Shape::AllOf, true);
  ReadinessTracker tracker({node});
  const std::string tref = ReadinessTracker::TemplatePortName("r", "out");
  // The template row lives beside the input rows under a composed name: prefix, node id, dot,
  // port.
  EXPECT_EQ(tref, "tref:r.out");
  EXPECT_TRUE(tracker.IsMaterialized("n", Correlation::Root()));
  EXPECT_EQ(tracker.Get("n", tref, Correlation::Root()), P);

  const Correlation c = Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, std::nullopt);
  int asked = 0;
  // The function supplies the first state of each template row. It is asked once here, for the one
  // reference, and not for the inputs a and b, which start pending.
  tracker.MaterializeRows(node, c, [&](std::string_view id, std::string_view port) {
    ++asked;
    EXPECT_EQ(id, "r");
    EXPECT_EQ(port, "out");
    return Sat;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(tracker.Get("n", tref, c), Sat);
  EXPECT_TRUE(tracker.AreTemplateRefsReady("n", c));
  // Gives the second materialization something to destroy: had it rebuilt the rows, a would be
  // back at P and the reference would be I.
  tracker.Set("n", "a", c, E);
  tracker.MaterializeRows(node, c, [&](std::string_view, std::string_view) {
    ++asked;
    return I;
  });
  EXPECT_EQ(asked, 1);  // already materialized: rows keep their states
  EXPECT_EQ(tracker.Get("n", "a", c), E);
  // An empty input counts as dead for good, while b, still pending, does not.
  EXPECT_TRUE(tracker.IsInputDeadTerminal("n", "a", c));
  EXPECT_FALSE(tracker.IsInputDeadTerminal("n", "b", c));
  EXPECT_FALSE(tracker.AnyTemplateRefDead("n", c));

  // Uses a new iteration because the rows of the earlier one are fixed by now. The lookup below
  // builds its own equal correlation, so rows are found by value and not by object.
  tracker.MaterializeRows(node, Correlation::Of({{"L", LoopFrame{"L#0", 1}}}, std::nullopt),
                          [](std::string_view, std::string_view) { return E; });
  EXPECT_TRUE(tracker.AnyTemplateRefDead("n", Correlation::Of({{"L", LoopFrame{"L#0", 1}}}, std::nullopt)));
}

}  // namespace
}  // namespace quorb
