// GraphEditorViewModel runs: sessions, the live refresh, whole-flow and single-node runs, breakpoints and endings.
#include "tests/editor/EditorTestSupport.h"

#include "core/concurrency/Cancellation.h"
#include "core/dataflow/ExecutionErrors.h"
#include "editor/FlowRunInputsViewModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorb::editor {
namespace {

using namespace std::chrono_literals;
using testsupport::BuiltinRegistry;
using testsupport::EditorFixture;
using testsupport::ManualUiDispatcher;

// The ellipsis in both texts is the single character U+2026, and the tests compare the status for
// equality, so three dots would not match.
const QString kRunning = QStringLiteral(u"Running\u2026");
const QString kStopping = QStringLiteral(u"Stopping\u2026");

// A refresh scheduler the test drives: the clock moves and the timer ticks only when told.
class ManualRefreshScheduler final : public IRefreshScheduler {
public:
  DateTimeOffset UtcNow() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Holds one tick at a time: a second call replaces the first interval and callback. The interval
  // is only recorded for Interval() and never fires anything by itself.
  Disposable StartPeriodic(std::chrono::milliseconds interval, std::function<void()> tick) override {
    std::lock_guard lock(mutex_);
    interval_ = interval;
    tick_ = std::move(tick);
    // The Disposable captures a raw `this`, so the scheduler has to outlive it. Disposing clears
    // whichever callback is stored at that moment, after which Ticking() is false and Tick() does
    // nothing.
    return Disposable([this] {
      std::lock_guard inner(mutex_);
      tick_ = nullptr;
    });
  }

  void Advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    // One millisecond is 10'000 ticks, so Advance(200ms) adds 2'000'000. Moving the clock does not
    // call the callback; a test has to tick or flush separately.
    now_.ticks += by.count() * 10'000;
  }
  bool Ticking() const {
    std::lock_guard lock(mutex_);
    return tick_ != nullptr;
  }
  std::chrono::milliseconds Interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
  }
  // Copies the callback under the lock and calls it after the lock is released. The mutex is not
  // recursive, so a callback that asked for UtcNow() while the lock was held would deadlock.
  void Tick() {
    std::function<void()> tick;
    {
      std::lock_guard lock(mutex_);
      tick = tick_;
    }
    if (tick) tick();
  }

private:
  mutable std::mutex mutex_;
  DateTimeOffset now_ = DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000);
  std::function<void()> tick_;
  std::chrono::milliseconds interval_{0};
};

// An engine stand-in that records what a run was given and then raises a chosen error, returns, or waits for
// its token.
class RecordingExecutor final : public IGraphExecutor {
public:
  ExecutionEventStream& Events() override { return stream_; }
  // Blocks the calling thread until it returns or throws. What the run was given is recorded
  // first, so even a run that fails counts in `calls`. `error` is tested before `waitForStop` and
  // wins when both are set. Both are read without the lock, so set them before a run starts.
  ExecutionResult ExecuteAsync(const GraphModel& graph, std::optional<FlowInvocation> invocation,
                               const ExecutionOptions& options, std::stop_token cancellation) override {
    {
      std::lock_guard lock(mutex_);
      // Only the address is kept, for comparing identities. The graph may be gone once the run is
      // over, so it must not be dereferenced later; the ids are copied into nodesSeen for that
      // reason.
      graphSeen = &graph;
      nodesSeen.clear();
      for (const NodeModel& node : graph.Nodes()) nodesSeen.push_back(node.Id());
      invocationSeen = std::move(invocation);
      optionsSeen = options;
      ++calls;
    }
    if (error) std::rethrow_exception(error);
    if (waitForStop) {
      // The mutex and condition variable are local and nobody notifies them. The predicate is
      // always false, so only a stop request ends the wait, at once if the stop was already
      // requested. condition_variable_any is needed because std::condition_variable has no wait
      // that takes a stop token.
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, cancellation, [] { return false; });
      throw OperationCanceledError();
    }
    return ExecutionResult{};
  }

  std::mutex mutex_;
  const GraphModel* graphSeen = nullptr;
  std::vector<std::string> nodesSeen;
  std::optional<FlowInvocation> invocationSeen;
  ExecutionOptions optionsSeen;
  int calls = 0;
  std::exception_ptr error;
  bool waitForStop = false;

private:
  // Must stay declared before stream_, which is built from it: members are initialised in
  // declaration order.
  Subject<ExecutionEvent> subject_;
  ExecutionEventStream stream_{subject_};
};

