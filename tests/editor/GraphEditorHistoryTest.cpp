// GraphEditorViewModel: snapshot undo and redo — depth, the redo stack, what a restore brings back and leaves
// alone, and restores that cannot be built.
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorb::editor {
namespace {

using testsupport::EditorFixture;

// Drives the editor's undo and redo commands and compares the graph, the view models and the list
// signals before and after. A test builds its graph on the model first, then calls Open() and,
// where variables or a fresh history matter, HydrateVariables(). Edits then push states that the
// two commands walk through. EditorSnapshot::Capture turns a whole flow into one comparable value,
// while saved shared pointers show whether a view model was kept or replaced. States that were not
// reached by an edit are put on the undo stack through EditorTestAccess::PushUndo.
class History : public EditorFixture {
protected:
  // One recorded edit: a variable of its own.
  void Edit(int n) { editor->SetVariable("v", std::to_string(n)); }

  // src -> fmt (a two-input formatter) -> show, opened with a fresh history.
  void OpenThreeNodes() {
    // Each node gets a position of its own, so a restored location can be traced to the right
    // node: (5, 6), (7, 8) and (9, 10).
    graph->AddNode("input.value", "src", 5, 6).SetParameter("value", "hello");
    graph->AddNode("text.format", "fmt", 7, 8).SetParameter("inputCount", "2");
    // The input count is only a parameter until the ports are reconciled with it; in1 has to exist
    // before c1 can be connected to it.
    graph->ReconcileInputs("fmt");
    graph->AddNode("output.preview", "show", 9, 10);
    std::optional<ConnectionModel> made;
    std::optional<std::string> error;
    // The ids c1 and c2 are passed in rather than generated, so a test can tell which connection
    // is which. An ASSERT returns from the function it stands in, which is why this helper returns
    // void.
    ASSERT_TRUE(graph->TryConnect("src", "value", "fmt", "in1", made, error, std::nullopt, std::string("c1")));
    ASSERT_TRUE(graph->TryConnect("fmt", "result", "show", "value", made, error, std::nullopt, std::string("c2")));
    Open();
    editor->HydrateVariables({});
  }

  // Every change Nodes and Connections announce, as "nodes +2..2", "connections -0..1" or "nodes reset".
  void WatchLists() {
    // The name is captured by value because the handlers run long after this loop, and its
    // temporary pairs, are gone.
    for (auto [list, name] : {std::pair<ListModelBase*, std::string>{&editor->Nodes(), "nodes"},
                              {&editor->Connections(), "connections"}}) {
      // Qt passes an inclusive range, so a single row inserted at index 2 is recorded as "+2..2".
      QObject::connect(list, &QAbstractItemModel::rowsInserted, [this, name](const QModelIndex&, int first, int last) {
        listEvents.push_back(name + " +" + std::to_string(first) + ".." + std::to_string(last));
      });
      QObject::connect(list, &QAbstractItemModel::rowsRemoved, [this, name](const QModelIndex&, int first, int last) {
        listEvents.push_back(name + " -" + std::to_string(first) + ".." + std::to_string(last));
      });
      // A reset carries no range. Recording it separately shows a list that was refilled
      // wholesale, which would otherwise look like no change at all.
      QObject::connect(list, &QAbstractItemModel::modelReset, [this, name] { listEvents.push_back(name + " reset"); });
    }
  }

  // Returns the value of the first row with this name. A missing row adds a failure and gives
  // nullopt, which also fails the caller's comparison with an expected text instead of
  // dereferencing nothing.
  static std::optional<QString> RowValue(NodeViewModel& node, const QString& name) {
    for (const auto& row : node.Parameters()) {
      if (row->Name() == name) return row->Value();
    }
    ADD_FAILURE() << "no row " << name.toStdString();
    return std::nullopt;
  }

  // The connection a connector's single "Delete connection" entry acts on.
  static GraphEditorViewModel::ConnectionPtr MenuTarget(const ConnectorViewModel& connector) {
    // With several connections the menu still has one entry, but the connections sit in its
    // submenu. The pointer form of any_cast then yields null rather than throwing, so the result
    // is null unless the entry itself carries a connection.
    if (connector.ContextMenuItems().Count() != 1) return nullptr;
    const std::any parameter = connector.ContextMenuItems()[0]->CommandParameter();
    const auto* connection = std::any_cast<GraphEditorViewModel::ConnectionPtr>(&parameter);
    return connection ? *connection : nullptr;
  }

  // Both lists write here in the order their signals arrive, so a comparison also checks the order
  // between nodes and connections. A test clears it to leave out the signals of its own setup.
  std::vector<std::string> listEvents;
};

// Each edit pushes the state before it: no variable for the first, then v=1 up to v=100. That
// makes 101 states, one more than is kept, so the state without a variable drops out and the
// hundredth undo lands on v=1.
TEST_F(History, KeepsTheNewestHundredStatesAndANewEditEmptiesRedo) {
  Open();
  for (int n = 1; n <= 101; ++n) Edit(n);
  int undos = 0;
  // The command's own CanExecute ends the loop, so the count is the real depth of the stack and
  // not a number assumed here.
  while (editor->UndoCommand().CanExecute()) {
    editor->UndoCommand().Execute();
    ++undos;
  }
  EXPECT_EQ(undos, 100);
  // The state before the first edit is gone; the oldest kept is the first edit's.
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"v", "1"}}));
  EXPECT_TRUE(editor->CanRedo());

  // Two redos go from v=1 to v=3 and leave 98 states to redo. The edit to 7 must discard them all,
  // and the undo after it must return to 3, the state the edit was made on.
  editor->RedoCommand().Execute();
  editor->RedoCommand().Execute();
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"v", "3"}}));
  Edit(7);
  EXPECT_FALSE(editor->CanRedo());
  EXPECT_FALSE(editor->RedoCommand().CanExecute());
  editor->UndoCommand().Execute();
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"v", "3"}}));
}

