// GraphEditorViewModel: a new editor, the enabling table, failure texts, selection, history recording, output
// windows and disposal.
#include "tests/editor/EditorTestSupport.h"

#include "core/concurrency/Cancellation.h"
#include "core/dataflow/ExecutionErrors.h"

#include <gtest/gtest.h>

#include <bitset>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

namespace quorb::editor {

namespace {

using testsupport::EditorFixture;

// Drives one editor view model through its commands and reads back what it shows: enabled
// commands, status text, selection, undo history and output windows. A test fills graph, calls
// Open(), then works on editor, reaching node view models by position or by id. The fixture
// supplies graph, editor, ui, executor and debugger, and the steps of a test share them, so their
// order matters. Where a command reports its outcome through the UI queue, ui.Drain() has to come
// before the check. EditorTestAccess puts the editor into states without running a graph for them.
class GraphEditor : public EditorFixture {};

TEST_F(GraphEditor, ANewEditorOverAnEmptyGraph) {
  Open();
  // The contract switch starts on because the graph holds no flow result yet, while undo and redo
  // start off because nothing has been recorded.
  EXPECT_TRUE(editor->CanAddFlowContract());
  EXPECT_FALSE(editor->CanUndo());
  EXPECT_FALSE(editor->CanRedo());
  // A null and an empty QString compare equal, so this check accepts either form of "no status".
  EXPECT_EQ(editor->RunStatus(), QString());
  EXPECT_EQ(editor->ViewportZoom(), 1.0);
  EXPECT_EQ(editor->ViewportLocation(), QPointF(0, 0));
  EXPECT_FALSE(editor->IsBusy());
  EXPECT_FALSE(editor->UndoCommand().CanExecute());
  EXPECT_TRUE(editor->AddFlowContractCommand().CanExecute());
  EXPECT_EQ(editor->LastResult(), nullptr);
  EXPECT_FALSE(editor->HasOfficialResult());
  EXPECT_EQ(editor->OfficialResultJson(), QString());
  EXPECT_TRUE(editor->LastRunValues().empty());
  EXPECT_TRUE(editor->Variables().empty());
  EXPECT_TRUE(editor->Nodes().Empty());
}

// Checks the enabling rules exhaustively rather than by chosen cases, so a rule that depends on
// one flag too many or too few fails in at least one state.
TEST_F(GraphEditor, EnablingTableOverEveryStateCombination) {
  graph->AddNode("input.value", "n1", 0, 0);
  Open();
  const auto node = editor->Nodes()[0];
  struct State {
    // The members are filled by position from the bits of the mask below, so a new or moved flag
    // must change the initializer, the loop bound and the bitset width together.
    bool busy, stopping, paused, canUndo, canRedo, canContract, selected, result;
  };
  using Rule = std::function<bool(const State&)>;
  const Rule notBusy = [](const State& s) { return !s.busy; };
  const Rule always = [](const State&) { return true; };
  // Being paused is enough here, whatever busy says: mask 4 (paused) expects true, mask 6 (paused
  // and stopping) expects false.
  const Rule stepping = [](const State& s) { return s.paused && !s.stopping; };
  const struct {
    const char* name;
    // A reference to the editor's own command, so that CanExecute() is asked afresh in each state.
    // The rows must not outlive the editor.
    ICommand& command;
    Rule enabled;
  } table[] = {
      {"Run", editor->RunCommand(), notBusy},
      {"AddNode", editor->AddNodeCommand(), notBusy},
      {"AddScope", editor->AddScopeCommand(), notBusy},
      {"EditNode", editor->EditNodeCommand(), notBusy},
      {"RemoveSelectedNodes", editor->RemoveSelectedNodesCommand(), notBusy},
      {"Connect", editor->ConnectCommand(), notBusy},
      {"RemoveConnection", editor->RemoveConnectionCommand(), notBusy},
      {"RunNode", editor->RunNodeCommand(), notBusy},
      {"Cancel", editor->CancelCommand(), [](const State& s) { return s.busy && !s.stopping; }},
      {"AddFlowContract", editor->AddFlowContractCommand(), [](const State& s) { return s.canContract && !s.busy; }},
      {"Undo", editor->UndoCommand(), [](const State& s) { return s.canUndo && !s.busy; }},
      {"Redo", editor->RedoCommand(), [](const State& s) { return s.canRedo && !s.busy; }},
      {"ReplayNode", editor->ReplayNodeCommand(),
       [](const State& s) { return s.selected && s.result && !s.busy; }},
      {"Continue", editor->ContinueCommand(), stepping},
      {"Step", editor->StepCommand(), stepping},
      {"Abort", editor->AbortCommand(), stepping},
      {"NodesDragCompleted", editor->NodesDragCompletedCommand(), always},
      {"SelectAll", editor->SelectAllCommand(), always},
      {"ViewOutput", editor->ViewOutputCommand(), always},
      {"ToggleBreakpoint", editor->ToggleBreakpointCommand(), always},
  };
  // Eight flags give 2^8 = 256 masks. Mask 9 sets bits 0 and 3, so busy and canUndo hold and Undo
  // must be disabled; mask 8 drops busy and Undo must be enabled.
  for (unsigned mask = 0; mask < 256; ++mask) {
    const std::bitset<8> bits(mask);
    const State s{bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7]};
    EditorTestAccess::SetBusy(*editor, s.busy);
    EditorTestAccess::SetStopping(*editor, s.stopping);
    EditorTestAccess::SetPaused(*editor, s.paused);
    EditorTestAccess::SetCanUndo(*editor, s.canUndo);
    EditorTestAccess::SetCanRedo(*editor, s.canRedo);
    EditorTestAccess::SetCanAddFlowContract(*editor, s.canContract);
    // The selection goes through the public list, since the editor derives its selected node from
    // it. ResetTo replaces the content, so the node isn't added a second time when the mask before
    // had it selected too.
    if (s.selected) {
      editor->SelectedNodes().ResetTo({node});
    } else {
      editor->SelectedNodes().Clear();
    }
    // An empty result is enough: the replay rule asks whether a result exists, not what it
    // contains.
    editor->SetLastResult(s.result ? std::make_shared<ExecutionResult>() : nullptr);
    for (const auto& row : table) {
      // A bitset prints its highest bit first, so the rightmost digit of the message is busy and
      // the leftmost is result. Mask 8 reads 00001000.
      EXPECT_EQ(row.command.CanExecute(), row.enabled(s)) << row.name << " in state " << bits;
    }
  }
}

// A failing command still counts as executed: Execute() returns true, and the failure shows up as
// a status text made of a prefix for the command and the error's message. No interaction handler
// is registered in this test, which is what makes the edit, delete, run node and view output rows
// fail.
TEST_F(GraphEditor, EachCommandFailureBecomesItsStatusText) {
  // A scope boundary whose deletion asks a question nobody answers, and a flow result the contract add runs
  // into once the switch is forced on.
  graph->AddNode("process.start", "n1", 0, 0).SetParameter("scopeId", "s1");
  // Both nodes name scope s1, which makes them a pair and leads to the question when the first one
  // is deleted.
  graph->AddNode("process.kill", "n2", 0, 0).SetParameter("closesScope", "s1");
  graph->LoadNode("result", "flow.result", {}, 0, 0);
  Open();
  const auto node = editor->Nodes()[0];
  editor->SelectedNodes().Append(node);
  editor->SetLastResult(std::make_shared<ExecutionResult>());
  const struct {
    std::function<bool()> execute;
    QString status;
  } table[] = {
      {[&] { return editor->AddNodeCommand().Execute(NodeDescriptor{}); },
       "Add failed: No node is registered for typeId ''."},
      {[&] {
         // The switch is forced inside the lambda because the lambda runs twice per row, and both
         // calls must find the command enabled to reach the failing add.
         EditorTestAccess::SetCanAddFlowContract(*editor, true);
         return editor->AddFlowContractCommand().Execute();
       },
       "Add flow contract failed: a flow can contain at most one flow result."},
      {[&] { return editor->EditNodeCommand().Execute(node); },
       "Edit failed: No handler is registered for this interaction."},
      {[&] { return editor->RemoveSelectedNodesCommand().Execute(); },
       "Delete failed: No handler is registered for this interaction."},
      {[&] { return editor->RunNodeCommand().Execute(node); },
       "Run node failed: No handler is registered for this interaction."},
      {[&] { return editor->ViewOutputCommand().Execute(node); },
       "View output failed: No handler is registered for this interaction."},
  };
  for (const auto& row : table) {
    // Cleared first, so that the text compared below must come from this row's command.
    editor->SetRunStatus(QString());
    ASSERT_TRUE(row.execute()) << row.status.toStdString();
    // The status is read after the queue has been emptied, because the failure may be reported by
    // work posted to it.
    ui.Drain();
    EXPECT_EQ(editor->RunStatus(), row.status);
    // The editor stays usable: the command can run again.
    EXPECT_TRUE(row.execute()) << row.status.toStdString();
    // The second failure must be delivered here. Left in the queue, it could write its text after
    // the next row has cleared the status.
    ui.Drain();
  }
}

// The two special errors are matched differently. The cycle text needs the exact type, so a
// derived cycle error falls back to "Run error: " and its message, whereas a type derived from the
// cancellation error still reads "Cancelled". An exception that isn't a std::exception, here the
// int 42, has no message and gets a fixed text.
TEST_F(GraphEditor, RunFailuresShowTheCycleTextOnlyForTheCycleErrorItself) {
  struct DerivedCycle : GraphCycleException {};
  struct DerivedCancel : OperationCanceledError {};
  Open();
  const QString cycle = QStringLiteral(u"Cycle detected \u2014 check {{\u2026}} parameter references");
  const struct {
    std::exception_ptr error;
    QString status;
  } table[] = {
      {std::make_exception_ptr(GraphCycleException()), cycle},
      {std::make_exception_ptr(DerivedCycle()), "Run error: " + QString::fromUtf8(GraphCycleException().what())},
      {std::make_exception_ptr(OperationCanceledError()), "Cancelled"},
      {std::make_exception_ptr(DerivedCancel()), "Cancelled"},
      {std::make_exception_ptr(InvalidGraphException("graph has no nodes.")), "Run error: graph has no nodes."},
      {std::make_exception_ptr(42), "Run error: unknown error"},
  };
  for (const auto& row : table) {
    editor->SetRunStatus("Cancelled");
    // The stored exception is handed over directly, so the mapping is tested without a run that
    // fails in these ways.
    EditorTestAccess::ReportRunFailure(*editor, row.error);
    EXPECT_EQ(editor->RunStatus(), row.status);
  }
}

// SelectedNode() has a value when the list holds exactly one node; with none or with two it is
// null. The steps go through counts 1, 2, 1, 2 and 0.
TEST_F(GraphEditor, SelectedNodeIsTheOnlySelectedNode) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("input.value", "b", 0, 0);
  Open();
  const auto a = editor->Nodes()[0];
  const auto b = editor->Nodes()[1];
  editor->SelectedNodes().Append(a);
  EXPECT_EQ(editor->SelectedNode(), a);
  editor->SelectedNodes().Append(b);
  EXPECT_EQ(editor->SelectedNode(), nullptr);
  editor->SelectedNodes().Remove(a);
  EXPECT_EQ(editor->SelectedNode(), b);
  editor->SelectAllCommand().Execute();
  // SelectAll starts from a list holding b alone, yet the result is a, b: the order is that of the
  // nodes, not that in which they were selected. The outer parentheses keep the comma in the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(editor->SelectedNodes().Items(), (std::vector{a, b}));
  EXPECT_EQ(editor->SelectedNode(), nullptr);
  editor->SelectedNodes().Clear();
  EXPECT_EQ(editor->SelectedNode(), nullptr);
}