// Drains the UI queue until `done` holds; false after ten seconds.
bool WaitUntil(ManualUiDispatcher& ui, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui.Drain();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Copies the panel's rows in order as level and message. Entries that are still in the store and
// have not been flushed to the panel do not appear.
std::vector<std::pair<QString, QString>> LogOf(GraphEditorViewModel& editor) {
  std::vector<std::pair<QString, QString>> rows;
  for (const auto& row : editor.RunPanel().Rows().Items()) rows.emplace_back(row.Level(), row.Message());
  return rows;
}

bool Logged(GraphEditorViewModel& editor, const QString& level, const QString& message) {
  for (const auto& [l, m] : LogOf(editor)) {
    if (l == level && m == message) return true;
  }
  return false;
}

// An editor over the built-in types whose refresh the test drives by hand.
class RunSessions : public EditorFixture {
protected:
  // Uses the fixture's own executor and debugger and replaces only the refresh scheduler, so
  // flushes happen when a test ticks or calls Flush(). Tests that need nodes add them to the graph
  // before calling this.
  void OpenManual() {
    editor = std::make_unique<GraphEditorViewModel>(graph, registry, executor, debugger, nullptr, scheduler, ui, pool);
    editor->Hydrate();
  }
  // Each test that calls this first registers a ShowOutputInteraction handler. The window is
  // looked up right after the request, without a drain, so that handler has to answer immediately.
  std::shared_ptr<NodeOutputViewModel> OpenWindow(const QString& nodeId) {
    editor->ViewOutputAsync(editor->Find(nodeId));
    return editor->OpenOutput(nodeId);
  }

  std::shared_ptr<ManualRefreshScheduler> scheduler = std::make_shared<ManualRefreshScheduler>();
  // Keeps the handler registration alive for the rest of the test instead of for one statement.
  Disposable showHandler;
};

// Puts both nodes, both windows, the log, the last result and the status into a used state, then
// opens a one-node session and a whole-flow session in turn. Whatever a session does not own must
// keep its used state, which is how the two kinds of run are told apart.
TEST_F(RunSessions, BeginResetsWhatTheRunKindOwnsAndASecondBeginChangesNothing) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("input.value", "b", 0, 0);
  OpenManual();
  showHandler = editor->ShowOutputInteraction().RegisterHandler([](const auto&) { return Unit{}; });
  const auto a = editor->Find("a");
  const auto b = editor->Find("b");
  const auto windowA = OpenWindow("a");
  const auto windowB = OpenWindow("b");
  for (const auto& node : {a, b}) {
    node->SetStatus(NodeExecutionState::Failed);
    node->SetError(QStringLiteral("boom"));
  }
  const Sequenced<OutputLine> line{1, {OutputLineKind::StdOut, "old"}};
  windowA->Append({line}, 0, 1);
  windowB->Append({line}, 0, 1);
  editor->Store().AppendLog("info", std::nullopt, "before");
  // The entry sits in the store until a flush moves it to the panel; without this call the count
  // below would be 0.
  editor->Flush();
  ASSERT_EQ(editor->RunPanel().Rows().Count(), 1u);
  const auto last = std::make_shared<ExecutionResult>();
  editor->SetLastResult(last);
  editor->SetRunStatus("Ran a");
  int started = 0;
  auto watch = editor->SessionStarted().Subscribe([&](const Unit&) { ++started; });

  // One node: only that node and its window start afresh.
  auto session = editor->BeginSession(QStringLiteral("a"));
  EXPECT_TRUE(editor->IsBusy());
  EXPECT_FALSE(editor->IsStopping());
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(scheduler->Ticking());
  EXPECT_EQ(scheduler->Interval(), 50ms);
  EXPECT_EQ(a->Status(), NodeExecutionState::Idle);
  EXPECT_EQ(a->Error(), std::nullopt);
  EXPECT_EQ(b->Status(), NodeExecutionState::Failed);
  EXPECT_FALSE(windowA->HasLines());
  EXPECT_TRUE(windowB->HasLines());
  EXPECT_EQ(editor->RunPanel().Rows().Count(), 1u);
  EXPECT_EQ(editor->RunStatus(), "Ran a");
  EXPECT_EQ(editor->LastResult(), last);

  // A second session is refused and the open one goes on untouched.
  try {
    // The refusal has to come before any reset. A whole-flow begin would turn b to Idle and raise
    // SessionStarted, so b still being Failed and `started` still being 1 show that nothing was
    // touched.
    editor->BeginSession(std::nullopt);
    ADD_FAILURE() << "a second session opened";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Another run already owns this editor.");
  }
  EXPECT_EQ(b->Status(), NodeExecutionState::Failed);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(editor->IsBusy());
  EXPECT_TRUE(scheduler->Ticking());

  bool released = false;
  // The callback goes through the UI queue, so code waiting for the release runs after EndSession
  // has returned and finds the editor already free.
  session->WhenCompleted([&] { released = true; });
  editor->EndSession(session, false);
  EXPECT_FALSE(editor->IsBusy());
  EXPECT_FALSE(scheduler->Ticking());
  EXPECT_FALSE(released);  // never inside EndSession
  ui.Drain();
  EXPECT_TRUE(released);

  // The whole flow: every node, the log, every window, the result and the status.
  b->SetStatus(NodeExecutionState::Failed);
  windowA->Append({line}, 0, 1);
  session = editor->BeginSession(std::nullopt);
  EXPECT_EQ(b->Status(), NodeExecutionState::Idle);
  EXPECT_FALSE(windowA->HasLines());
  EXPECT_FALSE(windowB->HasLines());
  EXPECT_EQ(editor->RunPanel().Rows().Count(), 0u);
  EXPECT_EQ(editor->RunStatus(), kRunning);
  EXPECT_EQ(editor->LastResult(), nullptr);
  EXPECT_EQ(started, 2);
  editor->EndSession(session, false);
}

