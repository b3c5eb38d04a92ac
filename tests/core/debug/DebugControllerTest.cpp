// The debug controller on its own and driving real runs through GraphExecutor: breakpoints, pauses, steps,
// aborts from other threads, single-node runs and replays.
#include "core/debug/DebugController.h"

#include "core/common/Error.h"
#include "core/concurrency/Cancellation.h"
#include "core/dataflow/PayloadText.h"
#include "tests/core/execution/ExecutorHarness.h"
#include "tests/kit/FakeNodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorb::testkit {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises the debug controller in two ways: by calling it directly, and by letting real graph
// runs on another thread pause, step, continue and abort through it. A Recorder subscribes to the
// controller and stores its events and resume requests, which the tests compare as short text
// lines. DebugFixture ties a harness, a controller and a recorder together, and its Start method
// wraps a run between BeginRun and EndRun. Tests wait for a recorded line before they act, because
// the run moves on by itself. The constant bounds those waits, so an event that does not come
// fails the wait.
constexpr auto kWait = 10s;

std::string DescribeDebug(const DebugEvent& event) {
  // The final branch takes whatever alternative is left and reads its Event member. A new event
  // type without that member stops the build here instead of being described wrongly.
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, BreakpointHit>) {
          return "hit " + e.NodeId;
        } else if constexpr (std::is_same_v<T, Resumed>) {
          return "resumed " + e.NodeId;
        } else if constexpr (std::is_same_v<T, Stepped>) {
          return "stepped " + e.NodeId;
        } else if constexpr (std::is_same_v<T, Aborted>) {
          return "aborted";
        } else {
          return "activity " + Describe(e.Event);
        }
      },
      event);
}

// Subscribes to a controller's events and resume requests and keeps what it sees.
class Recorder {
public:
  // Both handlers run on the thread that publishes, hence the lock. Events sent before the
  // recorder was built are not in its lists.
  explicit Recorder(DebugController& controller)
      : events_(controller.Events().Subscribe([this](const DebugEvent& event) {
          std::lock_guard lock(mutex_);
          seen_.push_back(event);
          changed_.notify_all();
        })),
        resumes_(controller.ResumeRequests().Subscribe([this](const StepMode& mode) {
          // No notification is sent for modes, so WaitFor can wait for events but not for a resume
          // request.
          std::lock_guard lock(mutex_);
          modes_.push_back(mode);
        })) {}

  // Returns a copy, so a test can go through the events while a run is still adding more.
  std::vector<DebugEvent> Events() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const DebugEvent& event : Events()) lines.push_back(DescribeDebug(event));
    return lines;
  }
  std::vector<StepMode> Modes() {
    std::lock_guard lock(mutex_);
    return modes_;
  }
  // Waits until `count` events described as `line` were seen.
  bool WaitFor(const std::string& line, std::size_t count = 1) {
    // Counts over everything seen since the recorder was built, not since this call, so an event
    // that came earlier satisfies it at once. To wait for a second "hit b", pass a count of 2.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] {
      std::size_t n = 0;
      for (const DebugEvent& event : seen_) n += DescribeDebug(event) == line ? 1 : 0;
      return n >= count;
    });
  }

private:
  // The lock and the lists stand before the subscriptions on purpose: members are destroyed in
  // reverse order, so the subscriptions go first and their handlers do not meet destroyed members.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DebugEvent> seen_;
  std::vector<StepMode> modes_;
  Subscription events_;
  Subscription resumes_;
};

// A harness, a controller over its registry wired into the run options, and a recorder.
struct DebugFixture {
  // The order of these members matters: the controller is built from the harness's registry and
  // the recorder from the controller.
  ExecutorHarness h;
  std::shared_ptr<DebugController> debugger = std::make_shared<DebugController>(h.Registry());
  Recorder recorder{*debugger};