TEST_F(GraphEditor, RecordedEditsFeedTheHistoryAndTheChangedStream) {
  Open();
  int changes = 0;
  auto watch = editor->Changed().Subscribe([&](const Unit&) { ++changes; });

  // Removing an unknown name returns false and must leave no trace: no notification and no undo
  // step.
  EXPECT_FALSE(editor->RemoveVariable("missing"));
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(editor->CanUndo());

  // Loading isn't an edit. The count of 1 after the removal below also shows that this call
  // published no change.
  editor->HydrateVariables({{"region", "eu"}, {"tier", "gold"}});
  EXPECT_FALSE(editor->CanUndo());
  EXPECT_TRUE(editor->RemoveVariable("region"));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(editor->CanUndo());
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"tier", "gold"}}));

  // Loading variables starts the history afresh.
  editor->HydrateVariables({{"x", "1"}});
  EXPECT_FALSE(editor->CanUndo());
  EXPECT_FALSE(editor->UndoCommand().CanExecute());
}

// Completing a drag compares positions, so a click that ends as a drag without movement adds no
// undo step.
TEST_F(GraphEditor, ADragRecordsOnlyWhenANodeMoved) {
  graph->AddNode("input.value", "a", 10, 20);
  Open();
  int changes = 0;
  auto watch = editor->Changed().Subscribe([&](const Unit&) { ++changes; });
  // The argument has a type the command has no use for, and it must neither fail nor count as a
  // move.
  editor->NodesDragCompletedCommand().ExecuteWith(std::any(std::string("anything the canvas passes")));
  EXPECT_EQ(changes, 0);
  editor->Nodes()[0]->SetLocation(QPointF(48, 64));
  // The node went from (10, 20) to (48, 64). That is one change for the whole drag, not one for
  // each coordinate, and afterwards the graph's node holds the new position.
  editor->NodesDragCompletedCommand().Execute();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(graph->FindNode("a")->X, 48);
  EXPECT_EQ(graph->FindNode("a")->Y, 64);
  EXPECT_TRUE(editor->CanUndo());
}