// Checks two rules of the live refresh: ticks do not pile up flushes in the UI queue, and a flush
// applies store content only when it belongs to the editor's own session.
TEST_F(RunSessions, OneFlushIsQueuedAtATimeAndDeltasOfOtherSessionsAreDropped) {
  graph->AddNode("input.value", "a", 0, 0);
  OpenManual();
  auto session = editor->BeginSession(std::nullopt);
  // Empties the queue of anything that opening the session posted, so that the Pending() counts
  // below are about the ticks alone.
  ui.Drain();
  scheduler->Tick();
  EXPECT_EQ(ui.Pending(), 1u);
  scheduler->Tick();
  scheduler->Tick();
  EXPECT_EQ(ui.Pending(), 1u);  // the queued flush will pick everything up
  // Logged after the flush was queued but before it runs. The row still shows up, because the
  // flush reads the store when it runs and not when it is queued.
  editor->Store().AppendLog("info", std::nullopt, "one");
  ui.Drain();
  EXPECT_EQ(LogOf(*editor), (std::vector<std::pair<QString, QString>>{{"info", "one"}}));
  scheduler->Tick();
  EXPECT_EQ(ui.Pending(), 1u);  // after the flush started, a tick queues again
  ui.Drain();

  // The store moved on to another session (as a late delta across a boundary would): its content is dropped.
  editor->Store().BeginSession(std::nullopt);
  editor->Store().AppendLog("info", std::nullopt, "stranger");
  editor->Store().SetNodeOutcome("a", NodeExecutionState::Failed, QStringLiteral("x"));
  editor->Flush();
  EXPECT_EQ(LogOf(*editor).size(), 1u);
  EXPECT_EQ(editor->Find("a")->Status(), NodeExecutionState::Idle);
  editor->EndSession(session, false);
}

TEST_F(RunSessions, TheGlowPulsesEveryHalfSecondAndElapsedTextsAtMostOncePerSecond) {
  graph->AddNode("input.value", "run", 0, 0);
  graph->AddNode("input.value", "done", 0, 0);
  OpenManual();
  const auto running = editor->Find("run");
  const auto finished = editor->Find("done");
  auto session = editor->BeginSession(std::nullopt);
  // Only the start is reported for "run", so it stays running for the whole test, while "done"
  // gets its outcome right away and must not glow at any step.
  editor->Store().IntakeExecution(ActivationStarted{"run", 1, 1});
  editor->Store().SetNodeOutcome("done", NodeExecutionState::Success, std::nullopt);

  std::vector<bool> glow;
  std::vector<std::optional<QString>> elapsed;
  // Flushes directly rather than through Tick() and the queue, so each step is exactly one refresh
  // at a known clock time.
  auto step = [&](std::chrono::milliseconds by) {
    scheduler->Advance(by);
    editor->Flush();
    glow.push_back(running->GlowBright());
    elapsed.push_back(running->ElapsedText());
    EXPECT_FALSE(finished->GlowBright());
  };
  step(200ms);  // the node's change is applied at once: 0.2 s → "0s"; no glow before 500 ms
  step(300ms);  // 0.5 s: bright
  step(500ms);  // 1.0 s: dim; a second since the session began → elapsed recomputed: "1s"
  step(500ms);  // 1.5 s: bright; elapsed waits for its second
  step(400ms);  // 1.9 s: no step yet
  step(600ms);  // 2.5 s: dim; a second since 1.0 → "2s"
  // The last step comes a full second after the flip at 1.5 s, yet the glow flips once and ends
  // dim. Making up for both missed half seconds would have left it bright.
  EXPECT_EQ(glow, (std::vector<bool>{false, true, false, true, true, false}));
  EXPECT_EQ(elapsed, (std::vector<std::optional<QString>>{"0s", "0s", "1s", "1s", "1s", "2s"}));
  editor->EndSession(session, false);
  // The node never received an outcome, so ending the session has to take it out of the running
  // state and switch its glow off.
  EXPECT_FALSE(running->GlowBright());
  EXPECT_EQ(running->Status(), NodeExecutionState::Idle);
}

// With no session there is nothing to wait for, so the callback runs inside StopAsync, with no
// drain. The status stays empty instead of changing to the stopping text.
TEST_F(RunSessions, StoppingWithoutASessionCompletesAtOnce) {
  OpenManual();
  bool stopped = false;
  editor->StopAsync([&] { stopped = true; });
  EXPECT_TRUE(stopped);
  editor->CancelSession();  // nothing to cancel
  EXPECT_EQ(editor->RunStatus(), QString());
}

// Both kinds of run share the variables, the activity events and the default limits. Only a
// whole-flow run carries the debugger and asks for node status events.
TEST_F(RunSessions, OptionsPerRunKind) {
  OpenManual();
  editor->HydrateVariables({{"region", "eu"}});
  const ExecutionOptions whole = editor->OptionsFor(true);
  const ExecutionOptions single = editor->OptionsFor(false);
  for (const ExecutionOptions* options : {&whole, &single}) {
    ASSERT_NE(options->Variables, nullptr);
    EXPECT_EQ(options->Variables->TryGet("region"), std::optional<std::string>("eu"));
    EXPECT_TRUE(options->EmitNodeActivity);
    EXPECT_EQ(options->StepCap, ExecutionOptions::Default().StepCap);
    EXPECT_EQ(options->MaxDegreeOfParallelism, ExecutionOptions::Default().MaxDegreeOfParallelism);
  }
  EXPECT_EQ(whole.Debug, debugger);
  EXPECT_TRUE(whole.EmitNodeStatus);
  EXPECT_EQ(single.Debug, nullptr);
  EXPECT_FALSE(single.EmitNodeStatus);
}

