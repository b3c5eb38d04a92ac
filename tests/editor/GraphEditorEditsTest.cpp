// GraphEditorViewModel: adding nodes and pairs through the wizard, editing, deleting with the pair questions,
// connecting, dragging and the shell's parameter accessors.
#include "editor/NodeWizardViewModel.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using testsupport::EditorFixture;

// Drives the editor's editing commands and checks that the graph, the view models, the undo state
// and the Changed event agree afterwards. A test fills the graph, calls Open, registers handlers
// that answer the wizard or the delete questions, and executes a command. Where a command asks
// something, the test then drains the dispatcher, so that posted work has run before the results
// are read. An edit that goes through is expected to raise Changed once, a refused or cancelled
// one not at all. Deleting builds on this fixture with nodes that belong together in pairs.
class Edits : public EditorFixture {
protected:
  // Answers every wizard: `accept`, after writing `values` into its fields (and pressing its inner-flow
  // button when `innerFlow`). A name without a field fails the way a broken window would: the handler throws.
  void AnswerWizards(bool accept, ParameterValues values = {}, bool innerFlow = false) {
    // A test may call this again to change the answer, since assigning the member replaces the
    // previous registration. The lambda copies its arguments because it runs long after this call
    // has returned.
    wizardHandler = editor->EditNodeInteraction().RegisterHandler(
        [this, accept, values, innerFlow](const std::shared_ptr<NodeWizardViewModel>& wizard) {
          wizards.push_back(wizard);
          for (const auto& [name, value] : values) {
            WizardFieldViewModel* field = wizard->FindField(QString::fromStdString(name));
            if (!field) throw InvalidOperationError("No field named '" + name + "'.");
            // A parameter value may be missing altogether; the field then gets nullopt, not empty
            // text.
            field->SetValue(value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt);
          }
          if (innerFlow) wizard->OpenInnerFlow().Execute();
          return accept;
        });
  }
  // Picks a type the way the palette does, with only the type id filled in. Execute returning true
  // means that the command ran, not that a node was added: cancelled and failed adds pass through
  // here too. A failed ASSERT leaves only this helper, so the calling test goes on.
  void Add(const std::string& typeId) {
    NodeDescriptor descriptor;
    descriptor.TypeId = typeId;
    ASSERT_TRUE(editor->AddNodeCommand().Execute(descriptor));
    ui.Drain();
  }
  // Call it after Open, because the editor does not exist before that.
  void WatchChanges() {
    changeWatch = editor->Changed().Subscribe([this](const Unit&) { ++changes; });
  }
  // The ids on the graph's side. Tests compare them with NodeIds, the editor's side, to catch a
  // node that exists in only one of the two.
  std::vector<std::string> GraphIds() const {
    std::vector<std::string> ids;
    for (const SnapshotNode& node : EditorSnapshot::Capture(*graph, {}).Nodes) ids.push_back(node.Id);
    return ids;
  }
  std::vector<QString> NodeIds() const {
    std::vector<QString> ids;
    for (const auto& node : editor->Nodes()) ids.push_back(node->Id());
    return ids;
  }

  Disposable wizardHandler;
  Disposable changeWatch;
  // The wizards in the order they were asked for. Holding them here keeps them alive after the
  // handler returns, so a test can look at their mode and fields.
  std::vector<std::shared_ptr<NodeWizardViewModel>> wizards;
  int changes = 0;
};

TEST_F(Edits, AddsStepAlongTheDiagonalAndStartAgainAfterTen) {
  Open();
  AnswerWizards(true);
  // One add more than there are places, so that the last one shows the return to the start.
  for (int i = 0; i < 11; ++i) Add("input.value");
  ASSERT_EQ(editor->Nodes().Count(), 11u);
  // Index i lands at 80 + 40 * (i mod 10) on both axes: index 9 at 440, index 10 at 80 again.
  const struct {
    std::size_t index;
    double at;
  } expected[] = {{0, 80}, {1, 120}, {9, 440}, {10, 80}};
  for (const auto& row : expected) {
    const NodeModel& node = *graph->FindNode(editor->Nodes()[row.index]->Id().toStdString());
    EXPECT_EQ(node.X, row.at) << row.index;
    EXPECT_EQ(node.Y, row.at) << row.index;
    EXPECT_EQ(editor->Nodes()[row.index]->Location(), QPointF(row.at, row.at));
  }
  // The wizard of an add: add mode, the type's values, no connected inputs.
  EXPECT_TRUE(wizards[0]->IsAddMode());
  EXPECT_EQ(wizards[0]->PrimaryButtonText(), "Add");
  EXPECT_TRUE(wizards[0]->ConnectedInputs().empty());
}