// Rows need both a last result and a selected node: the first check has the node without a result,
// the last one the result without a node.
TEST_F(GraphEditor, LastRunValuesOfTheSelectedNode) {
  graph->AddNode("input.value", "src", 0, 0);
  graph->AddNode("text.concat", "cat", 0, 0);
  ASSERT_TRUE(graph->Connect("src", "value", "cat", "a"));
  Open();
  const auto cat = editor->Find("cat");
  editor->SelectedNodes().Append(cat);
  EXPECT_TRUE(editor->LastRunValues().empty());
  auto result = std::make_shared<ExecutionResult>();
  // The value is stored under the source's output port. The row "in: a" of cat must therefore
  // follow the connection back to src to find "hello", as the result holds nothing under cat
  // itself.
  result->PortValues[PortKey{"src", "value"}] = Value("hello");
  editor->SetLastResult(result);
  // Input a is wired and has a value, b is not wired (no row), and the output produced nothing.
  EXPECT_EQ(editor->LastRunValues(), (std::vector<PortValueRow>{{"in: a", QStringLiteral("hello")},
                                                                {"out: result", QStringLiteral("(no value)")}}));
  editor->SelectedNodes().Clear();
  EXPECT_TRUE(editor->LastRunValues().empty());
}

// The editor remembers an output view model by node id. While it is remembered, viewing again
// hands the same object to the handler; once Closed is published the entry is dropped and the next
// view builds a new one.
TEST_F(GraphEditor, ViewOutputReusesTheOpenWindowAndForgetsItWhenItCloses) {
  graph->AddNode("input.value", "a", 0, 0);
  Open();
  std::vector<std::shared_ptr<NodeOutputViewModel>> shown;
  auto handler = editor->ShowOutputInteraction().RegisterHandler([&](const std::shared_ptr<NodeOutputViewModel>& vm) {
    shown.push_back(vm);
    return Unit{};
  });
  const auto node = editor->Nodes()[0];
  ASSERT_TRUE(editor->ViewOutputCommand().Execute(node));
  ui.Drain();
  ASSERT_TRUE(editor->ViewOutputCommand().Execute(node));
  ui.Drain();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_EQ(shown[0]->Title(), QStringLiteral(u"Output \u2014 Value"));

  shown[0]->Closed().Publish(Unit{});  // the window closed
  EXPECT_EQ(editor->OpenOutput("a"), nullptr);
  ASSERT_TRUE(editor->ViewOutputCommand().Execute(node));
  ui.Drain();
  ASSERT_EQ(shown.size(), 3u);
  // The old view model is still held by shown, so a new one can't land at the same address and the
  // pointer comparison is reliable.
  EXPECT_NE(shown[2], shown[0]);
}