// A window is tied to a node view model, not to a node id. It survives an undo that keeps the view
// model and closes when the node is removed or its view model is rebuilt.
TEST_F(RunSessions, DeletingANodeOrAnUndoThatRebuildsItClosesItsOutputWindow) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("input.value", "b", 0, 0);
  OpenManual();
  showHandler = editor->ShowOutputInteraction().RegisterHandler([](const auto&) { return Unit{}; });
  // The test holds its own pointers to the windows, so it can still count their close requests
  // after the editor has let go of them.
  const auto windowA = OpenWindow("a");
  const auto windowB = OpenWindow("b");
  int closeA = 0;
  int closeB = 0;
  auto watchA = windowA->CloseRequested().Subscribe([&](const Unit&) { ++closeA; });
  auto watchB = windowB->CloseRequested().Subscribe([&](const Unit&) { ++closeB; });

  editor->SelectedNodes().ResetTo({editor->Find("a")});
  ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
  ui.Drain();
  EXPECT_EQ(closeA, 1);
  EXPECT_EQ(closeB, 0);
  EXPECT_EQ(editor->OpenOutput("a"), nullptr);

  // The undo brings a back and leaves b as it was: b keeps its node view model and its window.
  const auto vmB = editor->Find("b");
  ASSERT_TRUE(editor->UndoCommand().Execute());
  EXPECT_NE(editor->Find("a"), nullptr);
  EXPECT_EQ(editor->Find("b"), vmB);
  EXPECT_EQ(closeB, 0);
  EXPECT_EQ(editor->OpenOutput("b"), windowB);

  // An undo to a state where b has another type rebuilds b: same id, another node view model, the window goes.
  EditorSnapshot retyped = EditorSnapshot::Capture(*graph, editor->Variables());
  for (SnapshotNode& node : retyped.Nodes) {
    // The new node is complete before it is assigned, so reading X and Y from the element being
    // replaced is fine, and b keeps its position.
    if (node.Id == "b") node = SnapshotNode{"b", "output.preview", node.X, node.Y, {}};
  }
  EditorTestAccess::PushUndo(*editor, retyped);
  ASSERT_TRUE(editor->UndoCommand().Execute());
  ASSERT_EQ(graph->FindNode("b")->TypeId(), "output.preview");
  EXPECT_NE(editor->Find("b"), vmB);
  EXPECT_EQ(closeB, 1);
  EXPECT_EQ(editor->OpenOutput("b"), nullptr);
}

// Whole-flow runs against an engine stand-in, to see what the engine is handed.
class WholeFlowRuns : public RunSessions {
protected:
  void OpenRecording() {
    editor = std::make_unique<GraphEditorViewModel>(graph, registry, recorder, debugger, nullptr, scheduler, ui, pool);
    editor->Hydrate();
  }
  // True means that the command started and became executable again in time, not that the run
  // succeeded. A dismissed prompt and a failed run also return true, so callers check the outcome
  // themselves.
  bool Run() {
    if (!editor->RunCommand().Execute()) return false;
    return WaitUntil(ui, [&] { return editor->RunCommand().CanExecute(); });
  }
  std::shared_ptr<RecordingExecutor> recorder = std::make_shared<RecordingExecutor>();
};

TEST_F(WholeFlowRuns, TheEngineGetsACopyOfTheGraphTheInputsAndTheWholeFlowOptions) {
  graph->AddNode("flow.input", "in", 0, 0);
  graph->AddNode("input.value", "v", 0, 0);
  OpenRecording();
  int prompts = 0;
  bool accept = false;
  // `accept` is captured by reference, so one handler dismisses the first prompt and accepts the
  // second. The row is filled in both cases, which shows that a value entered before a dismissal
  // starts nothing.
  auto handler = editor->FlowRunInputsInteraction().RegisterHandler([&](const auto& prompt) {
    ++prompts;
    prompt->Rows()[0]->SetValue("{\"q\":1}");
    return accept;
  });
  int started = 0;
  auto watch = editor->SessionStarted().Subscribe([&](const Unit&) { ++started; });
  editor->SetRunStatus("before");

  // Dismissed: no session, no run, nothing changes.
  ASSERT_TRUE(Run());
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(recorder->calls, 0);
  EXPECT_EQ(editor->RunStatus(), "before");

  accept = true;
  ASSERT_TRUE(Run());
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(started, 1);
  ASSERT_EQ(recorder->calls, 1);
  // A different address together with the same node ids in the same order shows that the engine
  // works on a copy and not on the live graph.
  EXPECT_NE(recorder->graphSeen, graph.get());
  EXPECT_EQ(recorder->nodesSeen, (std::vector<std::string>{"in", "v"}));
  ASSERT_TRUE(recorder->invocationSeen);
  ASSERT_EQ(recorder->invocationSeen->Artifacts.count("request"), 1u);
  EXPECT_EQ(recorder->optionsSeen.Debug, debugger);
  EXPECT_TRUE(recorder->optionsSeen.EmitNodeStatus);
  EXPECT_TRUE(recorder->optionsSeen.EmitNodeActivity);
  EXPECT_FALSE(editor->IsBusy());
}