TEST_F(Edits, ASavedWizardAppliesItsValuesAsOneStep) {
  Open();
  WatchChanges();
  int focus = 0;
  std::vector<QString> innerFlows;
  auto focusWatch = editor->FocusCanvasRequested().Subscribe([&](const Unit&) { ++focus; });
  auto innerWatch = editor->OpenInnerFlowRequested().Subscribe([&](const QString& id) { innerFlows.push_back(id); });
  AnswerWizards(true, {{"inputCount", "3"}, {"template", "{in1}"}}, true);
  // Leaves a status as a finished run would, so that the check below can see the add clear it.
  editor->SetRunStatus("Succeeded in 5 ms");
  Add("text.format");

  ASSERT_EQ(graph->Nodes().size(), 1u);
  ASSERT_EQ(editor->Nodes().Count(), 1u);
  const NodeModel& node = *graph->FindNode(editor->Nodes()[0]->Id().toStdString());
  EXPECT_EQ(*node.FindParameter("template"), "{in1}");
  EXPECT_EQ(node.Inputs().size(), 3u);
  const auto vm = editor->Nodes()[0];
  EXPECT_EQ(vm->Input().Count(), 3u);  // dynamic ports followed the saved values
  // Creating the node and setting two parameters count as one change.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(editor->CanUndo());
  EXPECT_EQ(focus, 1);
  // The request carries the new node's id from the graph, not the type or a provisional name.
  EXPECT_EQ(innerFlows, (std::vector<QString>{QString::fromStdString(node.Id())}));
  EXPECT_EQ(editor->RunStatus(), QString());  // the last run is invalidated

  // A single undo takes back the node together with its wizard values.
  editor->UndoCommand().Execute();
  EXPECT_TRUE(graph->Nodes().empty());
  EXPECT_TRUE(editor->Nodes().Empty());
}

TEST_F(Edits, ACancelledOrFailedAddLeavesEverythingAsItWas) {
  graph->AddNode("input.value", "keep", 0, 0);
  Open();
  WatchChanges();
  const auto keep = editor->Nodes()[0];
  // A selection made beforehand shows whether an add that comes to nothing disturbs it.
  editor->SelectedNodes().Append(keep);
  int focus = 0;
  auto focusWatch = editor->FocusCanvasRequested().Subscribe([&](const Unit&) { ++focus; });

  const struct {
    const char* name;
    bool accept;
    ParameterValues values;
    QString status;
  } table[] = {
      {"cancelled", false, {}, ""},
      // A failing window applies nothing, also not the value it wrote before it failed.
      {"unknown parameter", true, {{"separator", "-"}, {"nope", "1"}}, "Add failed: No field named 'nope'."},
  };
  for (const auto& row : table) {
    AnswerWizards(row.accept, row.values);
    Add("text.concat");
    EXPECT_EQ(GraphIds(), (std::vector<std::string>{"keep"})) << row.name;
    EXPECT_EQ(NodeIds(), (std::vector<QString>{"keep"})) << row.name;
    // This compares pointers, so a view model rebuilt under the same id would fail as well.
    EXPECT_EQ(editor->SelectedNodes().Items(), (std::vector{keep})) << row.name;
    EXPECT_FALSE(editor->CanUndo()) << row.name;
    EXPECT_EQ(changes, 0) << row.name;
    EXPECT_EQ(focus, 0) << row.name;
    EXPECT_EQ(editor->RunStatus(), row.status) << row.name;
  }
}

