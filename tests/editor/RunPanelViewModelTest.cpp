// RunPanelViewModel: rows from log entries, de-duplication, the row cap, dropped counts across clears, texts.
#include "editor/RunPanelViewModel.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorb::editor {
namespace {

// Local time is UTC+05:30 and numbers use the C locale for the test's duration.
class RunPanelViewModelTest : public ::testing::Test {
protected:
  // In a POSIX TZ string the offset is what must be added to local time to get UTC, so the minus
  // sign puts local time ahead of UTC. The change takes effect for the C library through tzset.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (tz) savedTz_ = tz;
    ::setenv("TZ", "XST-5:30", 1);
    ::tzset();
    QLocale::setDefault(QLocale::c());
  }
  void TearDown() override {
    // An empty optional means TZ was not set before the test. It is then removed again, since an
    // empty TZ would not mean the same as none.
    if (savedTz_) {
      ::setenv("TZ", savedTz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    QLocale::setDefault(QLocale::system());
  }

  // 2025-03-04 10:20:30.1239 UTC plus `seconds`.
  static DateTimeOffset At(int seconds = 0) {
    // 1'239'000 ticks are 123.9 ms. A row that shows .123 has therefore cut the fraction off;
    // rounding would give .124.
    auto at = *DateTimeOffset::FromParts(2025, 3, 4, 10, 20, 30, 1'239'000, 0);
    at.ticks += seconds * DateTimeOffset::kTicksPerSecond;
    return at;
  }

  static Sequenced<RunLogEntry> Entry(std::int64_t seq, QString level = "info",
                                      std::optional<QString> nodeId = std::nullopt, QString message = "m") {
    return {seq, RunLogEntry{At(), std::move(level), std::move(nodeId), std::move(message)}};
  }

  // Sequence numbers start at firstSeq but the messages start at 0 in each call, so the two differ
  // by firstSeq.
  static std::vector<Sequenced<RunLogEntry>> Entries(std::int64_t firstSeq, int count) {
    std::vector<Sequenced<RunLogEntry>> entries;
    for (int i = 0; i < count; ++i) entries.push_back(Entry(firstSeq + i, "info", std::nullopt, QString::number(i)));
    return entries;
  }

  std::map<QString, QString> titles_{{"a", "Alpha"}};
  std::vector<QString> revealed_;
  // The title lookup reads titles_ when the panel calls it, so a test can change the map between
  // two appends.
  RunPanelViewModel panel_{[this](const QString& id) -> std::optional<QString> {
                             auto it = titles_.find(id);
                             if (it == titles_.end()) return std::nullopt;
                             return it->second;
                           },
                           [this](const QString& id) { revealed_.push_back(id); }};

private:
  std::optional<std::string> savedTz_;
};

TEST_F(RunPanelViewModelTest, RowTexts) {
  struct Case {
    QString level;
    QString glyph;
    QString copy;
  };
  // Levels are padded to five letters in the copied text, which gives warn and info two spaces,
  // while the longer verbose runs over. The glyph depends on the exact spelling: Error with a
  // capital gets the dot of an ordinary row.
  const std::vector<Case> cases = {
      {"error", u"\u2717"_qs, "15:50:30.123 error msg"},
      {"warn", "!", "15:50:30.123 warn  msg"},
      {"info", u"\u00B7"_qs, "15:50:30.123 info  msg"},
      {"verbose", u"\u00B7"_qs, "15:50:30.123 verbose msg"},
      {"Error", u"\u00B7"_qs, "15:50:30.123 Error msg"},
  };
  for (const auto& c : cases) {
    const RunLogRowViewModel row(RunLogEntry{At(), c.level, std::nullopt, "msg"}, std::nullopt);
    EXPECT_EQ(row.Time(), "15:50:30.123");
    EXPECT_EQ(row.Glyph(), c.glyph) << c.level.toStdString();
    EXPECT_EQ(row.CopyText(), c.copy);
  }
}

TEST_F(RunPanelViewModelTest, AppendMakesRowsWithTitlesOnceEach) {
  EXPECT_EQ(panel_.AllText(), "");
  panel_.Append({Entry(1, "info", "a", "started"), Entry(2, "warn", std::nullopt, "careful"),
                 Entry(3, "error", "gone", "failed")},
                0);
  // These entries have other messages than the first delivery, but their numbers were already
  // seen, so the existing rows stay as they are.
  panel_.Append({Entry(2), Entry(3)}, 0);  // delivered again
  ASSERT_EQ(panel_.Rows().Count(), 3u);
  EXPECT_EQ(panel_.Rows()[0].NodeTitle(), "Alpha");
  EXPECT_EQ(panel_.Rows()[1].NodeTitle(), std::nullopt);
  EXPECT_EQ(panel_.Rows()[2].NodeTitle(), std::nullopt);
  EXPECT_EQ(panel_.AllText(), "15:50:30.123 info  started\n15:50:30.123 warn  careful\n15:50:30.123 error failed");

  // A node deleted later keeps the title its rows were made with; rows made afterwards have none.
  titles_.clear();
  panel_.Append({Entry(4, "info", "a", "again")}, 0);
  EXPECT_EQ(panel_.Rows()[0].NodeTitle(), "Alpha");
  EXPECT_EQ(panel_.Rows()[3].NodeTitle(), std::nullopt);

  // Reset keeps the last sequence number: old entries never come back.
  panel_.Reset();
  panel_.Append({Entry(4), Entry(5)}, 0);
  // Entry 4 was seen before the reset and is ignored; only 5 makes a row.
  ASSERT_EQ(panel_.Rows().Count(), 1u);
  EXPECT_EQ(panel_.Rows()[0], RunLogRowViewModel(Entry(5).Item, std::nullopt));
}

TEST_F(RunPanelViewModelTest, KeepsTheNewestTenThousandRows) {
  panel_.Append(Entries(1, 10'500), 0);
  ASSERT_EQ(panel_.Rows().Count(), 10'000u);
  // The first 500 of the 10,500 entries are gone, and messages count from 0, so the oldest row
  // left reads 500.
  EXPECT_EQ(panel_.Rows()[0].Message(), "500");
  EXPECT_EQ(panel_.Rows()[9'999].Message(), "10499");
  int removals = 0;
  QObject::connect(&panel_.Rows(), &QAbstractItemModel::rowsRemoved, [&] { ++removals; });
  panel_.Append(Entries(10'501, 3), 0);
  // Three rows leave at the top in a single removal, so an attached view is notified once and not
  // once per row.
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(panel_.Rows().Count(), 10'000u);
  EXPECT_EQ(panel_.Rows()[9'999].Message(), "2");
}

TEST_F(RunPanelViewModelTest, DroppedTextCountsOnlyWhatTheStoreDroppedSinceTheLastClear) {
  std::vector<QString> announced;
  auto watch = panel_.WhenAnyChanged([&](const QString& name) { announced.push_back(name); });
  EXPECT_EQ(panel_.DroppedText(), std::nullopt);
  // The second argument is the store's running total, not an increment: the later call with 1'250
  // shows 1,250 and not 1,500.
  panel_.Append({}, 250);
  EXPECT_EQ(panel_.DroppedText(), "250 earlier rows dropped");
  EXPECT_EQ(announced, (std::vector<QString>{"DroppedCount", "DroppedText"}));
  panel_.Append(Entries(1, 1), 1'250);
  EXPECT_EQ(panel_.DroppedText(), "1,250 earlier rows dropped");

  // Clearing takes the current total of 1,250 as the new zero point. The same total then shows
  // nothing, and 1,253 shows 3.
  EXPECT_TRUE(panel_.ClearCommand().Execute());
  EXPECT_TRUE(panel_.Rows().Empty());
  EXPECT_EQ(panel_.DroppedText(), std::nullopt);
  panel_.Append({}, 1'250);
  EXPECT_EQ(panel_.DroppedText(), std::nullopt);
  panel_.Append({}, 1'253);
  EXPECT_EQ(panel_.DroppedText(), "3 earlier rows dropped");

  // A new run starts counting from the store's own count again.
  panel_.Reset();
  panel_.Append({}, 7);
  // Without the reset of the zero point, a total of 7 would be measured against the 1,250 from
  // before.
  EXPECT_EQ(panel_.DroppedCount(), 7);
}

TEST_F(RunPanelViewModelTest, DroppedTextUsesTheLocaleGroupSeparator) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  panel_.Append({}, 1'234'567);
  EXPECT_EQ(panel_.DroppedText(), "1.234.567 earlier rows dropped");
}

TEST_F(RunPanelViewModelTest, RevealNodeCommandRevealsOnlyRowsWithANode) {
  panel_.Append({Entry(1, "info", "a"), Entry(2)}, 0);
  // The command runs for a row without a node and reports success, but calls no reveal; only the
  // second call adds an id to the list.
  EXPECT_TRUE(panel_.RevealNodeCommand().Execute(panel_.Rows()[1]));
  EXPECT_TRUE(panel_.RevealNodeCommand().ExecuteWith(std::any(panel_.Rows()[0])));
  EXPECT_EQ(revealed_, (std::vector<QString>{"a"}));
  EXPECT_TRUE(panel_.Follow());
}

}  // namespace
}  // namespace quorb::editor