  ExecutionOptions Options(bool activity = false) const {
    ExecutionOptions options = ExecutionOptions::Default();
    options.Debug = debugger;
    options.EmitNodeActivity = activity;
    return options;
  }
  // Starts a debug run on another thread, as the editor does.
  std::future<RunRecord> Start(ExecutionOptions options) {
    // The task uses the fixture through this, so the fixture has to outlive it. The tests declare
    // the future after the fixture; it is therefore destroyed first, and the destructor of a
    // future from std::async waits for the thread.
    return std::async(std::launch::async, [this, options] {
      // BeginRun has to come before the run, since its token is what lets Abort cancel that run.
      const std::stop_token token = debugger->BeginRun({});
      RunRecord record = h.Run(options, std::nullopt, token);
      debugger->EndRun();
      return record;
    });
  }
  std::vector<std::string> RunLines() { return Describe(h.EventsSoFar()); }
};

TEST(DebugController, BreakpointsAreASetOfOrdinalIds) {
  ExecutorHarness h;
  DebugController debugger(h.Registry());
  debugger.SetBreakpoint("A", true);
  // Setting "A" twice and clearing it once leaves it cleared, so breakpoints are not counted. "a"
  // is a different id and keeps its own.
  debugger.SetBreakpoint("A", true);
  debugger.SetBreakpoint("a", true);
  debugger.SetBreakpoint("A", false);
  // Clearing an id that was not set has no effect and raises no error.
  debugger.SetBreakpoint("missing", false);
  EXPECT_FALSE(debugger.IsBreakpointSet("A"));
  EXPECT_FALSE(debugger.ShouldPauseBefore("A"));
  EXPECT_TRUE(debugger.IsBreakpointSet("a"));
  EXPECT_TRUE(debugger.ShouldPauseBefore("a"));
}

TEST(DebugController, ResumeRequestsAreSentAlwaysAndEventsOnlyWhenPaused) {
  ExecutorHarness h;
  DebugController debugger(h.Registry());
  Recorder recorder(debugger);

  debugger.OnBreakpointHit("n", {{"in", Value("x")}});
  // The first call ends the pause and publishes "resumed n". The second finds no pause and sends
  // just its resume request, which is why four modes but only two resume events are expected.
  debugger.Continue();
  debugger.Continue();
  debugger.OnBreakpointHit("m", {});
  debugger.StepOver();
  debugger.StepOver();
  debugger.Abort();  // outside a debug run: only the event

  EXPECT_THAT(recorder.Lines(), ElementsAre("hit n", "resumed n", "hit m", "stepped m", "aborted"));
  // Comparing the whole event also checks the pending inputs, which the text line leaves out.
  EXPECT_EQ(recorder.Events()[0], DebugEvent(BreakpointHit{"n", {{"in", Value("x")}}}));
  EXPECT_THAT(recorder.Modes(), ElementsAre(StepMode::Continue, StepMode::Continue, StepMode::OneActivation,
                                            StepMode::OneActivation));
}

TEST(DebugController, AbortCancelsOnlyTheCurrentRunAndForgetsThePause) {
  ExecutorHarness h;
  DebugController debugger(h.Registry());
  Recorder recorder(debugger);
  // Two separate callers show which of them the controller is linked to after each BeginRun.
  std::stop_source firstCaller;
  std::stop_source secondCaller;

  const std::stop_token first = debugger.BeginRun(firstCaller.get_token());
  const std::stop_token second = debugger.BeginRun(secondCaller.get_token());
  firstCaller.request_stop();
  EXPECT_FALSE(first.stop_requested());  // the first run's link ended with the second BeginRun

  // Puts the controller into a paused state without a real run, so that Abort has a pause to
  // forget.
  debugger.OnBreakpointHit("n", {});
  debugger.Abort();
  EXPECT_TRUE(second.stop_requested());
  EXPECT_FALSE(first.stop_requested());
  // Had Abort kept the pause, this call would add "resumed n" to the lines. Its resume request is
  // still sent.
  debugger.Continue();
  EXPECT_THAT(recorder.Lines(), ElementsAre("hit n", "aborted"));
  EXPECT_THAT(recorder.Modes(), ElementsAre(StepMode::Continue));

  // The caller's own cancellation reaches the run's token too; after EndRun it no longer does.
  std::stop_source third;
  const std::stop_token token = debugger.BeginRun(third.get_token());
  third.request_stop();
  EXPECT_TRUE(token.stop_requested());
  std::stop_source fourth;
  const std::stop_token ended = debugger.BeginRun(fourth.get_token());
  // EndRun cuts the link to the caller, so the stop requested on the next line must not reach the
  // token.
  debugger.EndRun();
  fourth.request_stop();
  EXPECT_FALSE(ended.stop_requested());
}

