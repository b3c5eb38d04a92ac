// The port value store: replace-or-append, exact lookups and the snapshot's precedence.
#include "core/dataflow/PortValueStore.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Checks a store that keeps messages by node, port and correlation, and reduces them to one value
// per port in Snapshot. The tests record values under two iterations of one loop and under the
// root, then compare exact lookups, which never fall back to another correlation, with the
// snapshot, which picks one value for each port. These two constants share key and instance and
// differ only in the iteration, so they count as separate correlations.
const Correlation kIter1 = Correlation::Of({{"L", LoopFrame{"L#0", 1}}}, std::nullopt);
const Correlation kIter2 = Correlation::Of({{"L", LoopFrame{"L#0", 2}}}, std::nullopt);

TEST(PortValueStore, SnapshotPrefersRootThenFirstCommittedCorrelation) {
  PortValueStore store;
  store.Record("n", "out", kIter1, Message{Value("first iteration")});
  store.Record("n", "out", kIter2, Message{Value("second iteration")});
  // The entry keeps its place as the first one, which is why the snapshot below still reports
  // iteration 1 rather than 2.
  store.Record("n", "out", kIter1, Message{Value("first iteration, again")});  // replaced in place
  EXPECT_EQ(store.Entries().size(), 2u);
  EXPECT_EQ(store.Snapshot().at(PortKey{"n", "out"}), Value("first iteration, again"));

  // The root is recorded last and still wins, so precedence doesn't depend on order once a root
  // value exists.
  store.Record("n", "out", Correlation::Root(), Message{Value("root")});
  store.Record("m", "x", kIter2, Message{Value(true)});
  const PortValueMap snapshot = store.Snapshot();
  EXPECT_EQ(snapshot.at(PortKey{"n", "out"}), Value("root"));
  EXPECT_EQ(snapshot.at(PortKey{"m", "x"}), Value(true));

  EXPECT_EQ(store.TryGet("n", "out", kIter2), Value("second iteration"));
  // Port x of m holds a value for iteration 2 only, so asking for the root finds nothing, although
  // the snapshot reports that value.
  EXPECT_EQ(store.TryGet("m", "x", Correlation::Root()), std::nullopt);
  EXPECT_EQ(store.TryGetMessage("n", "nope", Correlation::Root()), nullptr);
}

// A replaced value takes the new message's metadata, whether the old or the new one carries any; a copy of the
// store holds the same.
TEST(PortValueStore, ReplacedValuesKeepTheirOwnMetadata) {
  const MessageMetadata tagged = MessageMetadata::Empty().With("custom", Value("t"));
  PortValueStore store;
  store.Record("n", "out", kIter1, Message{Value("a"), tagged});
  store.Record("n", "out", Correlation::Root(), Message{Value("b")});
  store.Record("n", "out", kIter2, Message{Value("c"), tagged});
  // An untagged message replaces a tagged one here, and the next line does the reverse for the
  // root; neither may leave old metadata behind or lose the new.
  store.Record("n", "out", kIter2, Message{Value("d")});
  store.Record("n", "out", Correlation::Root(), Message{Value("e"), tagged});

  const PortValueStore copy = store;
  // The cast gives both pointers the same const type, without which the braced list would have no
  // single element type.
  for (const PortValueStore* s : {static_cast<const PortValueStore*>(&store), &copy}) {
    EXPECT_EQ(*s->TryGetMessage("n", "out", kIter1), (Message{Value("a"), tagged}));
    EXPECT_EQ(*s->TryGetMessage("n", "out", kIter2), (Message{Value("d")}));
    EXPECT_EQ(*s->TryGetMessage("n", "out", Correlation::Root()), (Message{Value("e"), tagged}));
  }
}

// A report-only slot keeps what the snapshot reports (the root's value, else the first correlation's, each
// replaced in place) and nothing else; other slots keep every value.
TEST(PortValueStore, ReportOnlySlotsKeepWhatTheSnapshotReports) {
  const Correlation kIter3 = Correlation::Of({{"L", LoopFrame{"L#0", 3}}}, std::nullopt);
  PortValueStore store;
  const std::int32_t loopOut = store.PortSlot("n", "out");
  const std::int32_t read = store.PortSlot("m", "out");
  // Marked before anything is recorded, so the same three writes below can be compared on a
  // report-only slot and an ordinary one.
  store.ReportOnly(loopOut);
  for (const std::int32_t slot : {loopOut, read}) {
    store.Record(slot, kIter1, Message{Value("1")});
    store.Record(slot, kIter2, Message{Value("2")});
    store.Record(slot, kIter1, Message{Value("1 again")});
  }
  // Iteration 1 came first, so the slot goes on accepting it, and the root is always accepted;
  // iteration 3 could never be reported.
  EXPECT_TRUE(store.Keeps(loopOut, kIter1));
  EXPECT_TRUE(store.Keeps(loopOut, Correlation::Root()));
  EXPECT_FALSE(store.Keeps(loopOut, kIter3));
  EXPECT_TRUE(store.Keeps(read, kIter3));
  EXPECT_EQ(store.TryGet("n", "out", kIter2), std::nullopt);
  EXPECT_EQ(store.TryGet("m", "out", kIter2), Value("2"));
  // One entry for the report-only slot plus two for the ordinary one.
  EXPECT_EQ(store.Entries().size(), 3u);
  EXPECT_EQ(store.Snapshot().at(PortKey{"n", "out"}), Value("1 again"));

  store.Record(loopOut, Correlation::Root(), Message{Value("root")});
  // With a root value present, a further iteration is dropped and the snapshot stays as it was.
  store.Record(loopOut, kIter3, Message{Value("3")});
  EXPECT_EQ(store.Snapshot().at(PortKey{"n", "out"}), Value("root"));
  EXPECT_EQ(store.TryGet("n", "out", kIter3), std::nullopt);
}

TEST(PortValueStore, FromSnapshotHoldsRootValues) {
  const PortValueStore store = PortValueStore::From({{PortKey{"a", "b"}, Value("v")}});
  EXPECT_EQ(store.TryGet("a", "b", Correlation::Root()), Value("v"));
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(store.TryGetMessage("a", "b", Correlation::Root()), nullptr);
  EXPECT_TRUE(store.TryGetMessage("a", "b", Correlation::Root())->Metadata.SameAs(MessageMetadata::Empty()));
}

}  // namespace
}  // namespace quorb