TEST_F(WholeFlowRuns, EndingsShowTheirOwnTexts) {
  graph->AddNode("input.value", "v", 0, 0);
  OpenRecording();
  // For a cycle the status shows this hint, while the log row carries the exception's own text.
  // Other graph errors show the exception text in both places.
  const QString cycle = QStringLiteral(u"Cycle detected \u2014 check {{\u2026}} parameter references");
  const struct {
    std::exception_ptr error;
    QString status;
    QString logged;
  } table[] = {
      {std::make_exception_ptr(InvalidGraphException("graph has no nodes.")), "Run error: graph has no nodes.",
       "run failed: graph has no nodes."},
      {std::make_exception_ptr(GraphCycleException()), cycle,
       "run failed: " + QString::fromUtf8(GraphCycleException().what())},
      // A cancellation the session did not ask for (a debugger abort) is neither logged nor "Cancelled".
      {std::make_exception_ptr(OperationCanceledError()), kRunning, QString()},
  };
  for (const auto& row : table) {
    recorder->error = row.error;
    ASSERT_TRUE(Run());
    EXPECT_EQ(editor->RunStatus(), row.status);
    if (!row.logged.isEmpty()) {
      EXPECT_EQ(LogOf(*editor), (std::vector<std::pair<QString, QString>>{{"error", row.logged}}));
    } else {
      EXPECT_TRUE(LogOf(*editor).empty());
    }
    EXPECT_FALSE(editor->IsBusy());
  }

  // Stopped by the user: "Stopping…" until the run ends, then "Cancelled" and one warning.
  recorder->error = nullptr;
  recorder->waitForStop = true;
  ASSERT_TRUE(editor->RunCommand().Execute());
  // Checked without a drain: the session is already open when Execute() returns, so Cancel is
  // available immediately.
  ASSERT_TRUE(editor->IsBusy());
  ASSERT_TRUE(editor->CancelCommand().Execute());
  EXPECT_EQ(editor->RunStatus(), kStopping);
  EXPECT_TRUE(editor->IsStopping());
  EXPECT_FALSE(editor->CancelCommand().CanExecute());
  ASSERT_TRUE(WaitUntil(ui, [&] { return !editor->IsBusy(); }));
  // The wait ends as soon as the editor is no longer busy; this drain runs whatever is still
  // queued before the final status and log are compared.
  ui.Drain();
  EXPECT_EQ(editor->RunStatus(), "Cancelled");
  EXPECT_FALSE(editor->IsStopping());
  EXPECT_EQ(LogOf(*editor), (std::vector<std::pair<QString, QString>>{{"warn", "run cancelled"}}));

  // StopAsync resumes only after the session was released.
  ASSERT_TRUE(editor->RunCommand().Execute());
  bool stopped = false;
  editor->StopAsync([&] {
    stopped = true;
    EXPECT_FALSE(editor->IsBusy());
  });
  // With a session open the callback must not run inside StopAsync, unlike the case without one;
  // it arrives while WaitUntil drains the queue.
  EXPECT_FALSE(stopped);
  ASSERT_TRUE(WaitUntil(ui, [&] { return stopped; }));
  EXPECT_EQ(editor->RunStatus(), "Cancelled");
}

// Runs through the real engine and debugger. The engine and the refresh timer work on pool threads and feed
// the store while the test thread, standing in for the UI thread, flushes: the thread checker watches these.
class EditorRunConcurrent : public RunSessions {
protected:
  // in → join → out, "hi" flowing along.
  void Chain() {
    graph->AddNode("input.value", "in", 0, 0).SetParameter("value", "hi");
    graph->AddNode("text.concat", "join", 0, 0);
    graph->AddNode("output.preview", "out", 0, 0);
    ASSERT_TRUE(graph->Connect("in", "value", "join", "a"));
    ASSERT_TRUE(graph->Connect("in", "value", "join", "b"));
    ASSERT_TRUE(graph->Connect("join", "result", "out", "value"));
  }
  // Waits for the session to be over and for the run command to be available, so a test can start
  // the next run right afterwards.
  bool Idle() {
    return WaitUntil(ui, [&] { return !editor->IsBusy() && editor->RunCommand().CanExecute(); });
  }
};

