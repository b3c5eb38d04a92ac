// The run activity store: event fold, output lines and separators, log, pauses, sessions and deltas.
#include "editor/RunActivityStore.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using State = NodeExecutionState;

// 2024-03-05 13:14:15 local time, whatever the machine's zone, so separator times read the same everywhere.
std::int64_t LocalMs(int h, int m, int s) {
  return QDateTime(QDate(2024, 3, 5), QTime(h, m, s), Qt::LocalTime).toMSecsSinceEpoch();
}

class RunActivityStoreFold : public ::testing::Test {
protected:
  std::int64_t nowMs_ = LocalMs(13, 14, 15);
  // The store asks this lambda for the time, so a test that changes nowMs_ moves the stamps of
  // later events. nowMs_ is declared first so that it already holds a value when the store is
  // built.
  RunActivityStore store_{[this] { return DateTimeOffset::FromUnixMilliseconds(nowMs_); }};

  void Run(const ExecutionEvent& event) { store_.IntakeExecution(event); }
  void Debug(const DebugEvent& event) { store_.IntakeDebug(event); }
  void Out(const std::string& node, std::int32_t activation, std::string text,
           OutputStream stream = OutputStream::StdOut) {
    // The event goes through the same intake as the lifecycle events, and neither NodeStarted nor
    // ActivationStarted has to come first: output alone makes the node known to the store.
    Run(NodeOutputReceived{node, activation, stream, std::move(text)});
  }

  // Returns a pointer into the delta, so the delta must outlive it. Null means the node did not
  // change since the last take, which several tests assert on purpose.
  static const NodeActivity* Find(const ActivityDelta& delta, const QString& id) {
    auto it = std::find_if(delta.Nodes.begin(), delta.Nodes.end(), [&](const auto& n) { return n.NodeId == id; });
    return it == delta.Nodes.end() ? nullptr : &*it;
  }
  // This takes a delta and so uses up the pending changes of the whole store, log and output
  // included. A second call without a new event for the node fails the expectation. It returns a
  // copy because the local delta ends with the call.
  NodeActivity Activity(const QString& id) {
    const ActivityDelta delta = store_.TakeDelta();
    const NodeActivity* activity = Find(delta, id);
    EXPECT_NE(activity, nullptr) << id.toStdString();
    return activity ? *activity : NodeActivity{};
  }
  // Keeps the text only; tests that care about the sequence number or the kind of a line read the
  // lines directly.
  static std::vector<QString> Texts(const std::vector<Sequenced<OutputLine>>& lines) {
    std::vector<QString> out;
    for (const auto& line : lines) out.push_back(line.Item.Text);
    return out;
  }
  static std::vector<QString> Messages(const ActivityDelta& delta) {
    std::vector<QString> out;
    for (const auto& entry : delta.Log) out.push_back(entry.Item.Message);
    return out;
  }
};

// Arguments left out stay empty optionals, so a result without a skipped list differs from one
// with an empty list.
ExecutionResult Result(ExecutionStatus status, std::int64_t ms, std::optional<std::string> failedNode = {},
                       std::optional<std::string> error = {},
                       std::optional<std::vector<std::string>> skipped = {}) {
  ExecutionResult result;
  result.Status = status;
  result.ElapsedMs = ms;
  result.FailedNodeId = std::move(failedNode);
  result.Error = std::move(error);
  result.SkippedNodeIds = std::move(skipped);
  return result;
}

TEST_F(RunActivityStoreFold, SessionNumbersRiseByOneForEveryKindOfSession) {
  // Zero is the number before the first BeginSession, so a delta with session 0 belongs to no
  // started session.
  EXPECT_EQ(store_.TakeDelta().Session, 0);
  EXPECT_EQ(store_.BeginSession(std::nullopt), 1);
  EXPECT_EQ(store_.BeginSession(u"a"_qs), 2);
  EXPECT_EQ(store_.BeginSession(std::nullopt), 3);
  EXPECT_EQ(store_.TakeDelta().Session, 3);
}