TEST_F(History, UndoingADeletionBringsBackIdsConnectionsCapacitiesAndVariables) {
  graph->AddNode("input.value", "src", 5, 6).SetParameter("value", "hello");
  graph->AddNode("text.concat", "cat", 7, 8);
  graph->AddNode("output.preview", "show", 9, 10);
  std::optional<ConnectionModel> made;
  std::optional<std::string> error;
  // One connection gets a capacity of 4 and the other none, so a restore that drops capacities and
  // one that gives every connection a capacity both fail.
  ASSERT_TRUE(graph->TryConnect("src", "value", "cat", "a", made, error, 4, std::string("c_in")));
  ASSERT_TRUE(graph->TryConnect("cat", "result", "show", "value", made, error, std::nullopt, std::string("c_out")));
  Open();
  editor->HydrateVariables({{"region", "eu"}});
  EXPECT_FALSE(editor->UndoCommand().CanExecute());  // nothing to undo right after a load
  // Taken after the variables are hydrated, so region=eu belongs to the state that two undos must
  // reach again.
  const EditorSnapshot before = EditorSnapshot::Capture(*graph, editor->Variables());

  // Two edits are recorded, first the deletion of cat with its connections and then the removal of
  // the variable. Undo takes them back in reverse, so the variable returns before the node does.
  editor->SelectedNodes().Append(editor->Find("cat"));
  ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
  ui.Drain();
  ASSERT_TRUE(editor->RemoveVariable("region"));
  ASSERT_EQ(graph->Nodes().size(), 2u);

  // Counting starts after the edits, so the 2 expected below means exactly one change notice for
  // each undo.
  int changes = 0;
  auto watch = editor->Changed().Subscribe([&](const Unit&) { ++changes; });
  editor->UndoCommand().Execute();
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"region", "eu"}}));
  editor->UndoCommand().Execute();
  EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), before);
  // The ids are looked up directly because a connection recreated under a generated id would not
  // be found here.
  EXPECT_EQ(graph->FindConnection("c_in")->Capacity, std::optional<std::int32_t>(4));
  EXPECT_EQ(graph->FindConnection("c_out")->Capacity, std::nullopt);
  EXPECT_EQ(changes, 2);
  // The snapshots compare only the graph and the variables; the canvas lists and the connected
  // state of cat's input are separate and need checks of their own.
  ASSERT_EQ(editor->Nodes().Count(), 3u);
  ASSERT_EQ(editor->Connections().Count(), 2u);
  EXPECT_EQ(editor->Connections()[0]->Id(), "c_in");
  EXPECT_TRUE(editor->Find("cat")->Input()[0]->IsConnected());

  // Redo replays the edits in their first order: cat goes while region stays, and the second redo
  // removes region.
  editor->RedoCommand().Execute();
  EXPECT_EQ(graph->FindNode("cat"), nullptr);
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"region", "eu"}}));
  editor->RedoCommand().Execute();
  EXPECT_TRUE(editor->Variables().empty());
}

