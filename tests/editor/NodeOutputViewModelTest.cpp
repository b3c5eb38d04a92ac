// NodeOutputViewModel: seeding and de-duplicated appends, the line cap, header and placeholder texts, notices.
#include "editor/NodeOutputViewModel.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <memory>
#include <optional>
#include <vector>

namespace quorb::editor {
namespace {

// Tests the model behind a node's output window, which keeps a capped list of numbered lines and
// derives its header and placeholder from the node. A snapshot seeds the list, and Append() then
// takes chunks together with the store's dropped count and the first sequence number it still
// holds. Sequence numbers decide which lines are new and which must go, so chunks may overlap what
// is already shown. This helper builds such chunks: Lines(6'001, 210) yields 6001 to 6210, each
// with its number in the text.
std::vector<Sequenced<OutputLine>> Lines(std::int64_t firstSeq, std::int64_t count) {
  std::vector<Sequenced<OutputLine>> lines;
  for (std::int64_t i = 0; i < count; ++i) {
    lines.push_back({firstSeq + i, OutputLine{OutputLineKind::StdOut, QStringLiteral("line %1").arg(firstSeq + i)}});
  }
  return lines;
}

class NodeOutputViewModelTest : public ::testing::Test {
protected:
  // Fixes the number format, so expected texts such as "1.2 s" don't depend on the machine's
  // settings.
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  // The default locale belongs to the whole process, so it is put back for the tests that follow.
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  std::shared_ptr<NodeViewModel> node_ = std::make_shared<NodeViewModel>("n1", "Fetch", 0, 0);
};

TEST_F(NodeOutputViewModelTest, SeedsFromTheSnapshotAndAddsOnlyUnseenLines) {
  // 5,000 lines from 1201 end at 6200 and fill the list exactly to its cap; the 1,200 dropped
  // lines are those before 1201.
  NodeOutputViewModel output(node_, OutputSnapshot{Lines(1'201, 5'000), 1'200, 1'201});
  EXPECT_EQ(output.Title(), u"Output \u2014 Fetch"_qs);
  ASSERT_EQ(output.Lines().Count(), 5'000u);
  EXPECT_EQ(output.DroppedText(), "[1,200 earlier lines dropped]");
  EXPECT_TRUE(output.HasLines());
  EXPECT_EQ(output.EmptyText(), std::nullopt);
  EXPECT_TRUE(output.Follow());
  EXPECT_FALSE(output.Wrap());

  // The next chunk repeats lines 6001..6200 and brings 6201..6210; the store now holds from 1211.
  std::vector<std::string> events;
  // Both signals write to one list, so their order is checked as well: rows must leave before new
  // ones arrive, or the list would exceed its cap for a moment.
  QObject::connect(&output.Lines(), &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
    events.push_back("remove " + std::to_string(first) + ".." + std::to_string(last));
  });
  QObject::connect(&output.Lines(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
    events.push_back("insert " + std::to_string(first) + ".." + std::to_string(last));
  });
  // Of the 210 lines, 200 are already shown and are skipped. The remaining 10 take rows 4990 to
  // 4999 after 1201 to 1210 have left the front, and each step is announced as one range.
  output.Append(Lines(6'001, 210), 1'210, 1'211);
  EXPECT_EQ(events, (std::vector<std::string>{"remove 0..9", "insert 4990..4999"}));
  ASSERT_EQ(output.Lines().Count(), 5'000u);
  EXPECT_EQ(output.Lines()[0].Seq, 1'211);
  EXPECT_EQ(output.Lines()[4'999], (OutputLineViewModel{6'210, OutputLineKind::StdOut, "line 6210"}));
  EXPECT_EQ(output.DroppedCount(), 1'210);
}

TEST_F(NodeOutputViewModelTest, StoreEvictionsGoFirstEvenBelowTheCap) {
  NodeOutputViewModel output(node_, OutputSnapshot{Lines(1, 10), 0, 1});
  // The store now starts at 5, so 1 to 4 leave although the list is far from full: 10 - 4 + 2 = 8
  // lines.
  output.Append(Lines(11, 2), 4, 5);
  ASSERT_EQ(output.Lines().Count(), 8u);
  EXPECT_EQ(output.Lines()[0].Seq, 5);
  // Eight lines joined by newlines contain seven of them, so the text has no trailing newline.
  EXPECT_EQ(output.AllText().count('\n'), 7);
  EXPECT_TRUE(output.AllText().startsWith("line 5\nline 6\n"));
}

TEST_F(NodeOutputViewModelTest, AChunkLongerThanTheCapLeavesItsLastLines) {
  NodeOutputViewModel output(node_, OutputSnapshot::Empty());
  output.Append(Lines(1, 3), 0, 1);
  // Together 6,003 lines arrive and 5,000 stay, so the first is 6003 - 5000 + 1 = 1004. The store
  // reports no evictions here, which means the cap is applied by the model itself.
  output.Append(Lines(4, 6'000), 0, 1);
  ASSERT_EQ(output.Lines().Count(), 5'000u);
  EXPECT_EQ(output.Lines()[0].Seq, 1'004);
  EXPECT_EQ(output.Lines()[4'999].Seq, 6'003);
}

TEST_F(NodeOutputViewModelTest, ResetStartsCountingAgain) {
  NodeOutputViewModel output(node_, OutputSnapshot{Lines(1, 3), 2, 1});
  std::vector<QString> announced;
  auto watch = output.WhenAnyChanged([&](const QString& name) { announced.push_back(name); });
  output.Reset();
  EXPECT_FALSE(output.HasLines());
  EXPECT_EQ(output.DroppedText(), std::nullopt);
  EXPECT_EQ(announced, (std::vector<QString>{"DroppedCount", "DroppedText", "HasLines", "EmptyText"}));
  // Sequence numbers 1 and 2 were seen before the reset. They are accepted again because Reset()
  // also forgets the last number seen; otherwise a new run's lines would be skipped as repeats.
  output.Append(Lines(1, 2), 0, 1);
  EXPECT_EQ(output.Lines().Count(), 2u);
}

// The cases fix an order of precedence. A running or paused status beats the last outcome, the
// outcome beats a status at rest, and a start time beats a pending retry. The duration needs a
// completed outcome: 1,234 ms gives "Completed in 1.2 s", but a success status without an outcome
// reads plain "Completed".
TEST_F(NodeOutputViewModelTest, HeaderAndEmptyTextFollowTheNode) {
  struct Case {
    const char* name;
    NodeExecutionState status;
    std::optional<ActivationOutcome> outcome;
    std::optional<std::int64_t> elapsedMs;
    bool retryPending;
    bool runningSince;
    QString header;
    QString emptyText;
  };
  const QString waiting = u"Waiting for output\u2026"_qs;
  const std::vector<Case> cases = {
      {"never ran", NodeExecutionState::Idle, std::nullopt, std::nullopt, false, false, "Not run", "No output yet"},
      {"ran without output", NodeExecutionState::Success, ActivationOutcome::Completed, 1'234, false, false,
       "Completed in 1.2 s", "No output captured"},
      {"completed without duration", NodeExecutionState::Idle, ActivationOutcome::Completed, std::nullopt, false,
       false, "Completed", "No output captured"},
      {"waiting for a retry", NodeExecutionState::Running, ActivationOutcome::Retrying, 10, true, false,
       u"Retrying\u2026"_qs, waiting},
      {"running before the first refresh", NodeExecutionState::Running, std::nullopt, std::nullopt, false, true,
       u"\u25CF Running 0s"_qs, waiting},
      {"running with a pending retry and a start", NodeExecutionState::Running, std::nullopt, std::nullopt, true,
       true, u"\u25CF Running 0s"_qs, waiting},
      {"paused", NodeExecutionState::Paused, ActivationOutcome::Completed, 5, false, false, "Paused",
       "No output captured"},
      {"failed activation", NodeExecutionState::Failed, ActivationOutcome::Failed, 5, false, false, "Failed",
       "No output captured"},
      {"retrying outcome at rest", NodeExecutionState::Idle, ActivationOutcome::Retrying, 5, false, false,
       u"Retrying\u2026"_qs, "No output captured"},
      {"cancelled", NodeExecutionState::Idle, ActivationOutcome::Canceled, 5, false, false, "Cancelled",
       "No output captured"},
      {"abandoned", NodeExecutionState::Idle, ActivationOutcome::Abandoned, 5, false, false,
       "Abandoned (did not stop in time)", "No output captured"},
      {"success without activity", NodeExecutionState::Success, std::nullopt, 5, false, false, "Completed",
       "No output captured"},
      {"failed without activity", NodeExecutionState::Failed, std::nullopt, std::nullopt, false, false, "Failed",
       "No output captured"},
      {"skipped", NodeExecutionState::Skipped, std::nullopt, std::nullopt, false, false, "Not run",
       "No output captured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = std::make_shared<NodeViewModel>("n", "N", 0, 0);
    node->SetStatus(c.status);
    node->SetLastOutcome(c.outcome);
    node->SetLastElapsedMs(c.elapsedMs);
    node->SetRetryPending(c.retryPending);
    // The start is set but the elapsed time isn't refreshed, so the header reads 0s however long
    // the test takes.
    if (c.runningSince) node->SetRunningSince(DateTimeOffset::UtcNow());
    // Built after the node has its state, so the texts must come from the node's current values
    // and not from change notifications.
    NodeOutputViewModel output(node, OutputSnapshot::Empty());
    EXPECT_EQ(output.Header(), c.header);
    EXPECT_EQ(output.EmptyText(), c.emptyText);
  }
}

TEST_F(NodeOutputViewModelTest, AnnouncesHeaderOnNodeChangesUntilDisposed) {
  NodeOutputViewModel output(node_, OutputSnapshot::Empty());
  std::vector<QString> announced;
  auto watch = output.WhenAnyChanged([&](const QString& name) { announced.push_back(name); });
  node_->SetStatus(NodeExecutionState::Running);
  node_->SetRunningSince(DateTimeOffset::FromUnixMilliseconds(0));
  // Fixed times make the result exact: 12,000 ms after a start at 0 gives "Running 12s".
  node_->UpdateElapsed(DateTimeOffset::FromUnixMilliseconds(12'000));
  EXPECT_EQ(output.Header(), u"\u25CF Running 12s"_qs);
  node_->SetTitle("Other");     // not part of the header
  node_->SetHasBreakpoint(true);  // nor this
  // Three relevant changes, status, start and elapsed time, give three pairs of names; the title
  // and the breakpoint add none.
  EXPECT_EQ(announced, (std::vector<QString>{"Header", "EmptyText", "Header", "EmptyText", "Header", "EmptyText"}));

  std::vector<std::string> notices;
  auto close = output.CloseRequested().Subscribe([&](const Unit&) { notices.push_back("close"); },
                                                 [&] { notices.push_back("close done"); });
  auto closed = output.Closed().Subscribe([&](const Unit&) { notices.push_back("closed"); },
                                          [&] { notices.push_back("closed done"); });
  output.CloseRequested().Publish(Unit{});
  output.Dispose();
  // Disposal has completed both streams, so this publish reaches nobody and "closed" is missing
  // from the notices.
  output.Closed().Publish(Unit{});
  // The fixture keeps the node alive after the model is disposed, so a subscription left on it
  // would raise the count above six.
  node_->SetStatus(NodeExecutionState::Success);
  EXPECT_EQ(notices, (std::vector<std::string>{"close", "close done", "closed done"}));
  EXPECT_EQ(announced.size(), 6u);
}

}  // namespace
}  // namespace quorb::editor
