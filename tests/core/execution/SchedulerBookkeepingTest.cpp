// The quiescence ledger, the outcome map and the gather table.
#include "core/common/Error.h"
#include "core/execution/GatherTable.h"
#include "core/execution/OutcomeMap.h"
#include "core/execution/QuiescenceLedger.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Two iterations of the same loop instance, differing just in their number. Several tests below
// build an equal copy of the first to show that keys compare by value.
const Correlation kIter0 = Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, std::nullopt);
const Correlation kIter1 = Correlation::Of({{"L", LoopFrame{"L#0", 1}}}, std::nullopt);

TEST(QuiescenceLedger, UnderflowTextAndUnchangedCounter) {
  // Reaching exactly zero is allowed; the check refuses a negative sum.
  EXPECT_EQ(QuiescenceLedger::Add(3, -3), 0);
  try {
    QuiescenceLedger::Add(0, -1);
    FAIL() << "no error";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "QuiescenceLedger underflow (0 + -1 < 0) \xE2\x80\x94 scheduler accounting bug.");
  }
  QuiescenceLedger ledger;
  // No body was launched, so ending one would take the in-flight count to -1. The call throws
  // before storing anything, and the count stays 0.
  EXPECT_THROW(ledger.Faulted(), InvalidOperationError);
  EXPECT_EQ(ledger.InFlight(), 0);
  ledger.Launch(0);
  // Ends the launched body and leaves 3 messages queued. Retiring 4 would give 3 - 4 = -1, so that
  // call throws and the queue still holds 3.
  ledger.Completed(3, 0);
  try {
    ledger.RetireQueued(4);
    FAIL() << "no error";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "QuiescenceLedger underflow (3 + -4 < 0) \xE2\x80\x94 scheduler accounting bug.");
  }
  EXPECT_EQ(ledger.Queued(), 3);
}

// Runs each kind of bookkeeping step with its counterpart. A step that adjusted a counter by the
// wrong amount would either throw on the way or leave the ledger above zero at the end.
TEST(QuiescenceLedger, OperationsBalanceBackToZero) {
  QuiescenceLedger ledger;
  EXPECT_TRUE(ledger.IsZero());
  ledger.Launch(0);
  EXPECT_FALSE(ledger.IsZero());
  ledger.Completed(0, 0);
  EXPECT_TRUE(ledger.IsZero());

  // A small run: a launch whose commit holds one message back, a loop, a merge, a gather, a timer and a retry.
  ledger.Launch(0);
  // Queues one message and holds one back. CommitDrained then moves the held one to the queue,
  // which is why 2 are queued afterwards.
  ledger.Completed(1, 1);
  ledger.CommitDrained();
  EXPECT_EQ(ledger.Queued(), 2);
  ledger.LooperConsumed();
  ledger.OpenLoopInstance();
  ledger.LooperCommitted(1, 0);
  ledger.MergeConsumed();
  ledger.MergeForwarded(1, 0);
  ledger.OpenGather();
  ledger.ArmTimer(1);
  ledger.FireTimer(0, 1);
  ledger.RetireParked(1);
  ledger.Launch(1);
  // A fault ends the launched body and the retry then waits on its own counter. Firing it puts a
  // body in flight again, so the cancel that follows has something to take off; without FireRetry
  // it would underflow.
  ledger.Faulted();
  ledger.ScheduleRetry();
  ledger.FireRetry();
  ledger.Canceled();
  ledger.RouteErrorCommitted(1, 0);
  ledger.RouteSeedCommitted(0, 0);
  ledger.RetireQueued(1);
  ledger.CloseGather();
  ledger.CloseLoopInstance();
  EXPECT_TRUE(ledger.IsZero());
}

// One body is left running while messages, a timer, a loop, a retry and a gather are outstanding.
// Stopping clears all of these but not the body, which still has to report its own end before the
// ledger is zero.
TEST(QuiescenceLedger, StopRetireKeepsRunningBodies) {
  QuiescenceLedger ledger;
  ledger.Launch(0);
  ledger.Completed(2, 1);
  ledger.Launch(1);
  ledger.ArmTimer(0);
  ledger.OpenLoopInstance();
  ledger.ScheduleRetry();
  ledger.OpenGather();
  ledger.StopRetire(1);
  EXPECT_EQ(ledger.InFlight(), 1);
  // No counter can be negative, so a sum of 0 proves that each one is 0.
  EXPECT_EQ(ledger.Queued() + ledger.Held() + ledger.Timers() + ledger.LoopInstances() + ledger.Retries() +
                ledger.Gathers(),
            0);
  EXPECT_FALSE(ledger.IsZero());
  ledger.Canceled();
  EXPECT_TRUE(ledger.IsZero());
}