TEST_F(History, ARestoreLeavesTheSelectionEmptyAndTheViewportBreakpointsAndRunPanelAlone) {
  graph->AddNode("input.value", "a", 0, 0);
  Open();
  // Breakpoint, viewport, log row and last result are all set before the recorded edit, so each
  // has something to lose when the undo restores the graph.
  ASSERT_TRUE(editor->ToggleBreakpointCommand().Execute(editor->Find("a")));
  editor->SetViewportLocation(QPointF(12, 34));
  editor->SetViewportZoom(2.5);
  editor->Store().AppendLog("info", std::nullopt, "kept");
  // TakeDelta hands over the entry appended to the store, and the panel shows it as one row. That
  // row must still be there after the undo.
  editor->RunPanel().Append(editor->Store().TakeDelta().Log, 0);
  ASSERT_EQ(editor->RunPanel().Rows().Count(), 1u);
  editor->SetLastResult(std::make_shared<ExecutionResult>());

  // Setting a location records nothing by itself; the drag-completed command makes it an undoable
  // edit. Without that command the undo would have no move to take back.
  editor->Find("a")->SetLocation(QPointF(50, 50));
  editor->NodesDragCompletedCommand().Execute();
  // The node is selected after the edit and before the undo, so the empty selection checked below
  // is the work of the restore.
  editor->SelectedNodes().Append(editor->Find("a"));
  editor->UndoCommand().Execute();

  EXPECT_TRUE(editor->SelectedNodes().Empty());
  EXPECT_EQ(editor->SelectedNode(), nullptr);
  EXPECT_EQ(editor->ViewportLocation(), QPointF(12, 34));
  EXPECT_EQ(editor->ViewportZoom(), 2.5);
  // The breakpoint is checked in the debugger and on the node's view model, since the two could
  // drift apart when a node is restored.
  EXPECT_TRUE(debugger->IsBreakpointSet("a"));
  EXPECT_TRUE(editor->Find("a")->HasBreakpoint());
  EXPECT_EQ(editor->RunPanel().Rows().Count(), 1u);
  EXPECT_EQ(editor->LastResult(), nullptr);  // the last run no longer matches the graph
  EXPECT_EQ(editor->Find("a")->Location(), QPointF(0, 0));
}