// Cancellation callbacks run on the aborting thread; they may call back into the controller.
TEST(DebugController, AbortRunsCancellationCallbacksOutsideItsLock) {
  ExecutorHarness h;
  DebugController debugger(h.Registry());
  debugger.SetBreakpoint("n", true);
  const std::stop_token token = debugger.BeginRun({});
  bool sawBreakpoint = false;
  // A stop callback runs inside the stop request. If Abort held its lock at that moment, this
  // query for the same lock would wait for ever.
  std::stop_callback callback(token, [&] { sawBreakpoint = debugger.IsBreakpointSet("n"); });

  auto abort = std::async(std::launch::async, [&] { debugger.Abort(); });
  ASSERT_EQ(abort.wait_for(kWait), std::future_status::ready);
  // The callback has finished before Abort returns, so the flag is final once the future is ready.
  EXPECT_TRUE(sawBreakpoint);
}

TEST(DebugController, BreakpointPausesBeforeTheNodeWithItsPendingInputsAndStepsOver) {
  DebugFixture f;
  f.h.Add("a", kSource, {{"value", "x"}});
  f.h.Add("b", kPass);
  f.h.Add("c", kPass);
  f.h.Connect("a", "out", "b", "in");
  f.h.Connect("b", "out", "c", "in");
  f.debugger->SetBreakpoint("b", true);

  // Expected course: a completes, the run stops before b, the step lets b run and stops before c,
  // and Continue lets the rest go.
  auto run = f.Start(f.Options());
  ASSERT_TRUE(f.recorder.WaitFor("hit b"));
  // The value is already shown as pending input although b has not consumed it yet.
  EXPECT_EQ(f.recorder.Events()[0], DebugEvent(BreakpointHit{"b", {{"in", Value("x")}}}));
  EXPECT_EQ(f.h.Probe().Occurrences("test.pass:"), 0u);  // paused before b ran
  f.debugger->StepOver();                                  // b runs, then the run pauses before c
  // There is no breakpoint on c; this pause comes from the step alone.
  ASSERT_TRUE(f.recorder.WaitFor("hit c"));
  // Index 2, because "hit b" and "stepped b" come before it.
  EXPECT_EQ(f.recorder.Events()[2], DebugEvent(BreakpointHit{"c", {{"in", Value("x")}}}));
  f.debugger->Continue();
  const RunRecord record = run.get();

  ASSERT_EQ(record.ErrorText(), "");
  EXPECT_THAT(f.recorder.Lines(), ElementsAre("hit b", "stepped b", "hit c", "resumed c"));
  EXPECT_THAT(Describe(record.Events), ElementsAre("started a", "completed a", "started b", "completed b",
                                                   "started c", "completed c", "graph Success"));
  EXPECT_EQ(f.debugger->ResumeRequests().SubscriberCount(), 1u);  // only the recorder is left
}