TEST_F(EditorRunConcurrent, AWholeRunFeedsTheStoreWhileTheUiFlushes) {
  Chain();
  graph->AddNode("shell.run", "count", 0, 0).SetParameter("command", "seq");
  // The arguments are separated by a newline, so the command is `seq 1 2000`, which prints 2000
  // lines while the UI thread keeps flushing.
  graph->FindNode("count")->SetParameter("args", "1\n2000");
  Open();  // the default refresh: ticks on the pool
  showHandler = editor->ShowOutputInteraction().RegisterHandler([](const auto&) { return Unit{}; });
  const auto window = OpenWindow("count");
  ASSERT_TRUE(editor->RunCommand().Execute());
  EXPECT_EQ(editor->RunStatus(), kRunning);
  // The canvas goes on moving nodes while the run reads its own copy.
  for (int i = 0; i < 50 && editor->IsBusy(); ++i) {
    // Writes to the live graph without a lock, on the test thread. If the engine read this graph
    // instead of its copy, this would be a data race. The loop makes at most 50 passes and ends
    // early when the run is over.
    graph->FindNode("in")->X = i;
    ui.Drain();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(editor->RunStatus().startsWith("Succeeded in ")) << editor->RunStatus().toStdString();
  ASSERT_NE(editor->LastResult(), nullptr);
  for (const char* id : {"in", "join", "out", "count"}) {
    EXPECT_EQ(editor->Find(id)->Status(), NodeExecutionState::Success) << id;
  }
  ASSERT_FALSE(window->Lines().Items().empty());
  // The last number being last in the window shows that the end of the output was flushed before
  // the run was reported as finished.
  EXPECT_EQ(window->Lines().Items().back().Text, "2000");
  EXPECT_FALSE(editor->RunPanel().Rows().Items().empty());

  // What the selected node took in and gave out.
  editor->SelectedNodes().ResetTo({editor->Find("join")});
  EXPECT_EQ(editor->LastRunValues(),
            (std::vector<PortValueRow>{{"in: a", QStringLiteral("hi")}, {"in: b", QStringLiteral("hi")},
                                       {"out: result", QStringLiteral("hihi")}}));
}

TEST_F(EditorRunConcurrent, ABreakpointPausesShowsItsInputsStepsAndContinues) {
  Chain();
  Open();
  editor->ToggleBreakpointCommand().Execute(editor->Find("join"));
  ASSERT_TRUE(editor->RunCommand().Execute());
  ASSERT_TRUE(WaitUntil(ui, [&] { return editor->IsPaused(); }));
  EXPECT_EQ(editor->RunStatus(), "Paused at join");
  EXPECT_EQ(editor->PausedNode(), editor->Find("join"));
  // The pause comes before the node executes, so its inputs are known but there is no output row
  // yet.
  EXPECT_EQ(editor->PausedInputs(),
            (std::vector<PortValueRow>{{"in: a", QStringLiteral("hi")}, {"in: b", QStringLiteral("hi")}}));
  EXPECT_EQ(editor->Find("join")->Status(), NodeExecutionState::Paused);
  EXPECT_TRUE(editor->ContinueCommand().CanExecute());

  // One activation, then the next node pauses.
  ASSERT_TRUE(editor->StepCommand().Execute());
  // IsPaused() alone could still be true from the pause at join just after the step, so the
  // condition also names the node expected next.
  ASSERT_TRUE(WaitUntil(ui, [&] { return editor->IsPaused() && editor->PausedNode() == editor->Find("out"); }));
  EXPECT_EQ(editor->RunStatus(), "Paused at out");
  EXPECT_EQ(editor->PausedInputs(), (std::vector<PortValueRow>{{"in: value", QStringLiteral("hihi")}}));

  ASSERT_TRUE(editor->ContinueCommand().Execute());
  ASSERT_TRUE(Idle());
  // Finishing the run has to clear everything the pause had set: the flag, the node and its
  // inputs.
  EXPECT_FALSE(editor->IsPaused());
  EXPECT_EQ(editor->PausedNode(), nullptr);
  EXPECT_TRUE(editor->PausedInputs().empty());
  EXPECT_TRUE(editor->RunStatus().startsWith("Succeeded in ")) << editor->RunStatus().toStdString();
  EXPECT_EQ(editor->Find("out")->Status(), NodeExecutionState::Success);
}

TEST_F(EditorRunConcurrent, APauseInALaterPassComesAfterWhatLedToIt) {
  // seed → loop (three passes) ⇄ body, a breakpoint on the body: each pass pauses right after the body's
  // previous pass completed.
  graph->AddNode("input.value", "seed", 0, 0).SetParameter("value", "Go");
  graph->AddNode("control.loop", "loop", 0, 0).SetParameter("n", "3");
  graph->AddNode("text.concat", "body", 0, 0).SetParameter("separator", "!");
  ASSERT_TRUE(graph->Connect("seed", "value", "loop", "in"));
  ASSERT_TRUE(graph->Connect("loop", "loop", "body", "a"));
  ASSERT_TRUE(graph->Connect("body", "result", "loop", "feedback"));
  Open();
  editor->ToggleBreakpointCommand().Execute(editor->Find("body"));
  const QString paused = QStringLiteral("paused at breakpoint on body");
  // Counts over the panel's current rows on every call, so the wait below sees new rows as soon as
  // a flush has brought them in.
  const auto count = [&](const std::function<bool(const QString&)>& match) {
    int n = 0;
    for (const auto& [level, message] : LogOf(*editor)) n += match(message) ? 1 : 0;
    return n;
  };
  // The pause message is compared whole, while the completion message is matched by its beginning
  // because more text may follow it.
  const auto pauses = [&] { return count([&](const QString& m) { return m == paused; }); };
  const auto bodyCompletions = [&] {
    return count([](const QString& m) { return m.startsWith("node body completed"); });
  };

  ASSERT_TRUE(editor->RunCommand().Execute());
  // Pass 1 waits for one pause and no completion, pass 2 for two pauses and one completion, pass 3
  // for three and two. The third completion comes only after the last Continue below.
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    if (pass > 1) {
      ASSERT_TRUE(editor->ContinueCommand().Execute());
    }
    // Paused again, and the body's previous pass is in the log.
    ASSERT_TRUE(
        WaitUntil(ui, [&] { return pauses() == pass && bodyCompletions() == pass - 1 && editor->IsPaused(); }));
    ui.Drain();
    EXPECT_EQ(editor->PausedNode(), editor->Find("body"));
    EXPECT_EQ(editor->Find("body")->Status(), NodeExecutionState::Paused);
    EXPECT_EQ(editor->RunStatus(), "Paused at body");
    // Everything the run did before the pause is logged before it.
    EXPECT_EQ(LogOf(*editor).back().second.toStdString(), paused.toStdString());
  }
  ASSERT_TRUE(editor->ContinueCommand().Execute());
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(editor->RunStatus().startsWith("Succeeded in ")) << editor->RunStatus().toStdString();
  EXPECT_EQ(editor->Find("body")->Status(), NodeExecutionState::Success);
}