TEST_F(RunActivityStoreFold, SeparatorsMarkEveryActivationChangeButTheFirst) {
  Out("one", 1, "a");
  Out("one", 1, "b");
  Out("two", 1, "x");
  // Moving the clock here puts 09:05:07 into the separators that follow, which shows that a
  // separator carries the time its output arrived and not the time the node began.
  nowMs_ = LocalMs(9, 5, 7);
  Out("two", 2, "y", OutputStream::StdErr);
  Out("three", 3, "z");
  Out("three", 3, "w");

  const OutputSnapshot one = store_.SnapshotOutput(u"one"_qs);
  EXPECT_EQ(Texts(one.Lines), (std::vector<QString>{u"a"_qs, u"b"_qs}));

  // A separator is a line of its own and uses up a sequence number: x is 1, the separator 2 and y
  // 3. It keeps the Separator kind even though the line that caused it came from stderr.
  const OutputSnapshot two = store_.SnapshotOutput(u"two"_qs);
  ASSERT_EQ(two.Lines.size(), 3u);
  EXPECT_EQ(two.Lines[1].Item, (OutputLine{OutputLineKind::Separator, u"\u2500\u2500 activation 2 \u00B7 09:05:07 \u2500\u2500"_qs}));
  EXPECT_EQ(two.Lines[2].Item, (OutputLine{OutputLineKind::StdErr, u"y"_qs}));
  EXPECT_EQ(two.Lines[2].Seq, 3);

  // This node's first output already belongs to activation 3, and it still gets a separator before
  // z. Node one began with activation 1 and got none, so being the first line is not enough to
  // leave the separator out.
  const OutputSnapshot three = store_.SnapshotOutput(u"three"_qs);
  EXPECT_EQ(Texts(three.Lines), (std::vector<QString>{u"\u2500\u2500 activation 3 \u00B7 09:05:07 \u2500\u2500"_qs,
                                                       u"z"_qs, u"w"_qs}));
  EXPECT_EQ(three.Lines[1].Item.Kind, OutputLineKind::StdOut);

  // Going back to an earlier activation is a change too.
  Out("one", 2, "c");
  // The count below is a, b, separator, c, separator, d, which makes six lines.
  Out("one", 1, "d");
  EXPECT_EQ(store_.SnapshotOutput(u"one"_qs).Lines.size(), 6u);
}

TEST_F(RunActivityStoreFold, OutputCleansLinesAndReachesDeltasOnce) {
  // The colour codes around the text are stripped on intake, so the delta and the snapshot both
  // see plain text.
  Out("n", 1, "\x1B[32mok\x1B[0m");
  ActivityDelta delta = store_.TakeDelta();
  EXPECT_TRUE(delta.Nodes.empty());  // output alone does not mark the node changed
  ASSERT_EQ(delta.Output.size(), 1u);
  EXPECT_EQ(delta.Output[0].NodeId, u"n"_qs);
  EXPECT_EQ(Texts(delta.Output[0].Lines), (std::vector<QString>{u"ok"_qs}));
  EXPECT_EQ(delta.Output[0].FirstSeq, 1);
  EXPECT_EQ(delta.Output[0].Dropped, 0);

  Out("n", 1, "more");
  delta = store_.TakeDelta();
  ASSERT_EQ(delta.Output.size(), 1u);
  EXPECT_EQ(delta.Output[0].Lines, (std::vector<Sequenced<OutputLine>>{{2, {OutputLineKind::StdOut, u"more"_qs}}}));
  EXPECT_EQ(delta.Output[0].FirstSeq, 1);

  // A snapshot holds everything and leaves the delta cursor alone.
  Out("n", 1, "last");
  EXPECT_EQ(store_.SnapshotOutput(u"n"_qs).Lines.size(), 3u);
  delta = store_.TakeDelta();
  ASSERT_EQ(delta.Output.size(), 1u);
  EXPECT_EQ(delta.Output[0].Lines.front().Seq, 3);
}

TEST_F(RunActivityStoreFold, SnapshotsOfUnknownAndSilentNodes) {
  // An unknown node and a known node without output can be told apart by FirstSeq: 0 for the
  // first, 1 for the second, where 1 is the number its first line will get.
  EXPECT_EQ(store_.SnapshotOutput(u"ghost"_qs), OutputSnapshot::Empty());
  EXPECT_EQ(store_.SnapshotOutput(u"ghost"_qs).FirstSeq, 0);
  Run(NodeStarted{"quiet"});
  const OutputSnapshot quiet = store_.SnapshotOutput(u"quiet"_qs);
  EXPECT_TRUE(quiet.Lines.empty());
  EXPECT_EQ(quiet.Dropped, 0);
  EXPECT_EQ(quiet.FirstSeq, 1);
}