// Nodes launched before the pause finish while it lasts: their completions wait and apply after Continue, in
// the order they arrived.
TEST(DebugController, CompletionsDuringAPauseApplyInArrivalOrderAfterContinue) {
  DebugFixture f;
  // This node waits at the gate, so it is still running when the pause begins and finishes at a
  // moment the test chooses.
  f.h.Add("slow", kStubborn);
  f.h.Add("a", kSource, {{"value", "x"}});
  f.h.Add("quick", kPass);
  f.h.Add("bp", kPass);
  // Both quick and bp take the output of a. Quick is launched before the run reaches the
  // breakpoint on bp, so its completion falls into the pause.
  f.h.Connect("a", "out", "quick", "in");
  f.h.Connect("a", "out", "bp", "in");
  f.debugger->SetBreakpoint("bp", true);

  auto run = f.Start(f.Options());
  ASSERT_TRUE(f.recorder.WaitFor("hit bp")) << ::testing::PrintToString(f.RunLines());
  ASSERT_TRUE(f.h.Probe().WaitFor("test.pass:", kWait));  // quick is running (or done)
  // Give quick's completion time to reach the paused run before slow's; the order checked below holds either
  // way for whatever arrives after Continue.
  std::this_thread::sleep_for(200ms);
  f.h.Gate().Open();
  std::this_thread::sleep_for(100ms);
  // Both bodies have been given time to finish by now, yet their completions must not show in the
  // run's events while the pause lasts.
  for (const std::string& line : f.RunLines()) {
    EXPECT_NE(line, "completed quick");
    EXPECT_NE(line, "completed slow");
  }
  f.debugger->Continue();
  const RunRecord record = run.get();

  ASSERT_EQ(record.ErrorText(), "");
  // Quick finished before the gate opened for slow, so it is applied first. The two waiting
  // completions come before "started bp", although bp was what the run had stopped at.
  EXPECT_THAT(Describe(record.Events),
              ElementsAre("started slow", "started a", "completed a", "started quick", "completed quick",
                          "completed slow", "started bp", "completed bp", "graph Success"));
}

TEST(DebugController, AbortFromAnotherThreadDuringAPauseEndsTheRunAsCancelled) {
  DebugFixture f;
  f.h.Add("a", kSource, {{"value", "x"}});
  f.h.Add("b", kPass);
  f.h.Connect("a", "out", "b", "in");
  f.debugger->SetBreakpoint("b", true);

  auto run = f.Start(f.Options(true));
  ASSERT_TRUE(f.recorder.WaitFor("hit b"));
  // The scheduler loop keeps asking the controller while the abort lands.
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    while (!stop.load()) (void)f.debugger->ShouldPauseBefore("b");
  });
  auto abort = std::async(std::launch::async, [&] { f.debugger->Abort(); });
  ASSERT_EQ(abort.wait_for(kWait), std::future_status::ready);
  ASSERT_EQ(run.wait_for(kWait), std::future_status::ready);
  // The asker loops until this flag is set, so the flag must come before the join.
  stop = true;
  asker.join();
  const RunRecord record = run.get();

  EXPECT_TRUE(record.FailedWith<OperationCanceledError>()) << record.ErrorText();
  // The pause is gone after the abort, so this must not add a "resumed b" line.
  f.debugger->Continue();
  EXPECT_THAT(f.recorder.Lines(), ElementsAre("hit b", "aborted"));
  for (const std::string& line : Describe(record.Events)) {
    EXPECT_NE(line, "started b");
    // With position 0, rfind can match at the start of the line alone, so this rejects any line
    // that begins with "graph": a cancelled run publishes no final graph event.
    EXPECT_NE(line.rfind("graph", 0), 0u) << line;
  }
}

