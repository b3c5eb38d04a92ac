// The topological sort and the loop step rule and instances.
#include "core/dataflow/GraphTopology.h"

#include "core/common/Error.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/execution/LoopInstanceTable.h"
#include "core/execution/LooperLogic.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

using Ids = std::vector<std::string>;
using Pairs = std::vector<GraphTopology::Dependency>;

// Among the ids whose predecessors are all placed, the smallest goes next, so the result does not
// depend on the order in which ids are passed. For z, a and m with z before a, the ready ids are
// first m and z; m wins, then z, and a comes last although it is the smallest.
TEST(GraphTopology, SortsSmallestReadyIdFirst) {
  struct Case {
    Ids ids;
    // The first id of a pair must come before the second.
    Pairs pairs;
    Ids expected;
  };
  // Comparison is by code unit, so B precedes a and n_10 precedes n_9. A repeated id appears once
  // in the result, a repeated pair changes nothing, and a pair naming an unknown id is skipped,
  // even when it points to itself.
  const Case cases[] = {
      {{}, {}, {}},
      {{"a", "B", "n_9", "n_10"}, {}, {"B", "a", "n_10", "n_9"}},
      {{"b", "c", "a"}, {{"a", "b"}, {"a", "c"}, {"c", "b"}}, {"a", "c", "b"}},
      {{"a", "b"}, {{"a", "b"}, {"a", "b"}}, {"a", "b"}},
      {{"b", "a", "b"}, {}, {"a", "b"}},
      {{"x", "y"}, {{"ghost", "x"}, {"y", "ghost"}, {"ghost", "ghost"}}, {"x", "y"}},
      {{"z", "a", "m"}, {{"z", "a"}}, {"m", "z", "a"}},
      // UTF-16 order: a character beyond U+FFFF sorts before U+FFFD.
      {{"\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}, {}, {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphTopology::Sort(c.ids, c.pairs), c.expected);
}

TEST(GraphTopology, RefusesCycles) {
  // A pair from an id to itself is a cycle as soon as the id is known, unlike the ghost pair
  // above.
  EXPECT_THROW(GraphTopology::Sort({"x"}, {{"x", "x"}}), GraphCycleException);
  try {
    // a and b could be placed, but c and d wait for each other; the sort throws instead of
    // returning the part it could order.
    GraphTopology::Sort({"a", "b", "c", "d"}, {{"a", "b"}, {"c", "d"}, {"d", "c"}});
    FAIL() << "no error";
  } catch (const GraphCycleException& e) {
    EXPECT_STREQ(e.what(), "The graph contains a cycle and cannot be executed.");
  }
}

// The unordered check refuses exactly what the sort refuses.
TEST(GraphTopology, RequireAcyclicAgreesWithTheSort) {
  using Indexed = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::size_t count;
    Indexed pairs;
    bool cycle;
  };
  const Case cases[] = {
      {0, {}, false},
      {3, {{0, 1}, {0, 2}, {2, 1}}, false},
      {2, {{0, 1}, {0, 1}}, false},           // a repeated pair counts once
      {2, {{0, 7}, {7, 1}, {7, 7}}, false},   // pairs out of range are ignored
      {1, {{0, 0}}, true},
      {4, {{0, 1}, {2, 3}, {3, 2}}, true},
      {5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    // Short strings may move when the vector grows, so all names are added before any view is
    // taken, and the vector must outlive the views.
    for (std::size_t i = 0; i < c.count; ++i) names.push_back("n" + std::to_string(i));
    const std::vector<std::string_view> ids(names.begin(), names.end());
    if (c.cycle) {
      EXPECT_THROW(GraphTopology::RequireAcyclic(c.count, c.pairs), GraphCycleException) << c.count;
      EXPECT_THROW(GraphTopology::SortIndexed(ids, c.pairs), GraphCycleException) << c.count;
    } else {
      EXPECT_NO_THROW(GraphTopology::RequireAcyclic(c.count, c.pairs)) << c.count;
      // Only the size is compared: it shows that no node was lost, while the order is covered by
      // the first test.
      EXPECT_EQ(GraphTopology::SortIndexed(ids, c.pairs).size(), c.count);
    }
  }
}

TEST(LooperLogic, Steps) {
  using R = LooperLogic::StepResult;
  const LoopFrame f3{"L#0", 3};
  // A limit of zero or less ends the loop before its first pass, even on entry.
  EXPECT_EQ(LooperLogic::Step("in", std::nullopt, "L#0", 0), (R{std::nullopt, true}));
  EXPECT_EQ(LooperLogic::Step("in", std::nullopt, "L#0", -2), (R{std::nullopt, true}));
  // Entering ignores the frame of another instance and starts L#1 at index 0.
  EXPECT_EQ(LooperLogic::Step("in", f3, "L#1", 1), (R{LoopFrame{"L#1", 0}, false}));
  // The limit counts passes: after index 0 the next would be 1, which is no longer below 1.
  EXPECT_EQ(LooperLogic::Step("feedback", LoopFrame{"L#1", 0}, "L#1", 1), (R{std::nullopt, true}));
  EXPECT_EQ(LooperLogic::Step("break", f3, "L#0", 10), (R{std::nullopt, true}));
  EXPECT_EQ(LooperLogic::Step("break", std::nullopt, "L#0", 10), (R{std::nullopt, true}));
  EXPECT_EQ(LooperLogic::Step("feedback", f3, "L#0", 10), (R{LoopFrame{"L#0", 4}, false}));
  // The next index would not fit in 32 bits, so the loop must end here and not wrap to a negative
  // index.
  EXPECT_EQ(LooperLogic::Step("feedback", LoopFrame{"L#0", 2147483647}, "L#0", 2147483647), (R{std::nullopt, true}));
  EXPECT_THROW(LooperLogic::Step("feedback", std::nullopt, "L#0", 10), InvalidArgumentError);
}

TEST(LoopInstanceTable, MintsRetiresAndClears) {
  LoopInstanceTable table("L");
  const Correlation seedA = Correlation::Root();
  const Correlation seedB = Correlation::Of({{"M", LoopFrame{"M#0", 1}}}, std::nullopt);
  EXPECT_EQ(table.Mint(seedA), "L#0");
  EXPECT_EQ(table.Mint(seedB), "L#1");
  // The number counts instances of the whole table, not per seed, so the same seed gets a new id.
  EXPECT_EQ(table.Mint(seedA), "L#2");
  EXPECT_EQ(table.Instances().at("L#1"), seedB);

  // Minting does not make an instance active; the caller enters it, which is why one entry is
  // counted below after three mints.
  table.ActiveInstances()[seedB] = "L#1";
  table.IterationsInFlight()["L#1"] = 4;
  table.Retire("never-minted");
  EXPECT_EQ(table.ActiveInstances().size(), 1u);
  table.Retire("L#1");
  EXPECT_TRUE(table.ActiveInstances().empty());
  EXPECT_TRUE(table.IterationsInFlight().empty());
  EXPECT_TRUE(table.Instances().contains("L#1"));  // recorded until Clear

  table.ActiveInstances()[seedA] = "L#2";
  table.Retire("L#0");  // an older instance under the same seed leaves the newer one active
  EXPECT_EQ(table.ActiveInstances().at(seedA), "L#2");

  table.Clear();
  EXPECT_TRUE(table.Instances().empty());
  EXPECT_TRUE(table.ActiveInstances().empty());
  // Clear keeps the counter, so an id from before it is never given out again.
  EXPECT_EQ(table.Mint(seedA), "L#3");
}

}  // namespace
}  // namespace quorb