// An abort from the debugger and a stop by the user end a run differently: this one must show
// "Aborted" with its own warning and must not log a cancellation.
TEST_F(EditorRunConcurrent, AnAbortAtABreakpointEndsAbortedNotCancelled) {
  Chain();
  Open();
  editor->ToggleBreakpointCommand().Execute(editor->Find("join"));
  ASSERT_TRUE(editor->RunCommand().Execute());
  ASSERT_TRUE(WaitUntil(ui, [&] { return editor->IsPaused(); }));
  ASSERT_TRUE(editor->AbortCommand().Execute());
  ASSERT_TRUE(Idle());
  EXPECT_EQ(editor->RunStatus(), "Aborted");
  EXPECT_FALSE(editor->IsPaused());
  EXPECT_TRUE(Logged(*editor, "warn", "run aborted"));
  EXPECT_FALSE(Logged(*editor, "warn", "run cancelled"));
  EXPECT_EQ(editor->LastResult(), nullptr);
  // Only rules out that join stays Paused; which state it ends in is left open.
  EXPECT_NE(editor->Find("join")->Status(), NodeExecutionState::Paused);
}

// The command sleeps for 30 seconds while WaitUntil gives up after ten, so the test can only pass
// if stopping cuts the process short.
TEST_F(EditorRunConcurrent, StoppingARunningFlowEndsCancelled) {
  graph->AddNode("shell.run", "sleep", 0, 0).SetParameter("command", "sleep");
  graph->FindNode("sleep")->SetParameter("args", "30");
  Open();
  ASSERT_TRUE(editor->RunCommand().Execute());
  // Waits until the node is really running, so that the stop hits a started node and not a run
  // that has yet to reach it.
  ASSERT_TRUE(WaitUntil(ui, [&] { return editor->Find("sleep")->Status() == NodeExecutionState::Running; }));
  bool stopped = false;
  editor->StopAsync([&] { stopped = true; });
  EXPECT_EQ(editor->RunStatus(), kStopping);
  ASSERT_TRUE(WaitUntil(ui, [&] { return stopped; }));
  EXPECT_FALSE(editor->IsBusy());
  EXPECT_EQ(editor->RunStatus(), "Cancelled");
  EXPECT_TRUE(Logged(*editor, "warn", "run cancelled"));
  EXPECT_EQ(editor->Find("sleep")->Status(), NodeExecutionState::Idle);
}

// Run this node and replay, through the real debugger.
class SingleNodeRuns : public EditorRunConcurrent {
protected:
  bool RunNode(const char* id) {
    if (!editor->RunNodeCommand().Execute(editor->Find(id))) return false;
    return WaitUntil(ui, [&] { return editor->RunNodeCommand().CanExecute(); });
  }
  bool Replay(const char* id) {
    if (!editor->ReplayNodeCommand().Execute(editor->Find(id))) return false;
    // Watches the executing flag itself instead of CanExecute(), so the wait does not depend on
    // anything else that decides whether a replay is allowed.
    return WaitUntil(ui, [&] { return !editor->ReplayNodeCommand().IsExecuting().Get(); });
  }
};

TEST_F(SingleNodeRuns, RunThisNodeAsksForInputsAndMergesItsOutputs) {
  Chain();
  Open();
  std::vector<std::map<QString, QString>> prompts;
  bool accept = false;
  auto handler = editor->NodeRunInputsInteraction().RegisterHandler([&](const auto& prompt) {
    std::map<QString, QString> rows;
    // The rows are copied before the first one is overwritten, so `prompts` holds what the editor
    // filled in and not the handler's "x".
    for (const auto& row : prompt->Rows()) rows[row->Name()] = row->Value();
    prompts.push_back(rows);
    prompt->Rows()[0]->SetValue("x");
    return accept;
  });
  int started = 0;
  auto watch = editor->SessionStarted().Subscribe([&](const Unit&) { ++started; });

  // Without a last run the dialog starts empty; dismissing it opens nothing.
  ASSERT_TRUE(RunNode("join"));
  EXPECT_EQ(prompts.back(), (std::map<QString, QString>{{"a", ""}, {"b", ""}}));
  EXPECT_EQ(started, 0);

  ASSERT_TRUE(editor->RunCommand().Execute());
  ASSERT_TRUE(Idle());
  const QString wholeStatus = editor->RunStatus();
  const auto rowsBefore = editor->RunPanel().Rows().Count();
  // A marker set by hand on another node. A whole-flow reset would erase it, so it shows below
  // that the single-node run touched only join.
  editor->Find("out")->SetError(QStringLiteral("kept"));

  accept = true;
  ASSERT_TRUE(RunNode("join"));
  EXPECT_EQ(prompts.back(), (std::map<QString, QString>{{"a", "hi"}, {"b", "hi"}}));
  // One session for the whole run and one for the accepted node run; the dismissed prompt added
  // none.
  EXPECT_EQ(started, 2);
  EXPECT_EQ(editor->RunStatus(), "Ran join");
  EXPECT_NE(editor->RunStatus(), wholeStatus);
  // Only this node was reset; the log kept the whole run's rows and gained this run's.
  EXPECT_EQ(editor->Find("out")->Error(), QStringLiteral("kept"));
  const auto log = LogOf(*editor);
  ASSERT_EQ(log.size(), rowsBefore + 2);
  EXPECT_EQ(log[rowsBefore], (std::pair<QString, QString>{"info", "single-node run of join started"}));
  EXPECT_EQ(log[rowsBefore + 1].first, "info");
  EXPECT_TRUE(log[rowsBefore + 1].second.startsWith("single-node run of join completed ("));
  EXPECT_TRUE(log[rowsBefore + 1].second.endsWith("ms)"));
  EXPECT_EQ(editor->Find("join")->Status(), NodeExecutionState::Success);
  // The node's output is the new one; upstream values of the whole run stay.
  editor->SelectedNodes().ResetTo({editor->Find("join")});
  // Input a still reads "hi" although the node ran with "x": the inputs come from the upstream
  // values of the whole run, which are unchanged. Only the output is replaced, by "x" + "hi" =
  // "xhi".
  EXPECT_EQ(editor->LastRunValues(),
            (std::vector<PortValueRow>{{"in: a", QStringLiteral("hi")}, {"in: b", QStringLiteral("hi")},
                                       {"out: result", QStringLiteral("xhi")}}));

  // Replay runs on the last run's values: join's inputs are still "hi" and "hi".
  ASSERT_TRUE(Replay("join"));
  EXPECT_EQ(editor->RunStatus(), "Ran join");
  // The "x" typed for the previous run is not remembered, so the replay gives "hi" + "hi" = "hihi"
  // and overwrites "xhi".
  EXPECT_EQ(editor->LastRunValues().back(), (PortValueRow{"out: result", QStringLiteral("hihi")}));
  EXPECT_TRUE(Logged(*editor, "info", "replay of join started"));
}