TEST(OutcomeMap, RecordsOutcomesFailuresAndSkippedNodes) {
  OutcomeMap map;
  map.Record("a", Correlation::Root(), BranchOutcome::Produced);
  // No text is given with this failure, so the failure list shows the default sentence for it.
  map.Record("f", kIter0, BranchOutcome::Failed);
  map.Record("g", kIter0, BranchOutcome::Failed, std::string("boom"));
  map.Record("s", kIter0, BranchOutcome::RoutedSkip);
  map.Record("s", kIter1, BranchOutcome::RoutedSkip);
  map.RecordImpossible("t", Correlation::Root());
  // The node s is now skipped in three correlations, yet it appears once in the skipped list.
  // Impossible nodes are recorded as routed skips.
  map.RecordImpossible("s", Correlation::Root());

  EXPECT_EQ(map.TryGet("a", Correlation::Root()), BranchOutcome::Produced);
  EXPECT_EQ(map.TryGet("a", kIter0), std::nullopt);
  EXPECT_EQ(map.TryGet("t", Correlation::Root()), BranchOutcome::RoutedSkip);
  EXPECT_TRUE(map.HasOutcome("f", Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, std::nullopt)));
  EXPECT_EQ(map.Failures(), (std::vector<NodeFailure>{{"f", "Node reported failure."}, {"g", "boom"}}));
  EXPECT_EQ(map.SkippedNodeIds(), (std::vector<std::string>{"s", "t"}));

  // Replaces the earlier Produced outcome of the same key and adds a failure to the end of the
  // list.
  map.Record("a", Correlation::Root(), BranchOutcome::Failed, std::string("later"));
  EXPECT_EQ(map.TryGet("a", Correlation::Root()), BranchOutcome::Failed);
  EXPECT_EQ(map.Failures().back(), (NodeFailure{"a", "later"}));
}

// By index, lookups and records of one correlation object and of equal ones agree, whichever came first: a
// record after a lookup that found nothing, a record that replaces, a lookup by an equal copy.
TEST(OutcomeMap, IndexedRecordsAgreeWithLookupsWhateverTheOrder) {
  OutcomeMap map;
  // Fixes the numbers used below: a is 0 and b is 1. Access by name and by number reach the same
  // outcomes.
  map.IndexNodes({"a", "b"});
  const Correlation same0 = Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, std::nullopt);
  EXPECT_EQ(map.TryGet(0, kIter0), std::nullopt);
  map.Record(0, kIter0, BranchOutcome::Produced);
  EXPECT_EQ(map.TryGet(0, kIter0), BranchOutcome::Produced);
  EXPECT_EQ(map.TryGet(0, same0), BranchOutcome::Produced);
  map.Record(0, kIter0, BranchOutcome::Failed, std::string("replaced"));
  EXPECT_EQ(map.TryGet(0, same0), BranchOutcome::Failed);
  EXPECT_EQ(map.TryGet("a", kIter0), BranchOutcome::Failed);

  EXPECT_EQ(map.TryGet(1, kIter1), std::nullopt);
  EXPECT_EQ(map.TryGet(0, kIter1), std::nullopt);
  map.Record(1, kIter1, BranchOutcome::RoutedSkip);
  map.Record(0, kIter1, BranchOutcome::Produced);
  EXPECT_EQ(map.TryGet(1, kIter1), BranchOutcome::RoutedSkip);
  EXPECT_EQ(map.TryGet(0, kIter1), BranchOutcome::Produced);
  EXPECT_EQ(map.TryGet(1, kIter0), std::nullopt);
  // Node a was recorded three times: twice in iteration 0, where the second replaced the first,
  // and once in iteration 1. Replacing a record counts, looking one up does not.
  EXPECT_EQ(map.RecordCount(0), 3u);
  EXPECT_EQ(map.SkippedNodeIds(), (std::vector<std::string>{"b"}));
}

TEST(GatherTable, EntriesAndCompleteness) {
  GatherTable table;
  // The binding refers to the entry inside the table, so the changes made below are visible to
  // later lookups.
  auto [entry, created] = table.GetOrCreate(Correlation::Root(), "p1");
  EXPECT_TRUE(created);
  EXPECT_FALSE(entry.Count.has_value());
  EXPECT_FALSE(entry.Emitted);
  entry.Parts.emplace(2, Message{Value("c")});
  entry.Parts.emplace(0, Message{Value("a")});
  entry.DeadIndices.insert(1);
  EXPECT_FALSE(entry.IsComplete());  // no count yet, whatever arrived
  // Dead indices count as arrived: parts 0 and 2 plus dead index 1 make 3. With a count of 4 one
  // index is still open.
  entry.Count = 3;
  EXPECT_TRUE(entry.IsComplete());
  entry.Count = 4;
  EXPECT_FALSE(entry.IsComplete());
  EXPECT_EQ(entry.Parts.begin()->second.Payload, Value("a"));  // sorted by index

  auto [same, createdAgain] = table.GetOrCreate(Correlation::Root(), "p1");
  EXPECT_FALSE(createdAgain);
  EXPECT_EQ(&same, &entry);
  EXPECT_TRUE(table.GetOrCreate(kIter0, "p1").second);
  EXPECT_TRUE(table.GetOrCreate(Correlation::Root(), "p2").second);
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.Find(kIter1, "p1"), nullptr);
  // The address is unchanged after two more entries were added, so callers may keep a reference to
  // an entry while the table grows.
  EXPECT_EQ(table.Find(Correlation::Root(), "p1"), &entry);
}

}  // namespace
}  // namespace quorb