TEST_F(Edits, EditingAppliesAllValuesOrNone) {
  graph->AddNode("input.value", "src", 0, 0);
  graph->AddNode("text.concat", "cat", 0, 0);
  // This connection is what the wizard must later report as its one connected input, b.
  ASSERT_TRUE(graph->Connect("src", "value", "cat", "b"));
  Open();
  WatchChanges();
  const auto cat = editor->Find("cat");

  // One name has a field and the other does not, so the handler throws. The separator in the graph
  // must still be empty afterwards.
  AnswerWizards(true, {{"separator", "+"}, {"missing", "x"}});
  ASSERT_TRUE(editor->EditNodeCommand().Execute(cat));
  ui.Drain();
  EXPECT_EQ(editor->RunStatus(), "Edit failed: No field named 'missing'.");
  EXPECT_EQ(*graph->FindNode("cat")->FindParameter("separator"), "");
  EXPECT_EQ(changes, 0);
  ASSERT_EQ(wizards.size(), 1u);
  EXPECT_FALSE(wizards[0]->IsAddMode());
  EXPECT_EQ(wizards[0]->PrimaryButtonText(), "Save");
  EXPECT_EQ(wizards[0]->ConnectedInputs(), (std::vector<std::string>{"b"}));

  // Here the handler fills in the field and then declines, so the new separator must stay in the
  // wizard.
  AnswerWizards(false, {{"separator", "+"}});
  ASSERT_TRUE(editor->EditNodeCommand().Execute(cat));
  ui.Drain();
  EXPECT_EQ(*graph->FindNode("cat")->FindParameter("separator"), "");
  EXPECT_EQ(changes, 0);

  AnswerWizards(true, {{"separator", "+"}});
  ASSERT_TRUE(editor->EditNodeCommand().Execute(cat));
  ui.Drain();
  EXPECT_EQ(*graph->FindNode("cat")->FindParameter("separator"), "+");
  EXPECT_EQ(changes, 1);
  const auto& rows = cat->Parameters();
  // Looked up by name, so the test does not depend on the order of the parameter rows.
  const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r->Name() == "separator"; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ((*row)->Value(), QString("+"));

  // Nothing for a node the graph no longer holds.
  graph->RemoveNode("cat");
  // The node was taken out of the graph directly, while the local pointer keeps its view model
  // alive. The command runs but must not open a wizard.
  ASSERT_TRUE(editor->EditNodeCommand().Execute(cat));
  ui.Drain();
  // One wizard for each of the three edits above, none for the last attempt.
  EXPECT_EQ(wizards.size(), 3u);
}

TEST_F(Edits, TheFlowContractAndTheScopePairComeAsPairs) {
  Open();
  WatchChanges();
  AnswerWizards(true);
  Add("input.value");  // the counter's first step: the contract lands on the second
  // Asking for the result half alone brings both halves, with the input first.
  Add("flow.result");
  ASSERT_EQ(graph->Nodes().size(), 3u);
  EXPECT_EQ(wizards.size(), 1u);  // no wizard for a contract
  const auto input = editor->Nodes()[1];
  const auto result = editor->Nodes()[2];
  EXPECT_EQ(graph->FindNode(input->Id().toStdString())->TypeId(), "flow.input");
  EXPECT_EQ(graph->FindNode(result->Id().toStdString())->TypeId(), "flow.result");
  EXPECT_EQ(input->Location(), QPointF(120, 120));
  // The result sits 360 to the right of the input, on the same height.
  EXPECT_EQ(result->Location(), QPointF(480, 120));
  EXPECT_FALSE(editor->CanAddFlowContract());
  // One change for the plain node and one for the contract; the pair is not counted twice.
  EXPECT_EQ(changes, 2);

  // With a contract node present nothing is added, by the palette or by the command.
  Add("flow.input");
  // The two ways are refused differently: the palette command still executes and adds nothing,
  // while this command does not execute at all.
  EXPECT_FALSE(editor->AddFlowContractCommand().Execute());
  EXPECT_EQ(graph->Nodes().size(), 3u);
  EXPECT_EQ(changes, 2);

  ASSERT_TRUE(editor->AddScopeCommand().Execute());
  ASSERT_EQ(editor->Nodes().Count(), 5u);
  const NodeModel& start = *graph->FindNode(editor->Nodes()[3]->Id().toStdString());
  const NodeModel& kill = *graph->FindNode(editor->Nodes()[4]->Id().toStdString());
  EXPECT_EQ(start.TypeId(), "process.start");
  EXPECT_EQ(kill.TypeId(), "process.kill");
  // The failed palette pick took no placement; the scope pair takes the third.
  EXPECT_EQ(start.X, 160);
  // The start is at 80 + 2 * 40 = 160 and the kill 240 further right.
  EXPECT_EQ(kill.X, 400);
  EXPECT_EQ(kill.Y, 160);
  // The pair is tied together by one text built from the start node's id, which both nodes must
  // hold.
  EXPECT_EQ(*start.FindParameter("scopeId"), "scope_" + start.Id());
  EXPECT_EQ(*kill.FindParameter("closesScope"), "scope_" + start.Id());
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(editor->Nodes()[3]->Badges().Empty());
}

