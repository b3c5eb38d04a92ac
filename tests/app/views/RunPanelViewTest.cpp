// RunPanelView: resizing, following, the node button, rewiring on a new data context, copying, and its look.
#include "app/views/RunPanelView.h"

#include "app/views/AppPalette.h"
#include "app/views/StyleSheet.h"
#include "Pixels.h"
#include "RunViewsPixels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <optional>
#include <vector>

namespace quorb::views {
namespace {

using editor::RunLogEntry;
using editor::RunPanelViewModel;
using editor::Sequenced;

// The shell's side of the panel, as the main window's adapter gives it.
class StandInShell final : public IRunPanelShell {
public:
  bool IsRunPanelOpen() const override { return open_; }
  double RunPanelHeight() const override { return height_; }
  // The height is stored as given, with no limits. The bounds of 80 and 600 that the grip test
  // expects must therefore come from the view's side.
  void SetRunPanelHeight(double height) override {
    height_ = height;
    Changed();
  }
  ICommand& ToggleRunPanelCommand() override { return toggle_; }
  // The returned Disposable erases the listener by its id and holds a pointer to this shell, so
  // the shell must outlive it.
  Disposable WhenRunPanelChanged(std::function<void()> onChange) override {
    // Ids count up and are not reused, so disposing an old registration cannot remove a newer
    // listener.
    const std::size_t id = next_++;
    listeners_[id] = std::move(onChange);
    return Disposable([this, id] { listeners_.erase(id); });
  }
  // Listeners are told even when the state stays the same.
  void SetOpen(bool open) {
    open_ = open;
    Changed();
  }

private:
  void Changed() {
    // The loop runs over a copy, because a listener may add or dispose registrations while it is
    // called, and erasing the current entry would invalidate the iterator. A listener removed
    // during a round can still be called once in that round.
    for (auto& [id, listener] : std::map(listeners_)) listener();
  }
  bool open_ = true;
  double height_ = 200;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t next_ = 0;
  // The command goes through SetOpen, so a toggle from the header button reaches the listeners
  // just as a direct call does.
  Command<Unit> toggle_{[this](const Unit&) { SetOpen(!open_); }};
};

class RunPanelViewTest : public ::testing::Test {
protected:
  // The view gets its shell and panel before it is shown, and the events are then run so that
  // sizes and visibility can be read at once.
  RunPanelViewTest() {
    view_.SetShell(&shell_);
    view_.SetDataContext(&panel_);
    view_.resize(900, 300);
    view_.show();
    Settle();
  }

  static void Settle() {
    // Handling one event can post another, such as a layout request after rows arrive, so a few
    // rounds are run before anything is measured.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  std::unique_ptr<RunPanelViewModel> MakePanel() {
    // Both callbacks use the fixture's own members, so panels made here share one title table and
    // one list of revealed nodes. An id missing from the table has no title, which is how the
    // node-button test gets a row whose node is unknown.
    return std::make_unique<RunPanelViewModel>(
        [this](const QString& id) -> std::optional<QString> {
          const auto found = titles_.find(id);
          return found == titles_.end() ? std::nullopt : std::optional<QString>(found->second);
        },
        [this](const QString& id) { revealed_.push_back(id); });
  }

  // The sequence number runs on across calls and across panels. It is raised before the entry is
  // built, and braces evaluate left to right, so the first entry has number 1, the text "message
  // 1" and a time one millisecond past the base. Events are run at the end, so callers can check
  // the scroll bar straight away.
  void Append(RunPanelViewModel& panel, int count, QString level = "info", std::optional<QString> node = std::nullopt) {
    std::vector<Sequenced<RunLogEntry>> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back({++seq_, RunLogEntry{DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000 + seq_), level, node,
                                             QStringLiteral("message %1").arg(seq_)}});
    }
    panel.Append(entries, 0);
    Settle();
  }

  QScrollBar& Bar() { return *view_.RowsList().verticalScrollBar(); }

  // The order of these members matters. The titles and the revealed list exist before the first
  // panel is made, and the view comes last so that it is destroyed first, while its shell and
  // panel are still alive.
  std::map<QString, QString> titles_{{"a", "Alpha"}};
  std::vector<QString> revealed_;
  std::int64_t seq_ = 0;
  StandInShell shell_;
  std::unique_ptr<RunPanelViewModel> owned_ = MakePanel();
  // This is a reference into the owned panel, so the owner must not be reset or replaced during a
  // test.
  RunPanelViewModel& panel_ = *owned_;
  RunPanelView view_;
};

