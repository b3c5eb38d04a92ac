// Live output: per-stream caps, the run budget, their markers, closing, and concurrent writers with a pump.
#include "core/concurrency/Channel.h"
#include "core/execution/NodeOutputSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

const std::string kTruncated(NodeOutputSink::kTruncatedMarker);
const std::string kBacklog(NodeOutputSink::kBacklogMarker);

// Collects posted events; posting never blocks.
struct Collector {
  // Guards events. Code that reads the vector directly has to take it too.
  std::mutex mutex;
  std::vector<NodeOutputReceived> events;

  // The callback keeps a pointer to this collector, so the collector must outlive each sink that
  // uses it; the tests declare it first.
  NodeOutputSink::EmitCallback Emit() {
    return [this](ExecutionEvent event) {
      std::lock_guard lock(mutex);
      // An event of another kind makes std::get throw, so it cannot slip through unnoticed.
      events.push_back(std::get<NodeOutputReceived>(std::move(event)));
    };
  }
  std::vector<std::string> Texts(OutputStream stream) {
    std::lock_guard lock(mutex);
    std::vector<std::string> texts;
    for (const auto& e : events) {
      if (e.Stream == stream) texts.push_back(e.Text);
    }
    return texts;
  }
};

TEST(LiveOutput, MarkerTexts) {
  EXPECT_EQ(kTruncated, "\xE2\x80\xA6[quorb: live output truncated]");
  EXPECT_EQ(kBacklog, "\xE2\x80\xA6[quorb: live output dropped \xE2\x80\x94 consumer backlog]");
  const auto budget = OutputBudget::CreateDefault();
  EXPECT_EQ(budget->ByteCap(), 8388608);
  EXPECT_EQ(budget->EventCap(), 20000);
  // The stream cap is 10 MiB and the run's byte cap 8 MiB, so one stream can exhaust the default
  // budget before its own cap if nothing is released.
  EXPECT_EQ(NodeOutputSink::kDefaultStreamCap, 10485760);
}

TEST(LiveOutput, StreamCapPublishesUpToTheCapThenOneMarker) {
  Collector collector;
  // Without a budget only the stream cap applies. The default budget would take eight of these
  // lines, 8388600 bytes, and refuse the ninth.
  NodeOutputSink sink("n", 1, collector.Emit(), nullptr);
  // 10 lines of 1048575 bytes plus their line ends fill the 10 MiB cap exactly.
  const std::string line(1048575, 'x');
  for (int i = 0; i < 10; ++i) sink.Write(OutputStream::StdOut, line);
  sink.Write(OutputStream::StdOut, "");  // one byte more: over the cap
  // Once the marker is out, the stream stays silent: neither this line nor a second marker
  // follows.
  sink.Write(OutputStream::StdOut, "more");
  // Each stream is counted by itself, so a full StdOut does not stop StdErr.
  sink.Write(OutputStream::StdErr, "err still flows");

  const auto out = collector.Texts(OutputStream::StdOut);
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(out[9], line);
  EXPECT_EQ(out[10], kTruncated);
  EXPECT_EQ(collector.Texts(OutputStream::StdErr), (std::vector<std::string>{"err still flows"}));
  // Taken only after the last call to Texts, which locks the same non-recursive mutex and would
  // otherwise deadlock.
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.events.front().NodeId, "n");
  EXPECT_EQ(collector.events.front().Activation, 1);
}

TEST(LiveOutput, EmptyLineCostsOneByteAgainstTheStreamAndNoneAgainstTheBudget) {
  Collector collector;
  auto budget = OutputBudget::CreateDefault();
  // With a stream cap of 2, two empty lines use it up through their line ends, and the third would
  // need a third byte.
  NodeOutputSink sink("n", 1, collector.Emit(), budget, 2);
  sink.Write(OutputStream::StdOut, "");
  sink.Write(OutputStream::StdOut, "");
  EXPECT_EQ(budget->EventsReserved(), 2);
  EXPECT_EQ(budget->BytesReserved(), 0);
  sink.Write(OutputStream::StdOut, "");
  EXPECT_EQ(collector.Texts(OutputStream::StdOut), (std::vector<std::string>{"", "", kTruncated}));
  // The forced marker is reserved too, so the pump's release balances it.
  EXPECT_EQ(budget->EventsReserved(), 3);
  EXPECT_EQ(budget->BytesReserved(), static_cast<std::int64_t>(kTruncated.size()));
}