TEST_F(GraphEditor, AChangeClosesTheWindowsOfNodesThatAreGone) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("input.value", "b", 0, 0);
  Open();
  std::vector<std::shared_ptr<NodeOutputViewModel>> shown;
  auto handler = editor->ShowOutputInteraction().RegisterHandler([&](const std::shared_ptr<NodeOutputViewModel>& vm) {
    shown.push_back(vm);
    return Unit{};
  });
  // Called directly, the handler has already run when the call returns, so shown[0] and shown[1]
  // can be used below without a drain.
  editor->ViewOutputAsync(editor->Find("a"));
  editor->ViewOutputAsync(editor->Find("b"));
  int closeA = 0;
  int closeB = 0;
  auto watchA = shown[0]->CloseRequested().Subscribe([&](const Unit&) { ++closeA; });
  auto watchB = shown[1]->CloseRequested().Subscribe([&](const Unit&) { ++closeB; });

  graph->RemoveNode("a");
  editor->Nodes().Remove(editor->Find("a"));
  // The node was taken out of both the graph and the view model list by hand; MarkChanged() is the
  // step that looks for windows whose node is gone. The entry goes with the close request, without
  // waiting for Closed.
  editor->MarkChanged();
  EXPECT_EQ(closeA, 1);
  EXPECT_EQ(closeB, 0);
  EXPECT_EQ(editor->OpenOutput("a"), nullptr);
  EXPECT_EQ(editor->OpenOutput("b"), shown[1]);

  // A node view model rebuilt under the same id is another node: its window closes too.
  editor->Nodes().Clear();
  // The graph still contains b, so this builds a new view model with the same id. The window is
  // tied to the old object, which an id lookup alone would not notice.
  editor->Hydrate();
  editor->MarkChanged();
  EXPECT_EQ(closeB, 1);
  EXPECT_EQ(editor->OpenOutput("b"), nullptr);
}