TEST_F(RunActivityStoreFold, OutputStaysWithinLineAndSizeCaps) {
  // Lines are numbered from 1 while their texts count from 0. After 5,003 lines the three oldest
  // are gone, so the first one left has number 4 and text 3.
  for (int i = 0; i < 5'003; ++i) Out("many", 1, std::to_string(i));
  OutputSnapshot many = store_.SnapshotOutput(u"many"_qs);
  EXPECT_EQ(many.Lines.size(), 5'000u);
  EXPECT_EQ(many.Dropped, 3);
  EXPECT_EQ(many.FirstSeq, 4);
  EXPECT_EQ(many.Lines.front().Item.Text, u"3"_qs);

  // Each line of 16,000 units counts 32,000; 65 of them fit in 2,097,152, the 66th pushes the first out.
  for (int i = 0; i < 66; ++i) Out("wide", 1, std::string(16'000, static_cast<char>('a' + i % 26)));
  // 65 lines come to 2,080,000 and a 66th would make 2,112,000, so exactly one must go. At 16,000
  // units each line is also under the 16,384 unit limit of line cleaning, so no truncation changes
  // the sum.
  const OutputSnapshot wide = store_.SnapshotOutput(u"wide"_qs);
  EXPECT_EQ(wide.Lines.size(), 65u);
  EXPECT_EQ(wide.Dropped, 1);
  EXPECT_EQ(wide.FirstSeq, 2);

  // No delta was taken while the buffers overflowed, so the dropped lines are not handed out at
  // all. The chunk tells the reader about the gap through its dropped count.
  ActivityDelta delta = store_.TakeDelta();
  for (const OutputChunk& chunk : delta.Output) {
    if (chunk.NodeId == u"wide"_qs) {
      EXPECT_EQ(chunk.Dropped, 1);
    }
    if (chunk.NodeId == u"many"_qs) {
      EXPECT_EQ(chunk.Lines.size(), 5'000u);
    }
  }
}

TEST_F(RunActivityStoreFold, ActivationLifecycleDrivesTheNodeState) {
  struct Case {
    ActivationOutcome outcome;
    State state;
    std::optional<QString> error;
  };
  // Each case sends the same error text with its end event, but only the failed outcome keeps it.
  // The cases share one node and run in order, so the canceled case after the failed one also
  // shows that a new start removes the old error.
  const Case cases[] = {
      {ActivationOutcome::Completed, State::Success, std::nullopt},
      {ActivationOutcome::Failed, State::Failed, u"bad"_qs},
      {ActivationOutcome::Canceled, State::Idle, std::nullopt},
      {ActivationOutcome::Abandoned, State::Idle, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    Run(NodeStarted{"n"});
    Run(ActivationStarted{"n", 1, 1});
    // The running state has to be taken before the end event is sent, because a delta holds the
    // latest state of a node and not the steps in between.
    NodeActivity running = Activity(u"n"_qs);
    EXPECT_EQ(running.State, State::Running);
    EXPECT_EQ(running.OpenActivations, 1);
    EXPECT_EQ(running.RunningSince, DateTimeOffset::FromUnixMilliseconds(nowMs_));
    Run(ActivationEnded{"n", 1, c.outcome, 42, std::optional<std::string>("bad")});
    const NodeActivity ended = Activity(u"n"_qs);
    EXPECT_EQ(ended.State, c.state);
    EXPECT_EQ(ended.Error, c.error);
    EXPECT_EQ(ended.OpenActivations, 0);
    EXPECT_EQ(ended.RunningSince, std::nullopt);
    EXPECT_EQ(ended.LastElapsedMs, 42);
    EXPECT_EQ(ended.LastOutcome, c.outcome);
  }
}

TEST_F(RunActivityStoreFold, RunningSinceIsTheEarliestOpenActivation) {
  // Activation 2 opens first and activation 1 five seconds later. The expected time is that of
  // activation 2, so the earliest start decides and not the lowest activation number.
  const std::int64_t start = nowMs_;
  Run(ActivationStarted{"n", 2, 1});
  nowMs_ += 5'000;
  Run(ActivationStarted{"n", 1, 1});
  NodeActivity activity = Activity(u"n"_qs);
  EXPECT_EQ(activity.OpenActivations, 2);
  EXPECT_EQ(activity.State, State::Running);  // open activations show as running even without NodeStarted
  EXPECT_EQ(activity.RunningSince, DateTimeOffset::FromUnixMilliseconds(start));
  // An end for an activation that is not open still applies.
  Run(ActivationEnded{"n", 9, ActivationOutcome::Completed, 3, std::nullopt});
  activity = Activity(u"n"_qs);
  // Ending activation 9, which was not opened, leaves the count at two. The elapsed time is taken
  // over all the same.
  EXPECT_EQ(activity.OpenActivations, 2);
  EXPECT_EQ(activity.LastElapsedMs, 3);
}

TEST_F(RunActivityStoreFold, RetryKeepsTheNodeRunningUntilTheNextAttempt) {
  Run(NodeStarted{"r"});
  Run(ActivationStarted{"r", 1, 1});
  // A retrying end closes the activation but leaves the node running with RetryPending set. Its
  // error text is not shown on the node, since the next attempt may still succeed.
  Run(ActivationEnded{"r", 1, ActivationOutcome::Retrying, 10, std::optional<std::string>("flaky")});
  NodeActivity activity = Activity(u"r"_qs);
  EXPECT_EQ(activity.State, State::Running);
  EXPECT_TRUE(activity.RetryPending);
  EXPECT_EQ(activity.OpenActivations, 0);
  EXPECT_EQ(activity.Error, std::nullopt);

  // The start of the next attempt is what clears RetryPending; from here the open activation keeps
  // the node running.
  Run(ActivationStarted{"r", 2, 2});
  activity = Activity(u"r"_qs);
  EXPECT_FALSE(activity.RetryPending);
  EXPECT_EQ(activity.OpenActivations, 1);

  Run(ActivationEnded{"r", 2, ActivationOutcome::Completed, 7, std::nullopt});
  // The completion reports 99 ms for the node as a whole, but an activation has already reported
  // 7.
  Run(NodeCompleted{"r", NodeResult::Empty(), 99});
  activity = Activity(u"r"_qs);
  EXPECT_EQ(activity.State, State::Success);
  EXPECT_EQ(activity.LastElapsedMs, 7);  // the activation's own time stands
}

TEST_F(RunActivityStoreFold, ElapsedTimeComesFromActivationsOrFromCompletion) {
  Run(NodeStarted{"plain"});
  // No activation ran here, so the completion's own 120 ms is the only time there is and it is
  // used.
  Run(NodeCompleted{"plain", NodeResult::Empty(), 120});
  EXPECT_EQ(Activity(u"plain"_qs).LastElapsedMs, 120);

  Run(NodeStarted{"broken"});
  Run(NodeFailed{"broken", "boom", 55});
  const NodeActivity broken = Activity(u"broken"_qs);
  EXPECT_EQ(broken.State, State::Failed);
  EXPECT_EQ(broken.Error, u"boom"_qs);
  // Unlike a completion, a failure does not pass on its time: the 55 ms in the event leaves the
  // elapsed time empty when no activation reported one.
  EXPECT_EQ(broken.LastElapsedMs, std::nullopt);

  // A new start clears the error.
  Run(NodeStarted{"broken"});
  EXPECT_EQ(Activity(u"broken"_qs).Error, std::nullopt);

  Run(NodeStatusReported{"plain", "3/10"});
  EXPECT_EQ(Activity(u"plain"_qs).LiveStatus, u"3/10"_qs);
}

TEST_F(RunActivityStoreFold, LogRowsAreStampedAndHandedOutOnce) {
  Run(NodeStarted{"a"});
  // One millisecond between the first row and the next two shows that each row is stamped when it
  // enters the store, not when the delta is taken.
  nowMs_ += 1;
  store_.AppendLog(u"warn"_qs, std::nullopt, u"by hand"_qs);
  Run(ScopeTeardownStarted{"s", "close"});
  ActivityDelta delta = store_.TakeDelta();
  ASSERT_EQ(delta.Log.size(), 3u);
  EXPECT_EQ(delta.Log[0], (Sequenced<RunLogEntry>{1, {DateTimeOffset::FromUnixMilliseconds(nowMs_ - 1), u"info"_qs,
                                                       u"a"_qs, u"node a started"_qs}}));
  EXPECT_EQ(delta.Log[1].Item, (RunLogEntry{DateTimeOffset::FromUnixMilliseconds(nowMs_), u"warn"_qs, std::nullopt,
                                            u"by hand"_qs}));
  EXPECT_EQ(delta.Log[2].Item.Message, u"scope 's' teardown started (close)"_qs);
  // The scope event changes no node.
  EXPECT_EQ(delta.Nodes.size(), 1u);

  // A take without new events still carries the session number, because that is a standing value
  // and not a change. Everything else comes back empty.
  const ActivityDelta again = store_.TakeDelta();
  EXPECT_EQ(again.Session, delta.Session);
  EXPECT_TRUE(again.Nodes.empty());
  EXPECT_TRUE(again.Output.empty());
  EXPECT_TRUE(again.Log.empty());
  EXPECT_EQ(again.LogDropped, 0);
  EXPECT_EQ(again.Run, std::nullopt);
}

TEST_F(RunActivityStoreFold, LogKeepsTheNewestTenThousand) {
  for (int i = 0; i < 10'005; ++i) store_.AppendLog(u"info"_qs, std::nullopt, QString::number(i));
  ActivityDelta delta = store_.TakeDelta();
  EXPECT_EQ(delta.Log.size(), 10'000u);
  // Rows 1 to 5 fell out before the first take. Row 6 is now the oldest, and its text is 5 because
  // the loop counts from 0.
  EXPECT_EQ(delta.LogDropped, 5);
  EXPECT_EQ(delta.Log.front().Seq, 6);
  EXPECT_EQ(delta.Log.front().Item.Message, u"5"_qs);
  delta = store_.TakeDelta();
  EXPECT_TRUE(delta.Log.empty());
  EXPECT_EQ(delta.LogDropped, 5);  // still reported while nothing new arrives

  // A whole-flow session clears the log; numbers keep rising.
  store_.BeginSession(std::nullopt);
  store_.AppendLog(u"info"_qs, std::nullopt, u"fresh"_qs);
  delta = store_.TakeDelta();
  ASSERT_EQ(delta.Log.size(), 1u);
  // The number continues after the 10,005 rows of the earlier session. A reader that remembers the
  // last number it saw can therefore still tell new rows from old ones after the log was cleared.
  EXPECT_EQ(delta.Log[0].Seq, 10'006);
  EXPECT_EQ(delta.Log[0].Item.Message, u"fresh"_qs);
  EXPECT_EQ(delta.LogDropped, 0);
}

TEST_F(RunActivityStoreFold, WholeFlowSessionForgetsWhatTheLastRunLeftUntaken) {
  Run(NodeStarted{"a"});
  Out("a", 1, "line");
  Debug(BreakpointHit{"a", {}});
  store_.BeginSession(std::nullopt);
  // Nothing was taken before the session began, so the node, output, log and pause changes were
  // all still pending, and the new session discards them.
  const ActivityDelta delta = store_.TakeDelta();
  EXPECT_TRUE(delta.Nodes.empty());
  EXPECT_TRUE(delta.Output.empty());
  EXPECT_TRUE(delta.Log.empty());
  EXPECT_EQ(delta.Run, std::nullopt);
  EXPECT_EQ(store_.SnapshotOutput(u"a"_qs), OutputSnapshot::Empty());
  // The pause was forgotten too: an abort now resets no node.
  Run(NodeStarted{"a"});
  Debug(BreakpointHit{"a", {}});
  store_.BeginSession(std::nullopt);
  // The node has to be running again in the new session for the abort to tell anything. If the
  // store still remembered the pause, the abort would turn the node idle.
  Run(ActivationStarted{"a", 1, 1});
  Debug(Aborted{});
  EXPECT_EQ(Activity(u"a"_qs).State, State::Running);
}

TEST_F(RunActivityStoreFold, SingleNodeSessionForgetsOnlyThatNode) {
  Run(NodeStarted{"a"});
  Run(NodeStarted{"b"});
  Out("a", 1, "a1");
  Out("b", 1, "b1");
  store_.AppendLog(u"info"_qs, std::nullopt, u"kept"_qs);
  // Naming a node limits the clearing to it: the state and output of a go, while b and the shared
  // log stay pending for the next delta.
  store_.BeginSession(u"a"_qs);
  const ActivityDelta delta = store_.TakeDelta();
  ASSERT_EQ(delta.Nodes.size(), 1u);
  EXPECT_EQ(delta.Nodes[0].NodeId, u"b"_qs);
  ASSERT_EQ(delta.Output.size(), 1u);
  EXPECT_EQ(delta.Output[0].NodeId, u"b"_qs);
  EXPECT_EQ(Messages(delta).back(), u"kept"_qs);
  // A fresh entry numbers its output from 1 again.
  Out("a", 1, "again");
  EXPECT_EQ(store_.SnapshotOutput(u"a"_qs).Lines,
            (std::vector<Sequenced<OutputLine>>{{1, {OutputLineKind::StdOut, u"again"_qs}}}));
}

TEST_F(RunActivityStoreFold, GraphCompletionStatusTexts) {
  Run(GraphCompleted{Result(ExecutionStatus::Success, 1234)});
  // The status text for the editor and the log message are worded separately, and the full result
  // travels beside them. PauseChanged stays false because no pause was involved.
  ActivityDelta delta = store_.TakeDelta();
  ASSERT_TRUE(delta.Run);
  EXPECT_EQ(delta.Run->Status, u"Succeeded in 1234 ms"_qs);
  EXPECT_EQ(delta.Run->CompletedResult, Result(ExecutionStatus::Success, 1234));
  EXPECT_FALSE(delta.Run->PauseChanged);
  EXPECT_EQ(Messages(delta), (std::vector<QString>{u"graph completed: success (1234ms)"_qs}));

  Run(GraphCompleted{Result(ExecutionStatus::Failed, 5, "load", "disk full")});
  delta = store_.TakeDelta();
  ASSERT_TRUE(delta.Run);
  // The text names the failed node by its id and adds the error from the result.
  EXPECT_EQ(delta.Run->Status, u"Failed at load: disk full"_qs);
}

TEST_F(RunActivityStoreFold, GraphCompletionSkipsOnlyIdleNodes) {
  Run(NodeStarted{"failed"});
  Run(NodeFailed{"failed", "x", 1});
  Run(NodeStarted{"ran"});
  Run(NodeCompleted{"ran", NodeResult::Empty(), 1});
  // The reset makes both nodes idle. Only the node called failed then runs again, so at completion
  // it is Failed while ran is still idle from the reset.
  store_.ResetNodeStates();
  Run(NodeStarted{"failed"});
  Run(NodeFailed{"failed", "x", 1});
  // Discards the changes so far, so the next delta holds only what the completion itself changed.
  store_.TakeDelta();

  Run(GraphCompleted{Result(ExecutionStatus::Failed, 9, "failed", "x",
                            std::vector<std::string>{"failed", "ran", "never"})});
  const ActivityDelta delta = store_.TakeDelta();
  // All three ids are in the skipped list, but a node that is no longer idle keeps its state. The
  // node never is unknown until now and gets an entry through being skipped.
  ASSERT_EQ(delta.Nodes.size(), 2u);
  EXPECT_EQ(Find(delta, u"ran"_qs)->State, State::Skipped);  // reset to idle before this run
  EXPECT_EQ(Find(delta, u"never"_qs)->State, State::Skipped);
  EXPECT_EQ(Find(delta, u"failed"_qs), nullptr);  // stays Failed, unchanged
}

TEST_F(RunActivityStoreFold, BreakpointPauseAndResume) {
  Run(NodeStarted{"b"});
  const DebugInputs inputs{{"in", Value("payload")}};
  Debug(BreakpointHit{"b", inputs});
  ActivityDelta delta = store_.TakeDelta();
  EXPECT_EQ(Find(delta, u"b"_qs)->State, State::Paused);
  EXPECT_EQ(delta.Log.back().Item, (RunLogEntry{DateTimeOffset::FromUnixMilliseconds(nowMs_), u"info"_qs, u"b"_qs,
                                                u"paused at breakpoint on b"_qs}));
  // The pause shows up in three places that must agree: the node state, the status text and the
  // pause itself, which carries the inputs for display.
  ASSERT_TRUE(delta.Run);
  EXPECT_EQ(delta.Run->Status, u"Paused at b"_qs);
  EXPECT_TRUE(delta.Run->PauseChanged);
  EXPECT_EQ(delta.Run->Pause, (PauseState{u"b"_qs, inputs}));

  Debug(Stepped{"b"});
  delta = store_.TakeDelta();
  EXPECT_EQ(Find(delta, u"b"_qs)->State, State::Running);
  // The values are status, result, pause flag and pause. The flag is needed because an empty pause
  // alone could mean either no change or a pause that has ended. The status is empty because a
  // step writes no new text.
  EXPECT_EQ(delta.Run, (RunStateDelta{std::nullopt, std::nullopt, true, std::nullopt}));

  // Pause and resume between two takes collapse into one change that keeps the status.
  Debug(BreakpointHit{"b", inputs});
  Debug(Resumed{"b"});
  delta = store_.TakeDelta();
  // The final pause is empty because the node was resumed, while the status text written at the
  // breakpoint is still pending and goes out with it.
  EXPECT_EQ(delta.Run, (RunStateDelta{u"Paused at b"_qs, std::nullopt, true, std::nullopt}));

  // Completion after a pause keeps the pause change; a later pause keeps the result.
  Debug(BreakpointHit{"b", inputs});
  Run(GraphCompleted{Result(ExecutionStatus::Success, 3)});
  Debug(Resumed{"b"});
  delta = store_.TakeDelta();
  // The completion's text replaces the pending pause text, and the resume afterwards changes only
  // the pause, so the result is still delivered.
  EXPECT_EQ(delta.Run, (RunStateDelta{u"Succeeded in 3 ms"_qs, Result(ExecutionStatus::Success, 3), true,
                                      std::nullopt}));
}

TEST_F(RunActivityStoreFold, AbortReturnsThePausedNodeToIdle) {
  Run(NodeStarted{"p"});
  Debug(BreakpointHit{"p", {}});
  // Takes the pause away first, so the change below comes from the abort alone.
  store_.TakeDelta();
  Debug(Aborted{});
  ActivityDelta delta = store_.TakeDelta();
  EXPECT_EQ(Find(delta, u"p"_qs)->State, State::Idle);
  EXPECT_EQ(delta.Log.back().Item, (RunLogEntry{DateTimeOffset::FromUnixMilliseconds(nowMs_), u"warn"_qs,
                                                std::nullopt, u"run aborted"_qs}));
  EXPECT_EQ(delta.Run, (RunStateDelta{u"Aborted"_qs, std::nullopt, true, std::nullopt}));

  // Without a pause an abort touches no node.
  Run(NodeStarted{"q"});
  store_.TakeDelta();
  // Only a paused node is reset by an abort. Node q is running, so it is not in the delta and
  // keeps its state, although the run still gets its aborted status.
  Debug(Aborted{});
  delta = store_.TakeDelta();
  EXPECT_TRUE(delta.Nodes.empty());
  EXPECT_EQ(delta.Run->Status, u"Aborted"_qs);
}

TEST_F(RunActivityStoreFold, DebugActivityIsAppliedLikeARunEvent) {
  Debug(DebugActivity{ActivationStarted{"single", 1, 1}});
  Debug(DebugActivity{NodeOutputReceived{"single", 1, OutputStream::StdErr, "warn\x1B[K"}});
  Debug(DebugActivity{ActivationEnded{"single", 1, ActivationOutcome::Completed, 8, std::nullopt}});
  const ActivityDelta delta = store_.TakeDelta();
  // The wrapped events go through the same fold as run events, so the activation's time and
  // outcome arrive on the node although no NodeStarted was sent.
  const NodeActivity* single = Find(delta, u"single"_qs);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->LastElapsedMs, 8);
  EXPECT_EQ(single->LastOutcome, ActivationOutcome::Completed);
  ASSERT_EQ(delta.Output.size(), 1u);
  // Activation 1 begins without a separator, so the first line is the output itself, with the
  // erase sequence at its end removed.
  EXPECT_EQ(delta.Output[0].Lines[0].Item, (OutputLine{OutputLineKind::StdErr, u"warn"_qs}));
}

TEST_F(RunActivityStoreFold, EndSessionClosesWhatTheEngineLeftOpen) {
  Run(NodeStarted{"open"});
  Run(ActivationStarted{"open", 1, 1});
  Run(NodeStarted{"retry"});
  Run(ActivationStarted{"retry", 1, 1});
  Run(ActivationEnded{"retry", 1, ActivationOutcome::Retrying, 1, std::nullopt});
  Run(NodeStarted{"done"});
  Run(NodeCompleted{"done", NodeResult::Empty(), 1});
  // This node has seen no start event; the breakpoint alone makes it known and paused. Together
  // with open and retry it covers the three ways in which a node can be left unfinished.
  Debug(BreakpointHit{"paused", {}});
  store_.TakeDelta();

  store_.EndSession();
  const ActivityDelta delta = store_.TakeDelta();
  // The count leaves out the node called done: it already finished as a success and the end of the
  // session does not touch it.
  EXPECT_EQ(delta.Nodes.size(), 3u);
  for (const QString& id : {u"open"_qs, u"retry"_qs, u"paused"_qs}) {
    const NodeActivity* activity = Find(delta, id);
    ASSERT_NE(activity, nullptr) << id.toStdString();
    EXPECT_EQ(activity->State, State::Idle);
    EXPECT_EQ(activity->OpenActivations, 0);
    EXPECT_FALSE(activity->RetryPending);
  }
  // Ending the session lifts the pause but writes no status text, so a text shown before is not
  // overwritten.
  EXPECT_EQ(delta.Run, (RunStateDelta{std::nullopt, std::nullopt, true, std::nullopt}));

  // Nothing open any more: a second end changes nothing.
  store_.EndSession();
  const ActivityDelta quiet = store_.TakeDelta();
  EXPECT_TRUE(quiet.Nodes.empty());
  EXPECT_EQ(quiet.Run, std::nullopt);
}

TEST_F(RunActivityStoreFold, ResetAndDirectOutcomes) {
  Run(NodeStarted{"n"});
  Run(ActivationStarted{"n", 1, 1});
  Run(NodeStatusReported{"n", "busy"});
  // Output is kept apart from the node state, so the reset below leaves this line in the buffer.
  Out("n", 1, "kept");
  store_.ResetNodeStates();
  ActivityDelta delta = store_.TakeDelta();
  EXPECT_TRUE(delta.Nodes.empty());  // the editor resets its own view
  EXPECT_EQ(store_.SnapshotOutput(u"n"_qs).Lines.size(), 1u);

  // After the reset the separator logic still remembers the last activation.
  Out("n", 1, "same activation");
  EXPECT_EQ(store_.SnapshotOutput(u"n"_qs).Lines.size(), 2u);

  Run(NodeCompleted{"n", NodeResult::Empty(), 77});  // no activity reported since the reset
  // The reset also forgot activation 1, which was still open, so the completion time is used as
  // for a node without activations.
  EXPECT_EQ(Activity(u"n"_qs).LastElapsedMs, 77);

  // Sets a state without any event and creates the entry for a node not seen before. Each call
  // replaces the error too, so the success below clears the earlier text.
  store_.SetNodeOutcome(u"x"_qs, State::Failed, u"nope"_qs);
  NodeActivity x = Activity(u"x"_qs);
  EXPECT_EQ(x.State, State::Failed);
  EXPECT_EQ(x.Error, u"nope"_qs);
  EXPECT_EQ(x.LiveStatus, std::nullopt);
  store_.SetNodeOutcome(u"x"_qs, State::Success, std::nullopt);
  x = Activity(u"x"_qs);
  EXPECT_EQ(x.State, State::Success);
  EXPECT_EQ(x.Error, std::nullopt);
}

// Line cleaning: escape removal, the two cuts and the marker.
QString Units(qsizetype n, char16_t c = u'a') { return QString(n, QChar(c)); }
const QString kEscRed = QString::fromStdU16String(u"\x1B[31m");  // five units
const QString kMarker = RunActivityStore::TruncationMarker();

// A line is cut twice: the raw input at 32,768 units, then the cleaned text at 16,384. The marker
// is added when either cut removed something, which is why a short cleaned text can still end with
// it.
TEST(RunActivityStoreCleanLine, CutsAndMarker) {
  struct Case {
    const char* name;
    QString input;
    QString expected;
  };
  const QString escapes = [] {
    QString s;
    for (int i = 0; i < 3'000; ++i) s += kEscRed;
    return s;
  }();  // 15,000 units that clean away
  // The inputs hold whole pairs, so converting them to UTF-8 loses nothing. A half pair can arise
  // only from a cut, and then the leftover half is removed as well.
  const QChar high = QChar(0xD83D), low = QChar(0xDE00);  // one emoji
  // RawCutThenShrinks has 1,000 + 30,000 + 1,769 = 32,769 units, so the raw cut takes one b and
  // leaves 1,768. ShrinksBelowTheLimit has 30,000 units, is under the raw cut and ends below the
  // clean limit, so it has no marker. In CutOffEscapeAtTheRawCutIsRemoved the cut falls after
  // 32,765 units plus three units of the escape, and those three must not remain as visible text.
  const Case cases[] = {
      {"Short", u"hello"_qs, u"hello"_qs},
      {"ExactlyTheLimit", Units(16'384), Units(16'384)},
      {"OneOverTheLimit", Units(16'385), Units(16'384) + kMarker},
      {"Long", Units(40'000), Units(16'384) + kMarker},
      {"Medium", Units(20'000), Units(16'384) + kMarker},
      {"ShrinksBelowTheLimit", Units(15'000) + escapes, Units(15'000)},
      {"RawCutThenShrinks", Units(1'000) + escapes + escapes + Units(1'769, u'b'),
       Units(1'000) + Units(1'768, u'b') + kMarker},
      {"SurrogateAtTheCleanCut", Units(16'383) + high + low + Units(100), Units(16'383) + kMarker},
      {"PairEndsAtTheCleanCut", Units(16'382) + high + low + Units(100), Units(16'382) + high + low + kMarker},
      {"SurrogateAtTheRawCut", escapes + escapes + Units(2'767) + high + low, Units(2'767) + kMarker},
      {"EscapeSplitByTheRawCut", Units(32'766) + kEscRed, Units(16'384) + kMarker},
      {"CutOffEscapeAtTheRawCutIsRemoved", escapes + escapes + Units(2'765) + kEscRed, Units(2'765) + kMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cleaned = RunActivityStore::CleanLine(QStringView(c.input));
    // The sizes are compared first, and the texts through a plain truth check, so a mismatch
    // reports two numbers instead of printing strings of 16,000 units.
    EXPECT_EQ(cleaned.size(), c.expected.size());
    EXPECT_TRUE(cleaned == c.expected);
    // The UTF-8 path agrees with the UTF-16 one.
    const QByteArray utf8 = c.input.toUtf8();
    EXPECT_TRUE(RunActivityStore::CleanLine(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))) ==
                c.expected);
  }
}

TEST(RunActivityStoreCleanLine, HugeUtf8LinesDecodeOnlyTheirHead) {
  // Two megabytes of four-byte characters, and of one-byte ones with escapes: both paths agree.
  std::string emoji;
  for (int i = 0; i < 500'000; ++i) emoji += "\xF0\x9F\x98\x80";
  const QString viaUtf16 = RunActivityStore::CleanLine(QStringView(QString::fromStdString(emoji)));
  EXPECT_TRUE(RunActivityStore::CleanLine(std::string_view(emoji)) == viaUtf16);
  // Each emoji takes two UTF-16 units, so the limit falls after exactly 8,192 whole ones and no
  // unit is lost to a split pair.
  EXPECT_EQ(viaUtf16.size(), 16'384 + kMarker.size());

  std::string mixed;
  // Each group has four escape units and two letters. The raw cut at 32,768 units keeps 5,461
  // groups, or 10,922 letters, which is below the clean limit. The raw cut alone decides the
  // result, so both paths must place it at the same unit.
  for (int i = 0; i < 200'000; ++i) mixed += "\x1B[1mab";
  EXPECT_TRUE(RunActivityStore::CleanLine(std::string_view(mixed)) ==
              RunActivityStore::CleanLine(QStringView(QString::fromStdString(mixed))));

  // Broken UTF-8 everywhere still comes out bounded.
  const std::string broken(300'000, '\xFF');
  // Only the bound is checked here, not the text that decoding makes of the invalid bytes.
  EXPECT_LE(RunActivityStore::CleanLine(std::string_view(broken)).size(), 16'384 + kMarker.size());
}

}  // namespace
}  // namespace quorb::editor