// Two scope pairs (a1/a2, b1/b2), the flow contract and a plain node.
class Deleting : public Edits {
protected:
  // Equal values of scopeId and closesScope form the scope pairs, sa for a1 and a2, sb for b1 and
  // b2. The connection from plain to out is there so that removing either end has a connection to
  // take along.
  void SetUp() override {
    graph->AddNode("process.start", "a1", 0, 0).SetParameter("scopeId", "sa");
    graph->AddNode("process.kill", "a2", 0, 0).SetParameter("closesScope", "sa");
    graph->AddNode("process.start", "b1", 0, 0).SetParameter("scopeId", "sb");
    graph->AddNode("process.kill", "b2", 0, 0).SetParameter("closesScope", "sb");
    graph->AddNode("flow.input", "in", 0, 0);
    graph->AddNode("flow.result", "out", 0, 0);
    graph->AddNode("input.value", "plain", 0, 0);
    ASSERT_TRUE(graph->Connect("plain", "value", "out", "value"));
    Open();
  }
};

TEST_F(Deleting, ThePairQuestionsWidenOrNarrowTheRemoval) {
  const struct {
    const char* name;
    std::vector<QString> selected;
    std::optional<bool> scopeAnswer;     // none: the scope question must not come
    std::int32_t scopeCount;
    std::optional<bool> contractAnswer;  // none: the contract question must not come
    std::vector<std::string> left;
  } table[] = {
      {"kill alone, yes", {"a2"}, true, 1, std::nullopt, {"b1", "b2", "in", "out", "plain"}},
      {"kill alone, no", {"a2", "plain"}, false, 1, std::nullopt, {"a1", "a2", "b1", "b2", "in", "out"}},
      // The question counts pairs, not selected boundaries.
      {"both of one pair", {"a1", "a2"}, true, 1, std::nullopt, {"b1", "b2", "in", "out", "plain"}},
      {"one of each pair", {"a1", "b2"}, true, 2, std::nullopt, {"in", "out", "plain"}},
      {"both of both pairs", {"a1", "a2", "b2", "b1"}, true, 2, std::nullopt, {"in", "out", "plain"}},
      {"contract, yes", {"in"}, std::nullopt, 0, true, {"a1", "a2", "b1", "b2", "plain"}},
      {"contract, no", {"in", "plain"}, std::nullopt, 0, false, {"a1", "a2", "b1", "b2", "in", "out"}},
      {"only declined", {"in"}, std::nullopt, 0, false, {"a1", "a2", "b1", "b2", "in", "out", "plain"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // Each row needs a fresh graph and editor, but the framework runs SetUp only once per test.
    // The order matters: the old editor goes first, then the graph is replaced, then SetUp fills
    // it and opens a new editor over it.
    TearDown();
    graph = std::make_shared<GraphModel>(registry);
    SetUp();
    // The previous subscription belonged to the old editor, and the counter is a fixture member
    // that would otherwise carry over from the row before.
    WatchChanges();
    changes = 0;
    std::vector<ScopeDeleteConfirmViewModel> scopeAsked;
    int contractAsked = 0;
    // Both handlers capture locals by reference. They are declared after those locals, so they are
    // destroyed before them at the end of the row.
    auto scopeHandler = editor->ConfirmScopeDeleteInteraction().RegisterHandler(
        [&](const ScopeDeleteConfirmViewModel& question) {
          scopeAsked.push_back(question);
          // A question that should not have come is answered with no, so that nothing extra is
          // deleted, and the counts below report it.
          return row.scopeAnswer.value_or(false);
        });
    auto contractHandler = editor->ConfirmContractDeleteInteraction().RegisterHandler(
        [&](const FlowContractDeleteConfirmViewModel& question) {
          EXPECT_EQ(question.Message(), "Flow Input and Flow Result form one contract pair. Delete both?");
          ++contractAsked;
          return row.contractAnswer.value_or(false);
        });
    for (const QString& id : row.selected) editor->SelectedNodes().Append(editor->Find(id));
    ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
    ui.Drain();

    // This tests whether an answer is present, not what it is: a row with the answer false still
    // expects exactly one question.
    ASSERT_EQ(scopeAsked.size(), row.scopeAnswer ? 1u : 0u);
    if (row.scopeAnswer) {
      EXPECT_EQ(scopeAsked[0].Count(), row.scopeCount);
    }
    EXPECT_EQ(contractAsked, row.contractAnswer ? 1 : 0);
    EXPECT_EQ(GraphIds(), row.left);
    std::vector<QString> leftVms;
    for (const auto& id : row.left) leftVms.push_back(QString::fromStdString(id));
    EXPECT_EQ(NodeIds(), leftVms);
    EXPECT_TRUE(editor->SelectedNodes().Empty());
    // SetUp makes seven nodes. Only the "only declined" row keeps all of them, and it must leave
    // neither a change nor an undo step.
    const bool removed = row.left.size() < 7;
    EXPECT_EQ(changes, removed ? 1 : 0);
    EXPECT_EQ(editor->CanUndo(), removed);
    // No connection row may outlive its connection in the graph, for instance plain to out once
    // either end is gone.
    for (const auto& connection : editor->Connections()) {
      EXPECT_TRUE(graph->FindConnection(connection->Id().toStdString()));
    }
  }
}

TEST_F(Deleting, TheQuestionsWordingAndTheDeletedNodesBreakpoint) {
  EXPECT_EQ(ScopeDeleteConfirmViewModel(1).Message(), "This is a scope pair. Delete both process.start and process.kill?");
  EXPECT_EQ(ScopeDeleteConfirmViewModel(2).Message(), "This deletes 2 scope pairs. Delete both boundaries of each?");
  // The breakpoint is kept by the debugger under the node's id, so it could outlast the node if
  // the removal did not clear it.
  ASSERT_TRUE(editor->ToggleBreakpointCommand().Execute(editor->Find("plain")));
  ASSERT_TRUE(debugger->IsBreakpointSet("plain"));
  editor->SelectedNodes().Append(editor->Find("plain"));
  ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
  ui.Drain();
  EXPECT_FALSE(debugger->IsBreakpointSet("plain"));
  EXPECT_TRUE(editor->Connections().Empty());
  // The surviving end must notice too: the input of out is free again.
  EXPECT_FALSE(editor->Find("out")->Input()[0]->IsConnected());
  // Nothing selected: nothing happens.
  ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
  ui.Drain();
  // Seven nodes less plain; the second command removed nothing.
  EXPECT_EQ(graph->Nodes().size(), 6u);
}

TEST_F(Edits, RefusedConnectionsChangeNothingAndAValidOneIsOneStep) {
  graph->AddNode("input.value", "src", 0, 0);
  graph->AddNode("text.concat", "c1", 0, 0);
  graph->AddNode("text.concat", "c2", 0, 0);
  // The cycle and the "input taken" rows below both rest on this connection from c1 to c2.
  ASSERT_TRUE(graph->Connect("c1", "result", "c2", "a"));
  Open();
  WatchChanges();
  auto out = [&](const char* node, const char* port) {
    return editor->FindConnector(node, port, PortDirection::Output);
  };
  auto in = [&](const char* node, const char* port) { return editor->FindConnector(node, port, PortDirection::Input); };

  // From c2 back to c1 would close a loop over the existing connection, and c2's input a is
  // already fed by c1. The last row has a null connector for one end.
  const struct {
    const char* name;
    ConnectRequest request;
  } refused[] = {
      {"input to input", {in("c1", "a"), in("c2", "b")}},
      {"output to output", {out("c1", "result"), out("src", "value")}},
      {"self-loop", {out("c1", "result"), in("c1", "b")}},
      {"cycle", {out("c2", "result"), in("c1", "a")}},
      {"input taken", {out("src", "value"), in("c2", "a")}},
      {"missing end", {nullptr, in("c1", "a")}},
  };
  for (const auto& row : refused) {
    // The command itself runs for each of these requests; the refusal happens inside it and leaves
    // no message in the run status.
    ASSERT_TRUE(editor->ConnectCommand().Execute(row.request)) << row.name;
    EXPECT_EQ(graph->Connections().size(), 1u) << row.name;
    EXPECT_EQ(editor->Connections().Count(), 1u) << row.name;
    EXPECT_EQ(changes, 0) << row.name;
    EXPECT_EQ(editor->RunStatus(), QString()) << row.name;
  }

  // Either order of the two ends.
  ASSERT_TRUE(editor->ConnectCommand().Execute(ConnectRequest{in("c1", "b"), out("src", "value")}));
  EXPECT_EQ(graph->Connections().size(), 2u);
  ASSERT_EQ(editor->Connections().Count(), 2u);
  // A copy of the pointer, because the row leaves the list when it is removed and is passed to the
  // command a second time below.
  const auto made = editor->Connections()[1];
  // The request named the input first, yet the source must be the output end.
  EXPECT_EQ(made->Source(), out("src", "value"));
  EXPECT_EQ(made->Target(), in("c1", "b"));
  EXPECT_TRUE(in("c1", "b")->IsConnected());
  EXPECT_EQ(changes, 1);

  ASSERT_TRUE(editor->RemoveConnectionCommand().Execute(made));
  EXPECT_EQ(graph->Connections().size(), 1u);
  EXPECT_EQ(editor->Connections().Count(), 1u);
  EXPECT_FALSE(in("c1", "b")->IsConnected());
  EXPECT_EQ(changes, 2);
  // Removing it again finds nothing in the graph.
  ASSERT_TRUE(editor->RemoveConnectionCommand().Execute(made));
  EXPECT_EQ(changes, 2);
}

TEST_F(Edits, ADragIsOneStepThatKeepsTheLastRun) {
  graph->AddNode("input.value", "a", 10, 20);
  graph->AddNode("input.value", "b", 30, 40);
  Open();
  WatchChanges();
  // An empty result is enough here; the test only asks whether it is still set after the drag.
  editor->SetLastResult(std::make_shared<ExecutionResult>());
  // Completing a drag in which nothing moved records no step.
  editor->NodesDragCompletedCommand().Execute();
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(editor->CanUndo());

  editor->Nodes()[0]->SetLocation(QPointF(100, 200));
  editor->Nodes()[1]->SetLocation(QPointF(300, 400));
  editor->NodesDragCompletedCommand().Execute();
  EXPECT_EQ(changes, 1);
  // Moving nodes keeps the last result, unlike an add, which clears the run status.
  EXPECT_NE(editor->LastResult(), nullptr);

  editor->UndoCommand().Execute();
  EXPECT_EQ(graph->FindNode("a")->X, 10);
  EXPECT_EQ(graph->FindNode("b")->Y, 40);
  EXPECT_EQ(editor->Find("b")->Location(), QPointF(30, 40));
  // One undo restored both nodes and emptied the stack, so the two moves were a single step.
  EXPECT_FALSE(editor->CanUndo());
}

TEST_F(Edits, TheShellsParameterAccessors) {
  graph->AddNode("flow.run", "sub", 0, 0);
  graph->AddNode("input.value", "v", 0, 0);
  Open();
  WatchChanges();
  // The starting text shows that a successful call overwrites it, here with empty text because no
  // flow has been set yet.
  std::string path = "untouched";
  EXPECT_TRUE(editor->TryGetFlowParameter("sub", path));
  EXPECT_EQ(path, "");
  EXPECT_FALSE(editor->TryGetFlowParameter("v", path));
  EXPECT_FALSE(editor->TryGetFlowParameter("nobody", path));

  EXPECT_TRUE(editor->SetNodeParameter("sub", "flow", "inner.quorbflow"));
  EXPECT_TRUE(editor->TryGetFlowParameter("sub", path));
  EXPECT_EQ(path, "inner.quorbflow");
  EXPECT_EQ(changes, 1);
  // Two refusals that must raise no change: a node that does not exist, and a parameter that the
  // input.value type does not have.
  EXPECT_FALSE(editor->SetNodeParameter("nobody", "flow", "x"));
  EXPECT_FALSE(editor->SetNodeParameter("v", "flow", "x"));
  EXPECT_EQ(changes, 1);

  // Sets the busy state directly, so no run has to be started to see the write refused.
  EditorTestAccess::SetBusy(*editor, true);
  EXPECT_FALSE(editor->SetNodeParameter("sub", "flow", "other"));
  EditorTestAccess::SetBusy(*editor, false);
  // Busy is cleared before this read, which checks that the refused value was not stored or
  // applied later.
  EXPECT_TRUE(editor->TryGetFlowParameter("sub", path));
  EXPECT_EQ(path, "inner.quorbflow");
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quorb::editor