// Disposal asks the windows to close, completes the streams and may be repeated. After that
// nothing may keep the node, connection and connector view models alive.
TEST_F(GraphEditor, DisposingClosesEveryOutputWindowAndFreesTheEditor) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("output.preview", "b", 0, 0);
  ASSERT_TRUE(graph->Connect("a", "value", "b", "value"));
  Open();
  std::vector<std::shared_ptr<NodeOutputViewModel>> shown;
  auto handler = editor->ShowOutputInteraction().RegisterHandler([&](const std::shared_ptr<NodeOutputViewModel>& vm) {
    shown.push_back(vm);
    return Unit{};
  });
  editor->ViewOutputAsync(editor->Find("a"));
  editor->ViewOutputAsync(editor->Find("b"));
  ASSERT_EQ(shown.size(), 2u);
  // Like the main window, each close request closes the window, which reports that it has closed; the first
  // one does it at once, from inside the editor's disposal.
  int closeRequests = 0;
  auto closeAtOnce = shown[0]->CloseRequested().Subscribe([&](const Unit&) {
    ++closeRequests;
    // This re-enters the editor while it is still disposing, so the handling of a closed window
    // must cope with being called in the middle of that work.
    shown[0]->Closed().Publish(Unit{});
  });
  auto closeLater = shown[1]->CloseRequested().Subscribe([&](const Unit&) { ++closeRequests; });
  bool streamCompleted = false;
  auto focus = editor->FocusCanvasRequested().Subscribe([](const Unit&) {}, [&] { streamCompleted = true; });

  editor->Dispose();
  EXPECT_EQ(closeRequests, 2);
  EXPECT_TRUE(streamCompleted);
  EXPECT_EQ(editor->OpenOutput("a"), nullptr);
  EXPECT_EQ(editor->OpenOutput("b"), nullptr);
  editor->Dispose();  // again: nothing more
  EXPECT_EQ(closeRequests, 2);

  // Weak pointers are taken while the editor still exists, as they can't be obtained after the
  // reset and mustn't prolong the lifetimes being tested.
  std::weak_ptr<NodeViewModel> node = editor->Find("a");
  std::weak_ptr<ConnectionViewModel> connection = editor->Connections()[0];
  std::weak_ptr<ConnectorViewModel> connector = editor->Find("b")->Input()[0];
  handler.Dispose();
  editor.reset();
  // The second window closes after its tab is gone: nothing is left to call.
  shown[1]->Closed().Publish(Unit{});
  // The test's own references go before the expiry checks, because an output view model is built
  // around its node and could keep it alive.
  shown.clear();
  closeAtOnce.Dispose();
  closeLater.Dispose();
  EXPECT_TRUE(node.expired());
  EXPECT_TRUE(connection.expired());
  EXPECT_TRUE(connector.expired());
}

