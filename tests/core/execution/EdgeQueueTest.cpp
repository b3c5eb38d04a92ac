// Connection queues: capacity and its allowance, the full-queue error, matching dequeues that keep order, and the
// shared count.
#include "core/execution/EdgeQueue.h"

#include "core/common/Error.h"
#include "core/dataflow/Correlation.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Fills small queues, then checks counts, free slots, error texts and the order of what is left.
// InLoop builds messages whose loop frame gives them a correlation, which lets the dequeue tests
// pick one instance out of a mixed queue. Predicates that accept everything drain a queue, and
// ones that accept nothing show that a miss changes nothing.
Message InLoop(const std::string& instance, std::int32_t iteration, const std::string& payload) {
  return Message{Value(payload), MessageMetadata::Empty().With("loop:L", LoopFrame{instance, iteration})};
}

TEST(EdgeQueue, FullQueueRefusesWithTheOwnersText) {
  EdgeQueue queue(7, 1, 1);
  EXPECT_EQ(queue.FreeSlots(), 1);
  queue.Enqueue(Message{Value("first")});
  EXPECT_EQ(queue.FreeSlots(), 0);
  try {
    queue.Enqueue(Message{Value("second")});
    FAIL() << "no error";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Edge 7 is full (capacity 1); the owner must check FreeSlots before enqueue.");
  }
  // The refused message must leave no trace: one message is held and it is still the first.
  ASSERT_EQ(queue.Count(), 1);
  EXPECT_EQ(queue.Messages().front().Payload, Value("first"));
}

// The allowance a stall adds is part of the limit: the full-queue error guards it as it guards the capacity, and
// it stays once the queue empties.
TEST(EdgeQueue, AllowanceRaisesTheLimitForGoodAndTheFullErrorStillGuardsIt) {
  EdgeQueue queue(3, 1, 1);
  queue.Enqueue(Message{Value("first")});
  queue.Grow();
  EXPECT_EQ(queue.Capacity(), 1);
  EXPECT_EQ(queue.Allowance(), 1);
  EXPECT_EQ(queue.FreeSlots(), 1);
  queue.Enqueue(Message{Value("second")});
  EXPECT_EQ(queue.FreeSlots(), 0);
  try {
    queue.Enqueue(Message{Value("third")});
    FAIL() << "no error";
  } catch (const InvalidOperationError& e) {
    // The text reports the raised limit, capacity 1 plus allowance 1, although Capacity() itself
    // still answers 1.
    EXPECT_STREQ(e.what(), "Edge 3 is full (capacity 2); the owner must check FreeSlots before enqueue.");
  }
  ASSERT_EQ(queue.Count(), 2);

  while (queue.TryDequeueMatching([](const Message&) { return true; })) {
  }
  EXPECT_EQ(queue.FreeSlots(), 2);
}

TEST(EdgeQueue, MatchingDequeueTakesTheFirstOfItsCorrelationAndKeepsTheRestInOrder) {
  EdgeQueue queue(0, 64, 1);
  queue.Enqueue(InLoop("A", 0, "a1"));
  queue.Enqueue(InLoop("B", 0, "b1"));
  queue.Enqueue(InLoop("A", 0, "a2"));
  // The frame is keyed L here and loop:L in the metadata InLoop writes; FromMessage has to bring
  // both to the same correlation.
  const Correlation a = Correlation::Of({{"L", LoopFrame{"A", 0}}}, std::nullopt);
  const auto ofA = [&a](const Message& m) { return Correlation::FromMessage(m) == a; };

  const Message* peeked = queue.PeekMatching(ofA);
  ASSERT_NE(peeked, nullptr);
  EXPECT_EQ(peeked->Payload, Value("a1"));
  EXPECT_EQ(queue.Count(), 3);

  // One call takes one message: a1 leaves, while a2 has the same correlation but stays, still
  // behind b1.
  auto taken = queue.TryDequeueMatching(ofA);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->Payload, Value("a1"));
  ASSERT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.Messages().front().Payload, Value("b1"));
  EXPECT_EQ(queue.Messages().back().Payload, Value("a2"));

  const auto none = [](const Message&) { return false; };
  EXPECT_FALSE(queue.TryDequeueMatching(none));
  EXPECT_EQ(queue.PeekMatching(none), nullptr);
  EXPECT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.FreeSlots(), 62);
}

TEST(EdgeQueue, SharedCounterFollowsEveryQueueThroughRefusalsAndDequeuesFromAnyPosition) {
  EdgeQueue first(0, 2, 1);
  EdgeQueue second(1, 4, 1);
  // Queued before a counter is attached, so CountInto has to add what the queue already holds.
  first.Enqueue(Message{Value("held before")});
  std::int64_t counted = 0;
  first.CountInto(&counted);
  second.CountInto(&counted);
  EXPECT_EQ(counted, 1);

  first.Enqueue(InLoop("A", 0, "a"));
  // Both slots are taken, so this throws and must not be counted: 2 here and 2 in the other queue
  // make 4.
  EXPECT_THROW(first.Enqueue(Message{Value("over")}), InvalidOperationError);
  second.Enqueue(InLoop("A", 0, "x"));
  second.Enqueue(InLoop("B", 0, "y"));
  EXPECT_EQ(counted, 4);

  const Correlation b = Correlation::Of({{"L", LoopFrame{"B", 0}}}, std::nullopt);
  // The message for B lies behind the one for A, so this removal happens away from the front.
  ASSERT_TRUE(second.TryDequeueMatching([&b](const Message& m) { return Correlation::FromMessage(m) == b; }));
  EXPECT_FALSE(second.TryDequeueMatching([](const Message&) { return false; }));
  EXPECT_EQ(counted, 3);
  while (first.TryDequeueMatching([](const Message&) { return true; })) {
  }
  while (second.TryDequeueMatching([](const Message&) { return true; })) {
  }
  EXPECT_EQ(counted, 0);
}

}  // namespace
}  // namespace quorb
