// Several producer threads feed one store while a taker drains it: no line is lost unseen, the caps hold.
#include "editor/RunActivityStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorb::editor {
namespace {

// What the taker learned about one node's output across all deltas.
struct NodeSeen {
  std::int64_t lastSeq = 0;
  std::int64_t received = 0;
  std::int64_t dropped = 0;
  std::int64_t lastIndex = -1;
  bool ordered = true;
  bool contiguous = true;
};

void Absorb(const ActivityDelta& delta, std::map<QString, NodeSeen>& seen, std::int64_t& logLast,
            std::int64_t& logReceived, bool& withinCaps) {
  for (const OutputChunk& chunk : delta.Output) {
    NodeSeen& node = seen[chunk.NodeId];
    if (chunk.Lines.size() > static_cast<std::size_t>(RunActivityStore::kOutputMaxLines)) withinCaps = false;
    std::int64_t size = 0;
    for (const auto& line : chunk.Lines) size += 2 * line.Item.Text.size();
    if (size > RunActivityStore::kOutputMaxSize) withinCaps = false;
    // Lines not handed out must have been evicted, and the chunk says how many were.
    const std::int64_t gap = chunk.Lines.front().Seq - node.lastSeq - 1;
    if (gap < 0 || gap > chunk.Dropped - node.dropped) node.contiguous = false;
    for (std::size_t i = 1; i < chunk.Lines.size(); ++i) {
      if (chunk.Lines[i].Seq != chunk.Lines[i - 1].Seq + 1) node.contiguous = false;
    }
    for (const auto& line : chunk.Lines) {
      const std::int64_t index = line.Item.Text.section(u':', 1).toLongLong();
      if (index <= node.lastIndex) node.ordered = false;
      node.lastIndex = index;
    }
    node.lastSeq = chunk.Lines.back().Seq;
    node.received += static_cast<std::int64_t>(chunk.Lines.size());
    node.dropped = chunk.Dropped;
  }
  for (const auto& entry : delta.Log) {
    if (entry.Seq != logLast + 1 && delta.LogDropped == 0) withinCaps = false;
    logLast = entry.Seq;
    ++logReceived;
  }
}

TEST(RunActivityStoreConcurrent, ProducersAndATakerLoseNoLine) {
  constexpr int kProducers = 4;
  constexpr int kNodesEach = 3;
  constexpr int kLinesEach = 2'000;  // below the per-node cap: every line must arrive
  constexpr int kFloodLines = 12'000;  // above it: what is missing must be reported as dropped

  RunActivityStore store;
  store.BeginSession(std::nullopt);
  std::atomic<int> running{kProducers + 1};

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int n = 0; n < kNodesEach; ++n) {
        const std::string node = "p" + std::to_string(p) + "n" + std::to_string(n);
        store.IntakeExecution(NodeStarted{node});
        store.IntakeExecution(ActivationStarted{node, 1, 1});
      }
      for (int i = 0; i < kLinesEach; ++i) {
        for (int n = 0; n < kNodesEach; ++n) {
          const std::string node = "p" + std::to_string(p) + "n" + std::to_string(n);
          store.IntakeExecution(NodeOutputReceived{node, 1, i % 7 == 0 ? OutputStream::StdErr : OutputStream::StdOut,
                                                   "\x1B[2mline:" + std::to_string(i) + "\x1B[0m"});
        }
        if (i % 500 == 0) store.IntakeExecution(NodeStatusReported{"p" + std::to_string(p) + "n0", "busy"});
      }
      for (int n = 0; n < kNodesEach; ++n) {
        const std::string node = "p" + std::to_string(p) + "n" + std::to_string(n);
        store.IntakeExecution(ActivationEnded{node, 1, ActivationOutcome::Completed, 1, std::nullopt});
        store.IntakeExecution(NodeCompleted{node, NodeResult::Empty(), 1});
      }
      running.fetch_sub(1);
    });
  }
  // One node shared by two threads' worth of output, far past its cap, plus debugger traffic.
  producers.emplace_back([&] {
    for (int i = 0; i < kFloodLines; ++i) {
      store.IntakeExecution(NodeOutputReceived{"flood", 1, OutputStream::StdOut, "flood:" + std::to_string(i)});
      if (i % 1'000 == 0) {
        store.IntakeDebug(BreakpointHit{"flood", {}});
        store.IntakeDebug(Resumed{"flood"});
      }
    }
    running.fetch_sub(1);
  });

  std::map<QString, NodeSeen> seen;
  std::int64_t logLast = 0;
  std::int64_t logReceived = 0;
  bool withinCaps = true;
  std::int64_t takes = 0;
  while (running.load() > 0) {
    Absorb(store.TakeDelta(), seen, logLast, logReceived, withinCaps);
    (void)store.SnapshotOutput(u"flood"_qs);
    ++takes;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& producer : producers) producer.join();
  store.EndSession();
  Absorb(store.TakeDelta(), seen, logLast, logReceived, withinCaps);

  EXPECT_GT(takes, 0);
  EXPECT_TRUE(withinCaps);
  for (int p = 0; p < kProducers; ++p) {
    for (int n = 0; n < kNodesEach; ++n) {
      const QString node = u"p%1n%2"_qs.arg(p).arg(n);
      SCOPED_TRACE(node.toStdString());
      const NodeSeen& s = seen[node];
      EXPECT_EQ(s.received, kLinesEach);
      EXPECT_EQ(s.dropped, 0);
      EXPECT_TRUE(s.ordered);
      EXPECT_TRUE(s.contiguous);
      EXPECT_EQ(s.lastIndex, kLinesEach - 1);
    }
  }
  const NodeSeen& flood = seen[u"flood"_qs];
  EXPECT_TRUE(flood.ordered);
  EXPECT_TRUE(flood.contiguous);
  EXPECT_EQ(flood.lastIndex, kFloodLines - 1);
  const OutputSnapshot held = store.SnapshotOutput(u"flood"_qs);
  EXPECT_EQ(held.Lines.size(), static_cast<std::size_t>(RunActivityStore::kOutputMaxLines));
  EXPECT_EQ(held.Dropped, kFloodLines - RunActivityStore::kOutputMaxLines);
  // Every line was either handed out or counted as dropped, never both.
  EXPECT_LE(flood.received, kFloodLines);
  EXPECT_GE(flood.received + held.Dropped, kFloodLines);
  // Each producer node logs its start and completion and its first node's statuses; the flood one pause per
  // breakpoint.
  EXPECT_EQ(logReceived, kProducers * (kNodesEach * 2 + kLinesEach / 500) + kFloodLines / 1'000);
}

}  // namespace
}  // namespace quorb::editor