TEST_F(History, AFlowThatLoadedWithTwoFlowInputsSurvivesUndoAndRedo) {
  // The reader accepts what an add refuses; a restore must bring back exactly what was loaded.
  graph->LoadNode("in1", "flow.input", {}, 0, 0);
  // A second node of type flow.input goes in through LoadNode, because AddNode would refuse it. A
  // restore that rebuilt the graph by adding nodes would fail on this one.
  graph->LoadNode("in2", "flow.input", {}, 0, 100);
  graph->LoadNode("show", "output.preview", {}, 200, 0);
  // The output doc comes from the artifacts parameter, so the parameter is set and the outputs are
  // reconciled before a connection can name that port.
  graph->FindNode("in2")->SetParameter("artifacts", "doc: Text");
  ASSERT_TRUE(graph->ReconcileOutputs("in2").empty());
  ASSERT_NO_THROW(graph->LoadConnection("c1", "in2", "doc", "show", "value", std::nullopt));
  Open();
  editor->HydrateVariables({});
  const EditorSnapshot loaded = EditorSnapshot::Capture(*graph, editor->Variables());

  // Only the X of show changes, from 200 to 300, which is enough to make a second state for undo
  // and redo to move between.
  editor->Find("show")->SetLocation(QPointF(300, 0));
  editor->NodesDragCompletedCommand().Execute();
  const EditorSnapshot moved = EditorSnapshot::Capture(*graph, editor->Variables());
  editor->UndoCommand().Execute();
  // A failed restore reports itself in the run status, so an empty status means the two flow
  // inputs were accepted.
  EXPECT_EQ(editor->RunStatus(), QString());
  EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), loaded);
  EXPECT_EQ(editor->Nodes().Count(), 3u);
  editor->RedoCommand().Execute();
  EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), moved);
  EXPECT_FALSE(editor->CanRedo());
}

TEST_F(History, AnUndoKeepsTheViewModelsOfWhatItDidNotChangeAndBringsThemUpToDate) {
  OpenThreeNodes();
  // These pointers are held for the whole test. Comparing against them later tells a kept view
  // model from a new one with the same id.
  const auto src = editor->Find("src");
  const auto fmt = editor->Find("fmt");
  const auto show = editor->Find("show");
  const auto c1 = editor->Connections()[0];
  const auto c2 = editor->Connections()[1];
  const auto srcOut = src->Output()[0];

  // Two recorded edits: src's value goes from hello to bye, then show moves to (300, 40). The
  // undos below take back the move first and the value second.
  ASSERT_TRUE(editor->SetNodeParameter("src", "value", "bye"));
  show->SetLocation(QPointF(300, 40));
  editor->NodesDragCompletedCommand().Execute();
  // A drag the canvas has not finished, and a selection: neither survives the undo.
  src->SetLocation(QPointF(999, 999));
  src->SetIsSelected(true);
  editor->SelectedNodes().Append(src);
  // Watching starts only now, so what is recorded comes from the undos and not from the edits
  // above.
  WatchLists();

  editor->UndoCommand().Execute();
  editor->UndoCommand().Execute();
  EXPECT_TRUE(listEvents.empty());  // the canvas keeps every item
  // Comparing the shared pointers checks identity and order together; equal ids would not be
  // enough.
  EXPECT_EQ(editor->Nodes().Items(), (std::vector{src, fmt, show}));
  EXPECT_EQ(editor->Connections().Items(), (std::vector{c1, c2}));
  EXPECT_EQ(src->Output()[0], srcOut);
  EXPECT_EQ(RowValue(*src, "value"), QString("hello"));
  // The unfinished drag to (999, 999) was never recorded, yet the node goes back to the (5, 6) of
  // the restored state.
  EXPECT_EQ(src->Location(), QPointF(5, 6));
  EXPECT_EQ(show->Location(), QPointF(9, 10));
  EXPECT_FALSE(src->IsSelected());
  EXPECT_TRUE(editor->SelectedNodes().Empty());
  EXPECT_TRUE(srcOut->IsConnected());
  EXPECT_EQ(MenuTarget(*srcOut), c1);

  editor->RedoCommand().Execute();
  EXPECT_EQ(RowValue(*src, "value"), QString("bye"));
  editor->RedoCommand().Execute();
  EXPECT_EQ(show->Location(), QPointF(300, 40));
  EXPECT_EQ(editor->Find("show"), show);

  // Undoing a deletion: only what comes back is announced, once per list.
  editor->SelectedNodes().ResetTo({show});
  // Deleting show takes c2 with it, while c1 between src and fmt stays.
  ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
  ui.Drain();
  // The deletion announced its own removals, which are not part of what the undo is tested for.
  listEvents.clear();
  editor->UndoCommand().Execute();
  // show was the third node and c2 the second connection, so they come back at indexes 2 and 1 as
  // plain insertions, nodes before connections. A connection needs the connectors of both its
  // nodes.
  EXPECT_EQ(listEvents, (std::vector<std::string>{"nodes +2..2", "connections +1..1"}));
  EXPECT_EQ(editor->Find("src"), src);
  EXPECT_EQ(editor->Find("fmt"), fmt);
  EXPECT_EQ(editor->Connections()[0], c1);
  EXPECT_EQ(editor->Connections()[1]->Target()->Owner(), editor->Find("show"));
  EXPECT_TRUE(editor->Find("show")->Input()[0]->IsConnected());
  // fmt was kept, but its output menu has to act on the new view model of c2, not on the one that
  // went with the deletion.
  EXPECT_EQ(MenuTarget(*fmt->Output()[0]), editor->Connections()[1]);
}