TEST_F(RunPanelViewTest, TheGripResizesTheListWithin80And600) {
  struct Case {
    double dy;
    double expected;
  };
  // Dragging up (negative) makes the panel taller.
  const Case cases[] = {{-20, 220}, {30, 170}, {-5000, 600}, {5000, 80}, {-1, 201}};
  for (const Case& c : cases) {
    // Starting from 200 again keeps the cases independent. The delta is subtracted: -20 gives 220
    // and 30 gives 170, while 5200 and -4800 are cut to 600 and 80.
    shell_.SetRunPanelHeight(200);
    view_.OnResizeDelta(c.dy);
    EXPECT_EQ(shell_.RunPanelHeight(), c.expected) << c.dy;
  }
  Settle();
  // The last case left the shell at 201, and the list takes its height from there.
  EXPECT_EQ(view_.RowsList().height(), 201);

  // A real drag of the grip: press, move up 50 px, release.
  shell_.SetRunPanelHeight(200);
  QWidget& grip = view_.Grip();
  const QPoint at(10, 2);
  // Positions are given in the grip's own coordinates and mapped to the screen when sent, so a
  // handler may use either kind.
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, grip.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&grip, &event);
  };
  send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  // A move has no button of its own, but the left one is still reported as held; that is how Qt
  // describes a drag.
  send(QEvent::MouseMove, at - QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, at - QPoint(0, 50), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, at - QPoint(0, 50), Qt::LeftButton, Qt::NoButton);
  // Both moves are measured from the press, so the drag ends 50 px up, at 250. Adding up 30 and 50
  // as separate steps would give 280.
  EXPECT_EQ(shell_.RunPanelHeight(), 250);

  // Without a shell the grip does nothing.
  view_.SetShell(nullptr);
  view_.OnResizeDelta(-40);
  EXPECT_EQ(shell_.RunPanelHeight(), 250);
}

TEST_F(RunPanelViewTest, AClosedPanelShowsOnlyItsHeader) {
  EXPECT_TRUE(view_.Grip().isVisible());
  EXPECT_TRUE(view_.RowsList().isVisible());
  // The click runs the shell's command, which flips the state and calls the view's listener before
  // returning. That is why the visibility can be checked without running events.
  view_.RunLogButton().click();
  EXPECT_FALSE(shell_.IsRunPanelOpen());
  EXPECT_FALSE(view_.Grip().isVisible());
  EXPECT_FALSE(view_.RowsList().isVisible());
  // With the panel closed, neither the grip nor the list may add to the preferred height.
  EXPECT_EQ(view_.sizeHint().height(), RunPanelView::kHeaderHeight);
  view_.RunLogButton().click();
  EXPECT_TRUE(view_.RowsList().isVisible());
}

TEST_F(RunPanelViewTest, FollowingKeepsTheLastRowInSightUntilTheUserScrollsUp) {
  Append(panel_, 100);
  // If all the rows fitted, value and maximum would both be 0 and the next check would pass
  // without any scrolling.
  ASSERT_GT(Bar().maximum(), 0);
  EXPECT_EQ(Bar().value(), Bar().maximum());
  const int lastRow = static_cast<int>(panel_.Rows().Count()) - 1;
  EXPECT_TRUE(view_.RowsList().viewport()->rect().intersects(
      view_.RowsList().visualRect(panel_.Rows().index(lastRow))));

  // The user scrolls up one row: following stops and the view stays put while rows arrive.
  Bar().setValue(Bar().maximum() - RunLogRowDelegate::kRowHeight);
  EXPECT_FALSE(panel_.Follow());
  EXPECT_FALSE(view_.FollowBox().isChecked());
  // New rows raise the maximum, so an unchanged value means the same rows stay in sight.
  const int kept = Bar().value();
  Append(panel_, 50);
  EXPECT_EQ(Bar().value(), kept);
  EXPECT_FALSE(panel_.Follow());

  // Back within 2 px of the end: following resumes.
  Bar().setValue(Bar().maximum() - 2);
  EXPECT_TRUE(panel_.Follow());
  EXPECT_TRUE(view_.FollowBox().isChecked());
  Append(panel_, 10);
  EXPECT_EQ(Bar().value(), Bar().maximum());

  // Unticking the box stops following; the next rows leave the view where it is.
  view_.FollowBox().setChecked(false);
  EXPECT_FALSE(panel_.Follow());
  // With following already off, this jump to the top must hold when the next rows come in.
  Bar().setValue(0);
  Append(panel_, 10);
  EXPECT_EQ(Bar().value(), 0);
}