TEST(LiveOutput, FullBudgetDropsLinesWithOneBacklogMarkerAndResumesAfterDelivery) {
  Collector collector;
  // Room for 1000 bytes and two events, so the third line is refused for the event count alone.
  auto budget = std::make_shared<OutputBudget>(1000, 2);
  NodeOutputSink sink("n", 3, collector.Emit(), budget);
  sink.Write(OutputStream::StdOut, "one");
  sink.Write(OutputStream::StdOut, "two");
  sink.Write(OutputStream::StdOut, "dropped");
  // The backlog marker is one per sink, not per stream, so this line disappears without a trace on
  // StdErr.
  sink.Write(OutputStream::StdErr, "dropped too");
  EXPECT_EQ(collector.Texts(OutputStream::StdOut), (std::vector<std::string>{"one", "two", kBacklog}));
  EXPECT_TRUE(collector.Texts(OutputStream::StdErr).empty());
  EXPECT_EQ(budget->EventsReserved(), 3);  // the marker was forced past the cap

  // The pump delivers everything and gives the reservations back.
  budget->Release(3);
  // Each release returns one event together with the bytes of its text, so three calls are needed
  // to bring both counters to zero.
  budget->Release(3);
  budget->Release(static_cast<std::int32_t>(kBacklog.size()));
  EXPECT_EQ(budget->EventsReserved(), 0);
  EXPECT_EQ(budget->BytesReserved(), 0);
  sink.Write(OutputStream::StdOut, "three");
  sink.Write(OutputStream::StdOut, "four");
  sink.Write(OutputStream::StdOut, "five");  // refused again, but no second marker
  EXPECT_EQ(collector.Texts(OutputStream::StdOut), (std::vector<std::string>{"one", "two", kBacklog, "three", "four"}));

  // Bytes count too: a line larger than the byte cap never fits.
  auto small = std::make_shared<OutputBudget>(4, 100);
  Collector other;
  NodeOutputSink byBytes("m", 1, other.Emit(), small);
  byBytes.Write(OutputStream::StdErr, "abcd");
  // A line that fills the cap exactly is accepted; this one would make 5 bytes of 4.
  byBytes.Write(OutputStream::StdErr, "e");
  EXPECT_EQ(other.Texts(OutputStream::StdErr), (std::vector<std::string>{"abcd", kBacklog}));
}

TEST(LiveOutput, WritesAfterCloseVanish) {
  Collector collector;
  auto budget = OutputBudget::CreateDefault();
  NodeOutputSink sink("n", 1, collector.Emit(), budget);
  sink.Close();
  sink.Write(OutputStream::StdOut, "late");
  EXPECT_TRUE(collector.Texts(OutputStream::StdOut).empty());
  // A line refused after closing must reserve nothing, because no event would ever reach a pump to
  // give it back.
  EXPECT_EQ(budget->EventsReserved(), 0);
  // The stream value is checked even on a closed sink, so a bad one throws where a good one is
  // silently ignored.
  EXPECT_THROW(sink.Write(static_cast<OutputStream>(2), "x"), std::out_of_range);
}

// A held sink reserves its lines at once but posts them only when released (in order, then live), or hands them
// back when it is closed while still held.
TEST(LiveOutput, HeldSinkPostsItsLinesOnReleaseOrHandsThemBackOnClose) {
  Collector collector;
  auto budget = OutputBudget::CreateDefault();
  NodeOutputSink released("n", 1, collector.Emit(), budget, NodeOutputSink::kDefaultStreamCap, true);
  released.Write(OutputStream::StdOut, "a");
  released.Write(OutputStream::StdOut, "b");
  EXPECT_TRUE(collector.Texts(OutputStream::StdOut).empty());
  // Held lines already count against the run, so holding a sink cannot be used to exceed the
  // budget.
  EXPECT_EQ(budget->EventsReserved(), 2);
  released.Release();
  released.Write(OutputStream::StdOut, "c");
  EXPECT_EQ(collector.Texts(OutputStream::StdOut), (std::vector<std::string>{"a", "b", "c"}));
  // Release has already posted everything, so closing finds nothing left to hand back.
  EXPECT_TRUE(released.CloseTakingHeld().empty());

  NodeOutputSink closed("m", 1, collector.Emit(), nullptr, NodeOutputSink::kDefaultStreamCap, true);
  closed.Write(OutputStream::StdErr, "x");
  // The lines go to the caller and not through the callback; from here on the caller decides what
  // becomes of them.
  const std::vector<ExecutionEvent> held = closed.CloseTakingHeld();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(std::get<NodeOutputReceived>(held[0]).Text, "x");
  closed.Write(OutputStream::StdErr, "late");
  // Releasing after the close posts nothing, otherwise x would exist twice.
  closed.Release();
  EXPECT_TRUE(collector.Texts(OutputStream::StdErr).empty());
}

