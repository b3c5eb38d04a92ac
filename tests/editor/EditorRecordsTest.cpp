// The editor's records and prompts: undo snapshots, the run session, node run inputs and deletion questions.
#include "editor/DeletePrompts.h"
#include "editor/EditorRecords.h"
#include "editor/NodeRunInputsViewModel.h"
#include "editor/RunSession.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb::editor {
namespace {

// These tests cover separate parts of the editor: a snapshot compared before and after its graph
// is edited, a run session whose callbacks wait for the dispatcher, input rows built from port
// names and earlier values, and the wording of deletion questions. Only the session test depends
// on call order, since its callbacks run when the test drains the dispatcher.
TEST(EditorSnapshot, CapturesACopyLaterEditsNeverReach) {
  GraphModel graph(testsupport::BuiltinRegistry());
  graph.AddNode("input.value", "a", 1, 2).SetParameter("value", "first");
  graph.AddNode("output.preview", "b", 3, 4);
  std::optional<ConnectionModel> connection;
  std::optional<std::string> error;
  // The id and the number 4 are passed explicitly so that the captured connection can be compared
  // field by field below.
  ASSERT_TRUE(graph.TryConnect("a", "value", "b", "value", connection, error, 4, std::string("c_1")));
  FlowVariables variables{{"k", "v"}};

  const EditorSnapshot snapshot = EditorSnapshot::Capture(graph, variables);
  ASSERT_EQ(snapshot.Nodes.size(), 2u);
  EXPECT_EQ(snapshot.Nodes[0].Id, "a");
  EXPECT_EQ(snapshot.Nodes[0].TypeId, "input.value");
  EXPECT_EQ(snapshot.Nodes[0].X, 1);
  EXPECT_EQ(snapshot.Nodes[0].Y, 2);
  EXPECT_EQ(snapshot.Connections,
            (std::vector<SnapshotConnection>{{"c_1", "a", "value", "b", "value", std::optional<std::int32_t>(4)}}));
  EXPECT_EQ(snapshot.Variables, variables);

  // Compares the snapshot with its own earlier copy after the graph and the variables have
  // changed.
  const EditorSnapshot before = snapshot;
  graph.FindNode("a")->SetParameter("value", "second");
  graph.FindNode("a")->X = 99;
  variables["k"] = "changed";
  EXPECT_EQ(snapshot, before);
  // Equality alone would also hold if both snapshots shared the graph's parameters and changed
  // together, so the stored value is checked directly.
  const auto* kept = &snapshot.Nodes[0].Parameters;
  const auto found = std::find_if(kept->begin(), kept->end(), [](const auto& p) { return p.first == "value"; });
  ASSERT_NE(found, kept->end());
  EXPECT_EQ(found->second, "first");
}

TEST(RunSession, ItsCompletionResumesWaitersLaterAndOnce) {
  testsupport::ManualUiDispatcher ui;
  RunSession session(ui);
  std::vector<int> resumed;
  session.WhenCompleted([&] { resumed.push_back(1); });
  EXPECT_FALSE(session.CancelRequested());
  // The stop request is visible at once, without completing the session or draining the
  // dispatcher.
  session.Cancellation().request_stop();
  EXPECT_TRUE(session.CancelRequested());
  session.Complete();
  EXPECT_TRUE(resumed.empty());  // never inside the code that completes the session
  ui.Drain();
  EXPECT_EQ(resumed, (std::vector<int>{1}));
  // A second Complete does not run the first callback again. A callback registered after
  // completion still runs, but also only at the next drain.
  session.Complete();
  session.WhenCompleted([&] { resumed.push_back(2); });
  ui.Drain();
  EXPECT_EQ(resumed, (std::vector<int>{1, 2}));
}

TEST(NodeRunInputs, RowsArePrefilledFromTheLastRun) {
  // Covers each kind of earlier value: text, an empty value, a number, and z, which is not among
  // the ports. Port c has no entry at all.
  const DebugInputs prefill{{"a", Value("hello")}, {"b", Value()}, {"n", Value(std::int32_t{5})}, {"z", Value("x")}};
  NodeRunInputsViewModel vm("Format Text", {"a", "b", "c", "n"}, prefill);
  EXPECT_EQ(vm.Title(), "Format Text");
  std::vector<std::pair<QString, QString>> rows;
  // Rows follow the order of the port list, not of the earlier values, and the number 5 is shown
  // as text.
  for (const auto& row : vm.Rows()) rows.emplace_back(row->Name(), row->Value());
  // No value, or an absent one, starts empty; a port the node lacks is not asked for.
  EXPECT_EQ(rows, (std::vector<std::pair<QString, QString>>{{"a", "hello"}, {"b", ""}, {"c", ""}, {"n", "5"}}));
  using Inputs = std::map<std::string, std::string, std::less<>>;
  EXPECT_EQ(vm.GetInputs(), (Inputs{{"a", "hello"}, {"b", ""}, {"c", ""}, {"n", "5"}}));
  // Row 2 is port c. GetInputs reads the rows when called, so the typed text appears without a
  // separate commit.
  vm.Rows()[2]->SetValue("typed");
  EXPECT_EQ(vm.GetInputs(), (Inputs{{"a", "hello"}, {"b", ""}, {"c", "typed"}, {"n", "5"}}));

  // With no ports there are no rows, even though earlier values are supplied.
  NodeRunInputsViewModel none("Value", {}, prefill);
  EXPECT_TRUE(none.Rows().Empty());
  EXPECT_TRUE(none.GetInputs().empty());
}

// Only a count of exactly 1 gets the singular question naming both nodes; other counts, 0
// included, get the plural form with the number filled in.
TEST(DeletePrompts, ScopeAndContractQuestions) {
  const struct {
    std::int32_t count;
    const char* message;
  } table[] = {
      {1, "This is a scope pair. Delete both process.start and process.kill?"},
      {2, "This deletes 2 scope pairs. Delete both boundaries of each?"},
      {0, "This deletes 0 scope pairs. Delete both boundaries of each?"},
  };
  for (const auto& row : table) {
    const ScopeDeleteConfirmViewModel vm(row.count);
    EXPECT_EQ(vm.Count(), row.count);
    EXPECT_EQ(vm.Message(), row.message);
  }
  EXPECT_EQ(FlowContractDeleteConfirmViewModel().Message(),
            "Flow Input and Flow Result form one contract pair. Delete both?");
}

}  // namespace
}  // namespace quorb::editor