TEST_F(RunPanelViewTest, TrimmingTheOldestRowsIsNotAScrollUp) {
  // This fills the panel exactly to its limit, so the next 500 rows push out the 500 oldest.
  Append(panel_, static_cast<int>(RunPanelViewModel::kMaxRows));
  ASSERT_EQ(Bar().value(), Bar().maximum());
  Append(panel_, 500);
  EXPECT_EQ(panel_.Rows().Count(), RunPanelViewModel::kMaxRows);
  // Removing rows at the top can move the scroll bar without the user touching it. Were that taken
  // for a scroll up, following would stop as soon as the log was full.
  EXPECT_TRUE(panel_.Follow());
  EXPECT_EQ(Bar().value(), Bar().maximum());
  // Clearing collapses the scroll range to nothing, another move of the bar that must not switch
  // following off.
  panel_.Clear();
  Settle();
  EXPECT_TRUE(panel_.Follow());
}

TEST_F(RunPanelViewTest, OnlyRowsWithANodeHaveTheNodeButtonAndItRevealsTheNode) {
  Append(panel_, 1, "info", QStringLiteral("a"));
  Append(panel_, 1, "warn", std::nullopt);
  // This row does have a node id, but the title lookup finds nothing for it, so it gets no button
  // either.
  Append(panel_, 1, "info", QStringLiteral("gone"));
  QListView& list = view_.RowsList();
  const QRect withNode = view_.RowDelegate().NodeButtonRect(list.visualRect(panel_.Rows().index(0)), 0);
  EXPECT_FALSE(withNode.isEmpty());
  // The button starts right after the time and glyph columns, measured from the viewport's left
  // edge.
  EXPECT_EQ(withNode.left(), RunLogRowDelegate::kTimeWidth + RunLogRowDelegate::kGlyphWidth);
  EXPECT_TRUE(view_.RowDelegate().NodeButtonRect(list.visualRect(panel_.Rows().index(1)), 1).isEmpty());
  EXPECT_TRUE(view_.RowDelegate().NodeButtonRect(list.visualRect(panel_.Rows().index(2)), 2).isEmpty());

  // Item views receive their mouse events on the viewport, so the click is sent there, in the
  // coordinates visualRect uses.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, withNode.center());
  // What is revealed is the node's id, not its title "Alpha".
  EXPECT_EQ(revealed_, std::vector<QString>{"a"});
  // Clicks beside the button, or on a row without one, reveal nothing.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(withNode.right() + 40, withNode.center().y()));
  const QRect second = list.visualRect(panel_.Rows().index(1));
  // The click has the x of the first row's button but the y of the second row, so the row alone
  // decides that nothing happens.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(withNode.center().x(), second.center().y()));
  EXPECT_EQ(revealed_.size(), 1u);
}

TEST_F(RunPanelViewTest, ANewDataContextTakesOverFollowing) {
  auto other = MakePanel();
  view_.SetDataContext(other.get());
  Settle();
  EXPECT_EQ(view_.RowsList().model(), &other->Rows());
  Append(*other, 100);
  EXPECT_EQ(Bar().value(), Bar().maximum());

  // Scrolling up now speaks to the new panel only.
  Bar().setValue(0);
  EXPECT_FALSE(other->Follow());
  // The old panel must keep following: had the scroll reached it as well, its flag would be off
  // now.
  EXPECT_TRUE(panel_.Follow());
  // The old panel's rows no longer move the list.
  Append(panel_, 50);
  // The old panel still follows and has just grown, so a leftover connection could have pulled the
  // list down to its end.
  EXPECT_EQ(Bar().value(), 0);
  view_.FollowBox().setChecked(true);
  EXPECT_TRUE(other->Follow());

  // The panel going away leaves an empty view behind.
  other.reset();
  // The view is still bound to the panel that was destroyed; it has to notice this itself, as
  // nobody sets a new data context.
  Settle();
  EXPECT_EQ(view_.RowsList().model(), nullptr);
}

TEST_F(RunPanelViewTest, CopyPutsTheLogOnTheClipboardEvenWhenEmpty) {
  QClipboard& clipboard = *QGuiApplication::clipboard();
  // The marker text tells copying an empty log apart from not copying at all.
  clipboard.setText("before");
  view_.CopyButton().click();
  EXPECT_EQ(clipboard.text(), "");

  Append(panel_, 2, "warn");
  view_.CopyButton().click();
  EXPECT_EQ(clipboard.text(), panel_.AllText());
  // Two rows give one line break: it stands between them, with none after the last.
  EXPECT_EQ(clipboard.text().count('\n'), 1);
}