TEST_F(History, ANodeWhoseTypeOrPortsChangedIsRebuiltWithItsConnections) {
  // Returns a reference into the snapshot so that a row can alter it in place. The id must be
  // present, since the search result is dereferenced unchecked.
  auto node = [](EditorSnapshot& s, const std::string& id) -> SnapshotNode& {
    return *std::find_if(s.Nodes.begin(), s.Nodes.end(), [&id](const SnapshotNode& n) { return n.Id == id; });
  };
  // Each row alters a snapshot of the three-node flow, names the one node that must get a new view
  // model, and lists the inputs expected on it.
  const struct {
    const char* name;
    std::function<void(EditorSnapshot&)> change;
    QString rebuilt;
    std::vector<QString> inputs;  // of the rebuilt node
  } table[] = {
      {"ports",
       [&](EditorSnapshot& s) {
         for (auto& [name, value] : node(s, "fmt").Parameters) {
           if (name == "inputCount") value = "3";
         }
       },
       "fmt", {"in1", "in2", "in3"}},
      {"type and ports",
       [&](EditorSnapshot& s) {
         // The new type has inputs a and b instead of in1 and in2, so c1 must be pointed at a or
         // the restore would be refused. Both types have an output named result, so c2 stays as it
         // is.
         SnapshotNode& fmt = node(s, "fmt");
         fmt = SnapshotNode{"fmt", "text.concat", fmt.X, fmt.Y, {}};
         s.Connections[0].ToPort = "a";
       },
       "fmt", {"a", "b"}},
      {"type alone (the same ports)",
       [&](EditorSnapshot& s) {
         // Both types offer the output value, so the ports alone give no reason to rebuild; the
         // change of type has to be enough.
         SnapshotNode& src = node(s, "src");
         src = SnapshotNode{"src", "input.manual", src.X, src.Y, {}};
       },
       "src", {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // Drops the previous row's editor before a new graph is made. It also runs ahead of the first
    // row and once more when the test ends, so TearDown must work with nothing open and when
    // repeated.
    TearDown();
    graph = std::make_shared<GraphModel>(registry);
    OpenThreeNodes();
    const std::vector<GraphEditorViewModel::NodePtr> nodesBefore = editor->Nodes().Items();
    const std::vector<GraphEditorViewModel::ConnectionPtr> connectionsBefore = editor->Connections().Items();
    EditorSnapshot changed = EditorSnapshot::Capture(*graph, editor->Variables());
    row.change(changed);
    // The altered snapshot becomes the newest undo entry, so the undo restores it as if the user
    // had once been in that state.
    EditorTestAccess::PushUndo(*editor, changed);

    editor->UndoCommand().Execute();
    ASSERT_EQ(editor->RunStatus(), QString());
    for (const auto& before : nodesBefore) {
      // Both sides are booleans: a node must be the same object exactly when it is not the one
      // expected to be rebuilt.
      EXPECT_EQ(editor->Find(before->Id()) == before, before->Id() != row.rebuilt) << before->Id().toStdString();
    }
    const auto rebuilt = editor->Find(row.rebuilt);
    const NodeModel& model = *graph->FindNode(row.rebuilt.toStdString());
    // The title is compared with the display name of the type now in the graph, which catches a
    // node that kept the old type's title.
    EXPECT_EQ(rebuilt->Title(),
              QString::fromStdString(registry->Factory(model.TypeId()).Definition().Descriptor.DisplayName));
    std::vector<QString> inputs;
    for (const auto& connector : rebuilt->Input()) inputs.push_back(connector->PortName());
    EXPECT_EQ(inputs, row.inputs);
    // There is one row for each port of either direction; text.concat with a, b and result gives
    // three.
    EXPECT_EQ(rebuilt->Ports().Count(), model.Inputs().size() + model.Outputs().size());

    // Every connection joins the connectors of the nodes now shown, is new exactly when it touches the rebuilt
    // node, and is what the menus of both its ends act on.
    ASSERT_EQ(editor->Connections().Count(), graph->Connections().size());
    for (const auto& connection : editor->Connections()) {
      const ConnectionModel& edge = *graph->FindConnection(connection->Id().toStdString());
      EXPECT_EQ(connection->Source(), editor->FindConnector(QString::fromStdString(edge.FromNode),
                                                            QString::fromStdString(edge.FromPort), PortDirection::Output));
      EXPECT_EQ(connection->Target(), editor->FindConnector(QString::fromStdString(edge.ToNode),
                                                            QString::fromStdString(edge.ToPort), PortDirection::Input));
      // A rebuilt fmt touches both c1 and c2, so both are new. A rebuilt src touches only c1, so
      // c2 must be the same object as before.
      const bool touches = connection->Source()->Owner() == rebuilt || connection->Target()->Owner() == rebuilt;
      const bool kept = std::find(connectionsBefore.begin(), connectionsBefore.end(), connection) != connectionsBefore.end();
      EXPECT_EQ(kept, !touches) << connection->Id().toStdString();
      EXPECT_TRUE(connection->Source()->IsConnected());
      EXPECT_EQ(MenuTarget(*connection->Source()), connection);
      EXPECT_EQ(MenuTarget(*connection->Target()), connection);
    }
  }
}

TEST_F(History, AKeptNodesPortRowsFollowItsPortKinds) {
  graph->AddNode("flow.input", "in", 0, 0).SetParameter("artifacts", "doc: Text");
  ASSERT_TRUE(graph->ReconcileOutputs("in").empty());
  Open();
  editor->HydrateVariables({});
  const auto in = editor->Find("in");
  // The snapshot differs from the live graph only in the kind of doc, Text against Json. Name and
  // direction match, so the connector can stay while its row must change.
  EditorSnapshot json = EditorSnapshot::Capture(*graph, editor->Variables());
  for (auto& [name, value] : json.Nodes[0].Parameters) {
    if (name == "artifacts") value = "doc: Json";
  }
  EditorTestAccess::PushUndo(*editor, json);

  // Checks the row before the undo, so that the Json row afterwards is known to be a change.
  ASSERT_EQ(in->Ports().Items(), (std::vector<PortRowViewModel>{{"doc", PortDirection::Output, PortKind::Text}}));
  editor->UndoCommand().Execute();
  ASSERT_EQ(editor->RunStatus(), QString());
  ASSERT_EQ(graph->FindNode("in")->Outputs()[0].Kind, PortKind::Json);
  EXPECT_EQ(editor->Find("in"), in);  // same connectors: kept
  EXPECT_EQ(in->Ports().Items(), (std::vector<PortRowViewModel>{{"doc", PortDirection::Output, PortKind::Json}}));
}

TEST_F(History, AnUndoListsTheNodesInTheGraphsOrderKeepingTheirViewModels) {
  for (const char* id : {"a", "b", "c"}) graph->AddNode("input.value", id, 0, 0);
  Open();
  editor->HydrateVariables({});
  editor->SelectedNodes().ResetTo({editor->Find("b")});
  ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
  ui.Drain();
  // The flow input takes the slot b left in the graph; the canvas appends it.
  ASSERT_TRUE(editor->AddFlowContractCommand().Execute());
  std::vector<QString> graphOrder;
  for (const NodeModel& node : graph->Nodes()) graphOrder.push_back(QString::fromStdString(node.Id()));
  const std::vector<GraphEditorViewModel::NodePtr> before = editor->Nodes().Items();
  std::vector<QString> canvasOrder;
  for (const auto& node : before) canvasOrder.push_back(node->Id());
  // A precondition: if canvas and graph already agreed on the order, the comparison after the undo
  // would prove nothing.
  ASSERT_NE(canvasOrder, graphOrder);

  // Any recorded edit would do here; the move only gives the undo something to restore.
  editor->Find("a")->SetLocation(QPointF(1, 1));
  editor->NodesDragCompletedCommand().Execute();
  editor->UndoCommand().Execute();
  std::vector<QString> shown;
  for (const auto& node : editor->Nodes()) shown.push_back(node->Id());
  EXPECT_EQ(shown, graphOrder);
  // Putting the list in a new order must move the existing view models, not replace them.
  for (const auto& node : before) EXPECT_EQ(editor->Find(node->Id()), node) << node->Id().toStdString();
}

TEST_F(History, ARestoreThatCannotBeBuiltKeepsTheFlowAndTheStacks) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("output.preview", "b", 0, 0);
  ASSERT_TRUE(graph->Connect("a", "value", "b", "value"));
  Open();
  editor->HydrateVariables({{"k", "v"}});

  // Both snapshots are captured with no variables while the editor holds k=v, so a restore that
  // applied even the variables before failing would show in the comparison with the live state.
  EditorSnapshot broken = EditorSnapshot::Capture(*graph, {});
  broken.Connections.push_back(SnapshotConnection{"c_bad", "a", "nope", "b", "value", std::nullopt});
  EditorSnapshot unknownType = EditorSnapshot::Capture(*graph, {});
  unknownType.Nodes.push_back(SnapshotNode{"z", "no.such.type", 0, 0, {}});
  const struct {
    const char* name;
    EditorSnapshot snapshot;
    QString status;
  } table[] = {
      {"refused connection", broken,
       "Could not restore editor history: connection '(new)': port not found (output 'nope' on 'a', input 'value' "
       "on 'b')."},
      {"unknown type", unknownType, "Could not restore editor history: No node is registered for typeId 'no.such.type'."},
  };
  for (const auto& row : table) {
    EditorTestAccess::PushUndo(*editor, row.snapshot);
    // Captured after the push and before the undo, so it holds exactly what the failed restore has
    // to leave in place.
    const EditorSnapshot live = EditorSnapshot::Capture(*graph, editor->Variables());
    const auto nodeVm = editor->Find("a");
    int changes = 0;
    auto watch = editor->Changed().Subscribe([&](const Unit&) { ++changes; });

    editor->UndoCommand().Execute();
    EXPECT_EQ(editor->RunStatus(), row.status) << row.name;
    EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), live) << row.name;
    EXPECT_EQ(editor->Find("a"), nodeVm) << row.name;  // the canvas was not even rebuilt
    EXPECT_EQ(editor->Connections().Count(), 1u) << row.name;
    // The entry that failed stays on the undo stack, and nothing is pushed for redo because no
    // step was taken.
    EXPECT_EQ(EditorTestAccess::UndoDepth(*editor), 1u) << row.name;
    EXPECT_EQ(EditorTestAccess::RedoDepth(*editor), 0u) << row.name;
    EXPECT_TRUE(editor->CanUndo()) << row.name;
    EXPECT_FALSE(editor->CanRedo()) << row.name;
    EXPECT_EQ(changes, 0) << row.name;
    // Hydrating starts the history afresh. Without it the failed entry would remain and the second
    // row would find a depth of 2 instead of 1.
    editor->HydrateVariables({{"k", "v"}});
  }
}

}  // namespace
}  // namespace quorb::editor
