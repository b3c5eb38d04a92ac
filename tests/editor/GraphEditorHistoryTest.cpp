// GraphEditorViewModel: snapshot undo and redo — depth, the redo stack, what a restore brings back and leaves
// alone, and restores that cannot be built.
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using testsupport::EditorFixture;

class History : public EditorFixture {
protected:
  // One recorded edit: a variable of its own.
  void Edit(int n) { editor->SetVariable("v", std::to_string(n)); }
};

TEST_F(History, KeepsTheNewestHundredStatesAndANewEditEmptiesRedo) {
  Open();
  for (int n = 1; n <= 101; ++n) Edit(n);
  int undos = 0;
  while (editor->UndoCommand().CanExecute()) {
    editor->UndoCommand().Execute();
    ++undos;
  }
  EXPECT_EQ(undos, 100);
  // The state before the first edit is gone; the oldest kept is the first edit's.
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"v", "1"}}));
  EXPECT_TRUE(editor->CanRedo());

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
  ASSERT_TRUE(graph->TryConnect("src", "value", "cat", "a", made, error, 4, std::string("c_in")));
  ASSERT_TRUE(graph->TryConnect("cat", "result", "show", "value", made, error, std::nullopt, std::string("c_out")));
  Open();
  editor->HydrateVariables({{"region", "eu"}});
  EXPECT_FALSE(editor->UndoCommand().CanExecute());  // nothing to undo right after a load
  const EditorSnapshot before = EditorSnapshot::Capture(*graph, editor->Variables());

  editor->SelectedNodes().Append(editor->Find("cat"));
  ASSERT_TRUE(editor->RemoveSelectedNodesCommand().Execute());
  ui.Drain();
  ASSERT_TRUE(editor->RemoveVariable("region"));
  ASSERT_EQ(graph->Nodes().size(), 2u);

  int changes = 0;
  auto watch = editor->Changed().Subscribe([&](const Unit&) { ++changes; });
  editor->UndoCommand().Execute();
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"region", "eu"}}));
  editor->UndoCommand().Execute();
  EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), before);
  EXPECT_EQ(graph->FindConnection("c_in")->Capacity, std::optional<std::int32_t>(4));
  EXPECT_EQ(graph->FindConnection("c_out")->Capacity, std::nullopt);
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(editor->Nodes().Count(), 3u);
  ASSERT_EQ(editor->Connections().Count(), 2u);
  EXPECT_EQ(editor->Connections()[0]->Id(), "c_in");
  EXPECT_TRUE(editor->Find("cat")->Input()[0]->IsConnected());

  editor->RedoCommand().Execute();
  EXPECT_EQ(graph->FindNode("cat"), nullptr);
  EXPECT_EQ(editor->Variables(), (FlowVariables{{"region", "eu"}}));
  editor->RedoCommand().Execute();
  EXPECT_TRUE(editor->Variables().empty());
}

TEST_F(History, ARestoreLeavesTheSelectionEmptyAndTheViewportBreakpointsAndRunPanelAlone) {
  graph->AddNode("input.value", "a", 0, 0);
  Open();
  ASSERT_TRUE(editor->ToggleBreakpointCommand().Execute(editor->Find("a")));
  editor->SetViewportLocation(QPointF(12, 34));
  editor->SetViewportZoom(2.5);
  editor->Store().AppendLog("info", std::nullopt, "kept");
  editor->RunPanel().Append(editor->Store().TakeDelta().Log, 0);
  ASSERT_EQ(editor->RunPanel().Rows().Count(), 1u);
  editor->SetLastResult(std::make_shared<ExecutionResult>());

  editor->Find("a")->SetLocation(QPointF(50, 50));
  editor->NodesDragCompletedCommand().Execute();
  editor->SelectedNodes().Append(editor->Find("a"));
  editor->UndoCommand().Execute();

  EXPECT_TRUE(editor->SelectedNodes().Empty());
  EXPECT_EQ(editor->SelectedNode(), nullptr);
  EXPECT_EQ(editor->ViewportLocation(), QPointF(12, 34));
  EXPECT_EQ(editor->ViewportZoom(), 2.5);
  EXPECT_TRUE(debugger->IsBreakpointSet("a"));
  EXPECT_TRUE(editor->Find("a")->HasBreakpoint());
  EXPECT_EQ(editor->RunPanel().Rows().Count(), 1u);
  EXPECT_EQ(editor->LastResult(), nullptr);  // the last run no longer matches the graph
  EXPECT_EQ(editor->Find("a")->Location(), QPointF(0, 0));
}

TEST_F(History, AFlowThatLoadedWithTwoFlowInputsSurvivesUndoAndRedo) {
  // The reader accepts what an add refuses; a restore must bring back exactly what was loaded.
  graph->LoadNode("in1", "flow.input", {}, 0, 0);
  graph->LoadNode("in2", "flow.input", {}, 0, 100);
  graph->LoadNode("show", "output.preview", {}, 200, 0);
  graph->FindNode("in2")->SetParameter("artifacts", "doc: Text");
  ASSERT_TRUE(graph->ReconcileOutputs("in2").empty());
  ASSERT_NO_THROW(graph->LoadConnection("c1", "in2", "doc", "show", "value", std::nullopt));
  Open();
  editor->HydrateVariables({});
  const EditorSnapshot loaded = EditorSnapshot::Capture(*graph, editor->Variables());

  editor->Find("show")->SetLocation(QPointF(300, 0));
  editor->NodesDragCompletedCommand().Execute();
  const EditorSnapshot moved = EditorSnapshot::Capture(*graph, editor->Variables());
  editor->UndoCommand().Execute();
  EXPECT_EQ(editor->RunStatus(), QString());
  EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), loaded);
  EXPECT_EQ(editor->Nodes().Count(), 3u);
  editor->RedoCommand().Execute();
  EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), moved);
  EXPECT_FALSE(editor->CanRedo());
}

TEST_F(History, ARestoreThatCannotBeBuiltKeepsTheFlowAndTheStacks) {
  graph->AddNode("input.value", "a", 0, 0);
  graph->AddNode("output.preview", "b", 0, 0);
  ASSERT_TRUE(graph->Connect("a", "value", "b", "value"));
  Open();
  editor->HydrateVariables({{"k", "v"}});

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
    const EditorSnapshot live = EditorSnapshot::Capture(*graph, editor->Variables());
    const auto nodeVm = editor->Find("a");
    int changes = 0;
    auto watch = editor->Changed().Subscribe([&](const Unit&) { ++changes; });

    editor->UndoCommand().Execute();
    EXPECT_EQ(editor->RunStatus(), row.status) << row.name;
    EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), live) << row.name;
    EXPECT_EQ(editor->Find("a"), nodeVm) << row.name;  // the canvas was not even rebuilt
    EXPECT_EQ(editor->Connections().Count(), 1u) << row.name;
    EXPECT_EQ(EditorTestAccess::UndoDepth(*editor), 1u) << row.name;
    EXPECT_EQ(EditorTestAccess::RedoDepth(*editor), 0u) << row.name;
    EXPECT_TRUE(editor->CanUndo()) << row.name;
    EXPECT_FALSE(editor->CanRedo()) << row.name;
    EXPECT_EQ(changes, 0) << row.name;
    editor->HydrateVariables({{"k", "v"}});
  }
}

}  // namespace
}  // namespace quorb::editor