TEST_F(RunPanelViewTest, HeaderPartsAndTheirBindings) {
  EXPECT_EQ(view_.Grip().height(), RunPanelView::kGripHeight);
  EXPECT_EQ(view_.Grip().cursor().shape(), Qt::SizeVerCursor);
  EXPECT_EQ(view_.Header().height(), RunPanelView::kHeaderHeight);
  EXPECT_EQ(view_.RunLogButton().text(), "RUN LOG");
  EXPECT_EQ(view_.RunLogButton().toolTip(), "Show or hide the run log");
  EXPECT_EQ(view_.FollowBox().text(), "Follow");
  EXPECT_EQ(view_.CopyButton().text(), "Copy");
  EXPECT_EQ(view_.ClearButton().text(), "Clear");
  EXPECT_EQ(view_.RowsList().objectName(), "RowsList");
  EXPECT_TRUE(view_.RowsList().uniformItemSizes());
  EXPECT_EQ(view_.RowsList().height(), 200);

  std::vector<Sequenced<RunLogEntry>> none;
  // No rows come with this call, so the label has to react to the dropped count alone.
  panel_.Append(none, 250);
  EXPECT_EQ(view_.DroppedLabel().text(), panel_.DroppedText().value());
  Append(panel_, 3);
  view_.ClearButton().click();
  EXPECT_TRUE(panel_.Rows().Empty());
  // Clearing takes away the dropped text along with the rows.
  EXPECT_EQ(view_.DroppedLabel().text(), "");
}

// 30 rows of every level, with and without a node, drawn offscreen.
TEST_F(RunPanelViewTest, PictureOfThirtyMixedRows) {
  using testing::CountExactly;
  const QString levels[] = {"error", "warn", "info"};
  for (int i = 0; i < 30; ++i) {
    // The level repeats every three rows and the node every two, so six rows cover all the
    // combinations: row 0 is an error with a node, row 3 an error without one.
    Append(panel_, 1, levels[i % 3], i % 2 == 0 ? std::optional<QString>("a") : std::nullopt);
  }
  shell_.SetRunPanelHeight(30 * RunLogRowDelegate::kRowHeight);
  // Under the main window's sheet, as the panel is shown.
  view_.setStyleSheet(MainWindowStyleSheet());
  Settle();
  const QImage image = testing::Grab(view_);
  if (qEnvironmentVariableIsSet("QUORB_SAVE_PICTURES")) image.save("/tmp/x/runpanel.png");
  // From the top down come the grip, the header and the list; the sample points below are worked
  // out from these two edges.
  const int headerTop = RunPanelView::kGripHeight;
  const int listTop = headerTop + RunPanelView::kHeaderHeight;

  // Header: its fill between the top and bottom border lines, and the border lines themselves.
  const QRect headerFill(400, headerTop + 2, 100, RunPanelView::kHeaderHeight - 4);
  EXPECT_EQ(CountExactly(image, 0xFF0B0E15, headerFill), headerFill.width() * headerFill.height());
  EXPECT_EQ(image.pixel(450, headerTop), kQuorbBorderColor);
  EXPECT_EQ(image.pixel(450, listTop - 1), kQuorbBorderColor);
  // The list's background shows beside the rows' text.
  EXPECT_EQ(image.pixel(view_.width() - 20, listTop + 5), 0xFF090C12);

  // Glyph column: each row's glyph in its level's colour.
  QListView& list = view_.RowsList();
  // Row rectangles are relative to the list, while the picture is of the whole view, so they are
  // shifted by the list's position.
  const QPoint origin = list.mapTo(&view_, QPoint(0, 0));
  for (int row = 0; row < 6; ++row) {
    const QRect rect = list.visualRect(panel_.Rows().index(row)).translated(origin);
    const QRect glyph(rect.left() + RunLogRowDelegate::kTimeWidth, rect.top(), RunLogRowDelegate::kGlyphWidth,
                      rect.height());
    // The colours stand in the same order as the levels above, so the row number modulo 3 picks
    // the matching one: row 4 is a warning and takes the second.
    const QRgb colours[] = {0xFFE53935, 0xFFFFB300, 0xFF7F8AA3};
    EXPECT_TRUE(testing::InkIs(image, glyph, 0xFF090C12, colours[row % 3])) << "row " << row;
    // The time in the muted text colour.
    const QRect time(rect.left(), rect.top(), RunLogRowDelegate::kTimeWidth, rect.height());
    EXPECT_TRUE(testing::InkIs(image, time, 0xFF090C12, kQuorbMutedTextColor)) << "row " << row;
  }
}

}  // namespace
}  // namespace quorb::views