TEST_F(GraphEditor, TheEnginesAndTheDebuggersEventsReachTheStoreUntilDisposal) {
  graph->AddNode("input.value", "a", 0, 0).SetParameter("value", "hi");
  graph->AddNode("output.preview", "b", 0, 0);
  ASSERT_TRUE(graph->Connect("a", "value", "b", "value"));
  Open();
  // Joining the thread makes the run finish before the store is read, so the delta taken next has
  // the final states.
  auto run = [&] {
    // The engine blocks its caller, so the run goes to a thread of its own as it would to the pool.
    std::thread([&] { executor->ExecuteAsync(*graph, std::nullopt, ExecutionOptions::Default(), {}); }).join();
  };
  run();
  ActivityDelta delta = editor->Store().TakeDelta();
  std::map<QString, NodeExecutionState> states;
  for (const NodeActivity& node : delta.Nodes) states[node.NodeId] = node.State;
  EXPECT_EQ(states, (std::map<QString, NodeExecutionState>{{"a", NodeExecutionState::Success},
                                                           {"b", NodeExecutionState::Success}}));
  ASSERT_TRUE(delta.Run && delta.Run->CompletedResult);
  debugger->Abort();
  // Taking a delta empties the store, so this one holds what came after the run, namely the abort.
  delta = editor->Store().TakeDelta();
  ASSERT_TRUE(delta.Run);
  EXPECT_EQ(delta.Run->Status, "Aborted");

  editor->Dispose();
  // The engine and the debugger outlive the editor's disposal and still raise events. The previous
  // delta has already been taken, so anything found below would have arrived through a
  // subscription that was left behind.
  run();
  debugger->Abort();
  delta = editor->Store().TakeDelta();
  EXPECT_TRUE(delta.Nodes.empty());
  EXPECT_FALSE(delta.Run);
}

TEST_F(GraphEditor, InvalidatingTheRunClearsWhatItShows) {
  graph->AddNode("input.value", "a", 0, 0);
  Open();
  const auto node = editor->Find("a");
  node->SetStatus(NodeExecutionState::Failed);
  node->SetError(QStringLiteral("boom"));
  editor->SelectedNodes().Append(node);
  editor->SetLastResult(std::make_shared<ExecutionResult>());
  editor->SetRunStatus("Succeeded in 3 ms");
  // Confirms the starting point: with one node selected and a result present, replay is enabled,
  // so the final check shows a real change. Losing the result is enough to disable it.
  ASSERT_TRUE(editor->ReplayNodeCommand().CanExecute());
  editor->InvalidateRun();
  EXPECT_EQ(node->Status(), NodeExecutionState::Idle);
  EXPECT_EQ(node->Error(), std::nullopt);
  EXPECT_EQ(editor->LastResult(), nullptr);
  EXPECT_EQ(editor->RunStatus(), QString());
  EXPECT_FALSE(editor->IsPaused());
  EXPECT_FALSE(editor->ReplayNodeCommand().CanExecute());
}

TEST_F(GraphEditor, RevealNodeSelectsItAlone) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("input.value", "b", 0, 0);
  Open();
  std::vector<std::shared_ptr<NodeViewModel>> revealed;
  auto watch = editor->RevealNodeRequested().Subscribe([&](const auto& node) { revealed.push_back(node); });
  // Both nodes are selected first, so revealing b has to shrink the selection, and an unknown id
  // has something it could wrongly clear.
  editor->SelectAllCommand().Execute();
  editor->RevealNode("gone");
  EXPECT_EQ(editor->SelectedNodes().Count(), 2u);
  editor->RevealNode("b");
  EXPECT_EQ(editor->SelectedNodes().Items(), (std::vector{editor->Find("b")}));
  // One entry also proves that the unknown id published no reveal request.
  EXPECT_EQ(revealed, (std::vector{editor->Find("b")}));
}

}  // namespace
}  // namespace quorb::editor