TEST(LiveOutput, FailedPostGivesItsReservationBack) {
  auto budget = OutputBudget::CreateDefault();
  // The reservation is made before the post, so a throwing callback has to undo it before the
  // error reaches the writer.
  NodeOutputSink sink("n", 1, [](ExecutionEvent) { throw std::runtime_error("queue gone"); }, budget);
  EXPECT_THROW(sink.Write(OutputStream::StdOut, "line"), std::runtime_error);
  EXPECT_EQ(budget->EventsReserved(), 0);
  EXPECT_EQ(budget->BytesReserved(), 0);
}

// Several threads write through sinks of one run while a pump delivers and releases, as a run does: every
// event is delivered in per-writer order, each sink marks its backlog at most once, and the budget balances.
TEST(LiveOutput, ConcurrentWritersAndPumpKeepOrderAndBalance) {
  // The event cap is the one that binds: 18000 short lines compete for 64 places, while their
  // bytes stay far below the byte cap.
  auto budget = std::make_shared<OutputBudget>(1 << 20, 64);
  Channel<ExecutionEvent> queue;
  const auto emit = [&queue](ExecutionEvent event) { queue.Write(std::move(event)); };
  constexpr int kSinks = 3;
  constexpr int kThreadsPerSink = 2;
  constexpr int kLines = 3000;
  std::vector<std::unique_ptr<NodeOutputSink>> sinks;
  for (int s = 0; s < kSinks; ++s) {
    // The activation is the sink index plus one, which lets the pump find the sink of an event
    // again.
    sinks.push_back(std::make_unique<NodeOutputSink>("n" + std::to_string(s), s + 1, emit, budget));
  }

  // These tallies need no lock: only the pump thread touches them until it is joined. Starting at
  // -1 lets sequence number 0 count as an increase.
  std::vector<std::vector<int>> lastSeen(kSinks, std::vector<int>(kThreadsPerSink, -1));
  std::vector<int> backlogMarkers(kSinks, 0);
  bool ordered = true;
  std::thread pump([&] {
    while (auto event = queue.Read({})) {
      const auto& output = std::get<NodeOutputReceived>(*event);
      const int sink = output.Activation - 1;
      // Markers must be sorted out first, since their text does not have the form thread, colon,
      // number that is parsed below.
      if (output.Text == kBacklog) {
        ++backlogMarkers[sink];
      } else {
        // For 1:2999 this gives thread 1 and sequence 2999; it relies on thread numbers of a
        // single digit.
        const int thread = output.Text[0] - '0';
        const int seq = std::stoi(output.Text.substr(2));
        // Gaps are fine, because refused lines are missing; only a step back or a repeat breaks
        // the order.
        ordered = ordered && seq > lastSeen[sink][thread];
        lastSeen[sink][thread] = seq;
      }
      budget->Release(static_cast<std::int32_t>(output.Text.size()));
    }
  });

  std::vector<std::thread> writers;
  for (int s = 0; s < kSinks; ++s) {
    for (int t = 0; t < kThreadsPerSink; ++t) {
      // The loop counters are captured by value, as they change while the threads are running.
      writers.emplace_back([&, s, t] {
        for (int i = 0; i < kLines; ++i) {
          sinks[s]->Write(t % 2 == 0 ? OutputStream::StdOut : OutputStream::StdErr,
                          std::to_string(t) + ":" + std::to_string(i));
        }
      });
    }
  }
  for (auto& w : writers) w.join();
  for (auto& sink : sinks) sink->Close();
  // The order matters: the queue is completed only when no writer can post any more, and the pump
  // is joined after that, since its read loop ends only on a completed, drained queue.
  queue.Complete();
  pump.join();

  EXPECT_TRUE(ordered);
  for (int s = 0; s < kSinks; ++s) EXPECT_LE(backlogMarkers[s], 1);
  // Refused lines reserved nothing and forced markers were released like other events, so both
  // counters return to zero.
  EXPECT_EQ(budget->EventsReserved(), 0);
  EXPECT_EQ(budget->BytesReserved(), 0);
}

}  // namespace
}  // namespace quorb