// Covers two ways to fail. A node that runs and fails gives a "Node … failed" status, while a
// refusal by the debugger arrives as an error of the command and gives "Run node failed" or
// "Replay failed".
TEST_F(SingleNodeRuns, FailuresRefusalsAndAReplayWithoutARun) {
  graph->AddNode("logic.assert", "check", 0, 0).SetParameter("sense", "bogus");
  graph->AddNode("process.start", "proc", 0, 0);
  Open();
  auto handler = editor->NodeRunInputsInteraction().RegisterHandler([](const auto& prompt) {
    for (const auto& row : prompt->Rows()) row->SetValue("{}");
    return true;
  });
  int started = 0;
  auto watch = editor->SessionStarted().Subscribe([&](const Unit&) { ++started; });

  // Replay before any run does nothing.
  editor->ReplayNodeAsync(editor->Find("check"), [](std::exception_ptr error) { EXPECT_FALSE(error); });
  EXPECT_EQ(started, 0);

  // A failed node result is shown, not thrown; LastResult stays as it was.
  ASSERT_TRUE(RunNode("check"));
  const QString error = "sense must be failWhen or requireThat, got 'bogus'.";
  EXPECT_EQ(editor->RunStatus(), "Node check failed: " + error);
  EXPECT_TRUE(Logged(*editor, "error", "single-node run of check failed: " + error));
  EXPECT_EQ(editor->Find("check")->Status(), NodeExecutionState::Failed);
  EXPECT_EQ(editor->LastResult(), nullptr);

  // A non-replayable type is refused by the debugger; the refusal is the command's failure.
  ASSERT_TRUE(RunNode("proc"));
  const QString refusal =
      "Node 'proc' (process.start) is non-replayable: it cannot be run or replayed in single-node debug (its "
      "lifecycle side effects require the scheduler). spec \u00a76.1";
  EXPECT_EQ(editor->RunStatus(), "Run node failed: " + refusal);
  EXPECT_TRUE(Logged(*editor, "error", "single-node run of proc failed: " + refusal));
  EXPECT_EQ(editor->Find("proc")->Status(), NodeExecutionState::Failed);
  EXPECT_EQ(editor->Find("proc")->Error(), refusal);
  EXPECT_FALSE(editor->IsBusy());

  // An empty result is enough to get past the check that made the first replay do nothing, so this
  // one reaches the debugger and its refusal.
  editor->SetLastResult(std::make_shared<ExecutionResult>());
  editor->SelectedNodes().ResetTo({editor->Find("proc")});
  ASSERT_TRUE(Replay("proc"));
  EXPECT_EQ(editor->RunStatus(), "Replay failed: " + refusal);
  EXPECT_TRUE(Logged(*editor, "error", "replay of proc failed: " + refusal));
}

// As with a whole flow, the 30-second sleep outlasts the ten-second wait, so the run has to be cut
// short. The cancelled node goes back to Idle with no error, and the warning names the single-node
// run.
TEST_F(SingleNodeRuns, StoppingASingleNodeRunLeavesTheNodeIdleWithoutAnError) {
  graph->AddNode("shell.run", "sleep", 0, 0).SetParameter("command", "sleep");
  graph->FindNode("sleep")->SetParameter("args", "30");
  Open();
  auto handler = editor->NodeRunInputsInteraction().RegisterHandler([](const auto&) { return true; });
  ASSERT_TRUE(editor->RunNodeCommand().Execute(editor->Find("sleep")));
  ASSERT_TRUE(WaitUntil(ui, [&] { return editor->Find("sleep")->Status() == NodeExecutionState::Running; }));
  ASSERT_TRUE(editor->CancelCommand().Execute());
  EXPECT_EQ(editor->RunStatus(), kStopping);
  ASSERT_TRUE(WaitUntil(ui, [&] { return editor->RunNodeCommand().CanExecute(); }));
  EXPECT_EQ(editor->RunStatus(), "Cancelled");
  EXPECT_EQ(editor->Find("sleep")->Status(), NodeExecutionState::Idle);
  EXPECT_EQ(editor->Find("sleep")->Error(), std::nullopt);
  EXPECT_TRUE(Logged(*editor, "warn", "single-node run of sleep cancelled"));
}

}  // namespace
}  // namespace quorb::editor