// A subscriber that aborts from inside the pause report (on the scheduler loop itself) does not deadlock.
TEST(DebugController, AbortFromInsideTheBreakpointEventEndsTheRun) {
  DebugFixture f;
  f.h.Add("a", kSource, {{"value", "x"}});
  f.debugger->SetBreakpoint("a", true);
  // Abort publishes its own event while this handler is still running. That event is not a
  // BreakpointHit, so the handler does not call Abort again. The subscription is declared after
  // the fixture and so ends before it.
  Subscription aborter = f.debugger->Events().Subscribe([&](const DebugEvent& event) {
    if (std::holds_alternative<BreakpointHit>(event)) f.debugger->Abort();
  });

  auto run = f.Start(f.Options());
  ASSERT_EQ(run.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(run.get().FailedWith<OperationCanceledError>());
  // The pause was reported before the abort ended it, and no resume event follows.
  EXPECT_THAT(f.recorder.Lines(), ElementsAre("hit a", "aborted"));
}

TEST(DebugController, SingleNodeRunPublishesItsActivityAndNumbersActivationsPerDebugRun) {
  DebugFixture f;
  f.h.Add("e", kEcho, {{"lines", "one|two"}});
  const ExecutionOptions options = f.Options(true);

  // Single-node runs also belong to a debug run: the activation number starts again at BeginRun,
  // not at each call.
  const std::stop_token token = f.debugger->BeginRun({});
  const NodeResult first = f.debugger->RunSingleAsync("e", f.h.Graph(), options, {{"in", Value("v")}}, token);
  // With no inputs given, the echo node returns an empty payload instead of failing.
  const NodeResult second = f.debugger->RunSingleAsync("e", f.h.Graph(), options, {}, token);
  f.debugger->EndRun();
  // Starts a new debug run, so the third activation below is numbered 1 again and not 3.
  f.debugger->BeginRun({});
  (void)f.debugger->RunSingleAsync("e", f.h.Graph(), options, {}, {});
  f.debugger->EndRun();

  ASSERT_EQ(first.Status, NodeStatus::Success);
  ASSERT_EQ(first.Outputs.at("out").size(), 1u);
  EXPECT_EQ(first.Outputs.at("out")[0].Payload, Value("v"));
  EXPECT_NE(first.Outputs.at("out")[0].Metadata.Find("msg:id"), nullptr);  // wrapped as a run would
  EXPECT_EQ(second.Outputs.at("out")[0].Payload, Value());
  const std::vector<std::string> lines = f.recorder.Lines();
  // The "lines" parameter "one|two" yields two output events per activation. Numbers run 1 and 2
  // in the first debug run, then 1 in the second.
  EXPECT_THAT(lines, ElementsAre("activity activation e 1 1", "activity output e 1 one", "activity output e 1 two",
                                 "activity ended e 1 Completed", "activity activation e 2 1",
                                 "activity output e 2 one", "activity output e 2 two", "activity ended e 2 Completed",
                                 "activity activation e 1 1", "activity output e 1 one", "activity output e 1 two",
                                 "activity ended e 1 Completed"));
}

TEST(DebugController, SingleNodeRunEndsTheActivationAsTheNodeEnded) {
  DebugFixture f;
  f.h.Add("f", kFail, {{"error", "bad input"}});
  f.h.Add("t", kThrow, {{"message", "exploded"}});
  f.h.Add("w", kWaitForCancel);
  f.h.Add("quiet", kEcho, {{"lines", "x"}});
  const ExecutionOptions options = f.Options(true);
  f.debugger->BeginRun({});

  // A node that reports failure comes back as a result with its error text, while a node that
  // throws lets its exception through to the caller. In both cases the activation is ended with
  // the reason.
  const NodeResult failed = f.debugger->RunSingleAsync("f", f.h.Graph(), options, {{"in", Value(1)}}, {});
  EXPECT_EQ(failed.Status, NodeStatus::Failed);
  EXPECT_EQ(failed.Error, "bad input");
  EXPECT_THROW(f.debugger->RunSingleAsync("t", f.h.Graph(), options, {{"in", Value(1)}}, {}), std::exception);
  std::stop_source cancel;
  auto waiting = std::async(std::launch::async, [&] {
    return f.debugger->RunSingleAsync("w", f.h.Graph(), options, {{"in", Value(1)}}, cancel.get_token());
  });
  // Waiting until the body runs makes sure that "activity activation w 3 1" is recorded before
  // "aborted".
  ASSERT_TRUE(f.h.Probe().WaitFor("test.wait:", kWait));
  f.debugger->Abort();  // the run's token is not the node's here: the caller's own token cancels it
  // This is what ends the node, so its "Canceled" line follows the "aborted" line from the call
  // above.
  cancel.request_stop();
  EXPECT_THROW(waiting.get(), OperationCanceledError);
  // Without activity events the node writes nowhere and nothing is published.
  (void)f.debugger->RunSingleAsync("quiet", f.h.Graph(), f.Options(false), {}, {});
  f.debugger->EndRun();

  // The numbers 1 to 3 run on across a failed, a throwing and a cancelled node. Nothing mentions
  // "quiet", which ran without activity events.
  EXPECT_THAT(f.recorder.Lines(),
              ElementsAre("activity activation f 1 1", "activity ended f 1 Failed: bad input",
                          "activity activation t 2 1", "activity ended t 2 Failed: exploded",
                          "activity activation w 3 1", "aborted", "activity ended w 3 Canceled"));
}

TEST(DebugController, NonReplayableNodesAreRefusedBeforeAnyEvent) {
  DebugFixture f;
  f.h.Add("a", kSource, {{"value", "x"}});
  f.h.Add("p", kNonReplayable);
  f.h.Connect("a", "out", "p", "in");
  // The literal is split after the section sign because the digit 6 would otherwise be read as
  // part of the hex escape.
  const std::string text =
      "Node 'p' (test.nonReplayable) is non-replayable: it cannot be run or replayed in single-node debug (its "
      "lifecycle side effects require the scheduler). spec \xC2\xA7"
      "6.1";
  // The snapshot holds a value for the connected input, so a refusal of the replay cannot come
  // from an absent value.
  const PortValueMap snapshot{{PortKey{"a", "out"}, Value("x")}};

  // Runs the same check on both ways in: first the direct single run, then the replay. The message
  // must be the same for both.
  for (int replay = 0; replay < 2; ++replay) {
    try {
      if (replay) {
        (void)f.debugger->ReplayAsync("p", f.h.Graph(), f.Options(true), snapshot, {});
      } else {
        (void)f.debugger->RunSingleAsync("p", f.h.Graph(), f.Options(true), {{"in", Value("x")}}, {});
      }
      ADD_FAILURE() << "not refused";
    } catch (const InvalidOperationError& error) {
      EXPECT_EQ(error.what(), text);
    }
  }
  EXPECT_THAT(f.recorder.Events(), IsEmpty());
  // The refusal comes before the body starts, so the node has left no trace in the probe either.
  EXPECT_EQ(f.h.Probe().Occurrences("test.nonReplayable:"), 0u);
}

TEST(DebugController, ReplayRunsTheNodeOnTheLastRunsValuesAndTemplates) {
  DebugFixture f;
  f.h.Add("a", kSource, {{"value", "x"}});
  f.h.Add("b", kEcho, {{"lines", "got {{a.out}}"}});
  f.h.Add("lonely", kPass);
  f.h.Connect("a", "out", "b", "in");
  const RunRecord record = f.h.Run();
  ASSERT_EQ(record.ErrorText(), "");
  // A reference into the finished run's record, which therefore has to stay alive through the
  // replays below.
  const PortValueMap& snapshot = record.Result->PortValues;

  // Inputs are gathered along the connections: b.in is fed by a.out, whose snapshot value is "x".
  // An unconnected node gives an empty map, while an id that is not in the graph is an error.
  EXPECT_EQ(f.debugger->GatherSnapshotInputs("b", f.h.Graph(), snapshot), (DebugInputs{{"in", Value("x")}}));
  EXPECT_THAT(f.debugger->GatherSnapshotInputs("lonely", f.h.Graph(), snapshot), IsEmpty());
  EXPECT_THROW(f.debugger->GatherSnapshotInputs("nobody", f.h.Graph(), snapshot), InvalidOperationError);

  f.debugger->BeginRun({});
  // The snapshot serves twice here: it supplies the input "x" and the value for the template, so
  // the echoed line reads "got x".
  const NodeResult replayed = f.debugger->ReplayAsync("b", f.h.Graph(), f.Options(true), snapshot, {});
  // A single-node run has no other node's values: the template has nothing to read and is refused.
  EXPECT_ANY_THROW(f.debugger->RunSingleAsync("b", f.h.Graph(), f.Options(true), {{"in", Value("y")}}, {}));
  // A replay whose input has no value in the snapshot fails before any event.
  try {
    (void)f.debugger->ReplayAsync("b", f.h.Graph(), f.Options(true), PortValueMap{}, {});
    ADD_FAILURE() << "not refused";
  } catch (const InvalidOperationError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Input port 'in' of node 'b' is connected from 'a.out', which produced no value.");
  }
  f.debugger->EndRun();

  EXPECT_EQ(replayed.Outputs.at("out")[0].Payload, Value("x"));
  // Three lines in all: neither of the two refused calls published an activation.
  EXPECT_THAT(f.recorder.Lines(), ElementsAre("activity activation b 1 1", "activity output b 1 got x",
                                              "activity ended b 1 Completed"));
}

}  // namespace
}  // namespace quorb::testkit
