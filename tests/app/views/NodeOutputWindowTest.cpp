// NodeOutputWindow: size and title, the empty and dropped notices, wrapping in place, copying, line colours,
// and reopening over what the store still holds.
#include "app/views/NodeOutputWindow.h"

#include "app/views/RunPanelViewFonts.h"
#include "app/views/StyleSheet.h"
#include "core/abstractions/INodeOutput.h"
#include "editor/RunActivityStore.h"
#include "Pixels.h"
#include "RunViewsPixels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace quorb::views {
namespace {

using editor::NodeOutputViewModel;
using editor::NodeViewModel;
using editor::OutputLine;
using editor::OutputLineKind;
using editor::OutputSnapshot;
using editor::Sequenced;

// Runs the pending events three times, so that work queued while earlier events were handled, such
// as a new layout, is done before a test reads sizes or scroll positions.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::vector<Sequenced<OutputLine>> Lines(std::int64_t firstSeq, int count, OutputLineKind kind = OutputLineKind::StdOut,
                                         const QString& text = "line") {
  std::vector<Sequenced<OutputLine>> lines;
  // The second arg call also searches what the first one put in, so `text` must not contain a
  // marker such as %1.
  for (int i = 0; i < count; ++i) lines.push_back({firstSeq + i, OutputLine{kind, QStringLiteral("%1 %2").arg(text).arg(firstSeq + i)}});
  return lines;
}

// The window gets a plain pointer to output_, so the members are declared in the order node, view
// model, window and are destroyed the other way round. Open replaces output_ before window_; a
// test that opens twice therefore resets window_ first.
class NodeOutputWindowTest : public ::testing::Test {
protected:
  // The dropped notice is expected with a comma between thousands, "1,200", so the number format
  // must not depend on the machine. TearDown puts the system's locale back for the tests that run
  // after this one in the same process.
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  // The view model takes the snapshot first and the window takes the view model before it is
  // shown, so the first layout already has the lines. Settling at the end makes geometry and
  // scroll bars ready to read.
  void Open(const OutputSnapshot& snapshot = OutputSnapshot::Empty()) {
    output_ = std::make_unique<NodeOutputViewModel>(node_, snapshot);
    window_ = std::make_unique<NodeOutputWindow>();
    window_->SetDataContext(output_.get());
    window_->show();
    Settle();
  }

  // Shared with the view model, so a test changes the title or the status here and then checks
  // that the open window follows.
  std::shared_ptr<NodeViewModel> node_ = std::make_shared<NodeViewModel>("n1", "Fetch", 0, 0);
  std::unique_ptr<NodeOutputViewModel> output_;
  std::unique_ptr<NodeOutputWindow> window_;
};

// PlaceOver is static and works from rectangles alone, so no window is opened here; the list
// argument stands for the positions of the windows already open.
TEST(NodeOutputWindowPlace, CentredOverTheOwnerThenSteppedAsideForEachWindowAlreadyThere) {
  const QRect screen(0, 0, 1600, 1000);
  const QSize size(NodeOutputWindow::kWidth, NodeOutputWindow::kHeight);
  const QRect owner(200, 100, 1200, 800);
  const QPoint first = NodeOutputWindow::PlaceOver(owner, size, {}, screen);
  // Both sides go through QRect::center, which rounds to whole pixels. The owner spans 200 to 1399
  // and 100 to 899, so its centre is (799, 499); a 780 × 480 window then has its corner at (410,
  // 260).
  EXPECT_EQ(QRect(first, size).center(), owner.center());
  // Each further window steps 24 right and down from the ones already open; a closed one frees its place.
  const QPoint second = NodeOutputWindow::PlaceOver(owner, size, {first}, screen);
  EXPECT_EQ(second, first + QPoint(24, 24));
  // The taken places are passed in reverse here: the result must depend on which places are
  // occupied, not on the order in which the windows were opened.
  const QPoint third = NodeOutputWindow::PlaceOver(owner, size, {second, first}, screen);
  EXPECT_EQ(third, first + QPoint(48, 48));
  // Only the second place is taken, so the centred one is free and is used again.
  EXPECT_EQ(NodeOutputWindow::PlaceOver(owner, size, {second}, screen), first);
  // A desktop that nudged a window a little still counts it at its place.
  EXPECT_EQ(NodeOutputWindow::PlaceOver(owner, size, {first + QPoint(2, -3)}, screen), second);

  // Near the screen's edge the window stays on the screen, and the steps wrap back rather than pile up.
  const QRect corner(900, 600, 900, 600);
  std::vector<QPoint> taken;
  for (int i = 0; i < 6; ++i) {
    const QPoint p = NodeOutputWindow::PlaceOver(corner, size, taken, screen);
    SCOPED_TRACE(i);
    EXPECT_TRUE(screen.contains(QRect(p, size)));
    // Compared with every earlier place, not just the last one, because a step that wraps back
    // could land on any of them.
    for (const QPoint& t : taken) EXPECT_NE(p, t);
    taken.push_back(p);
  }
}

TEST_F(NodeOutputWindowTest, SizeTitleAndParts) {
  Open();
  EXPECT_EQ(window_->size(), QSize(780, 480));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral(u"Output \u2014 Fetch"));
  // The title changes on the node, not on the window: the change has to travel through the view
  // model to the title bar of a window that is already open.
  node_->SetTitle("Fetch page");
  EXPECT_EQ(window_->windowTitle(), QStringLiteral(u"Output \u2014 Fetch page"));
  EXPECT_EQ(window_->FollowBox().text(), "Follow");
  EXPECT_EQ(window_->WrapBox().text(), "Wrap");
  EXPECT_EQ(window_->CopyAllButton().text(), "Copy all");
  EXPECT_EQ(window_->HeaderText().text(), "Not run");
  EXPECT_EQ(window_->LinesList().objectName(), "LinesList");
  EXPECT_TRUE(window_->FollowBox().isChecked());
  EXPECT_FALSE(window_->WrapBox().isChecked());
  // The lines' font is fixed-pitch whichever of its families is installed.
  EXPECT_TRUE(QFontInfo(RunTextFont(OutputLineDelegate::kFontPixelSize)).fixedPitch());
  // The first family is the one asked for, whether or not it is installed, so this check gives the
  // same result on every machine; the check before it looks at the font really found.
  EXPECT_EQ(RunTextFont(12).families().first(), "Cascadia Mono");
}

// The node moves through its states while there are no lines yet, and each state gives the notice
// another text. After that it is the lines, not the status, that decide between notice and list.
TEST_F(NodeOutputWindowTest, TheEmptyNoticeSaysWhyAndTheFirstLineReplacesIt) {
  Open();
  EXPECT_TRUE(window_->EmptyNotice().isVisible());
  EXPECT_FALSE(window_->LinesList().isVisible());
  EXPECT_EQ(window_->EmptyNotice().text(), "No output yet");

  node_->SetStatus(editor::NodeExecutionState::Running);
  EXPECT_EQ(window_->EmptyNotice().text(), QStringLiteral(u"Waiting for output\u2026"));
  // The run has just begun, so its time still reads 0 seconds.
  EXPECT_EQ(window_->HeaderText().text(), QStringLiteral(u"\u25CF Running 0s"));
  node_->SetStatus(editor::NodeExecutionState::Success);
  EXPECT_EQ(window_->EmptyNotice().text(), "No output captured");

  output_->Append(Lines(1, 1), 0, 1);
  Settle();
  EXPECT_FALSE(window_->EmptyNotice().isVisible());
  EXPECT_TRUE(window_->LinesList().isVisible());
  output_->Reset();
  // Checked without settling: the switch back to the notice happens within Reset itself.
  EXPECT_TRUE(window_->EmptyNotice().isVisible());
  EXPECT_FALSE(window_->LinesList().isVisible());
}

TEST_F(NodeOutputWindowTest, TheDroppedNoticeShowsAboveTheLines) {
  Open(OutputSnapshot{Lines(1201, 5000), 1200, 1201});
  EXPECT_TRUE(window_->DroppedNotice().isVisible());
  EXPECT_EQ(window_->DroppedNotice().text(), "[1,200 earlier lines dropped]");
  EXPECT_LT(window_->DroppedNotice().geometry().bottom(), window_->LinesList().geometry().top());
  EXPECT_EQ(window_->LinesList().model()->rowCount(), 5000);
  // A reset starts a new session, so the count of dropped lines goes with the lines.
  output_->Reset();
  EXPECT_FALSE(window_->DroppedNotice().isVisible());
}

TEST_F(NodeOutputWindowTest, WrapRelaysTheSameLinesWithoutReloadingThem) {
  // 80 times five characters make a 400-character line, far too wide for the 780-pixel window, and
  // its blanks let it wrap between words.
  const QString longText = QString("word ").repeated(80);
  Open(OutputSnapshot{{{1, OutputLine{OutputLineKind::StdOut, longText}}, {2, OutputLine{OutputLineKind::StdOut, "short"}}},
                      0, 1});
  QListView& list = window_->LinesList();
  // The spies are set up after Open, so the first filling of the list is not counted; any row
  // inserted or model reset from here on would mean that wrapping had loaded the lines again.
  QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);
  const int oneLine = list.visualRect(list.model()->index(0, 0)).height();
  // Unwrapped, the long line is wider than the list and scrolls sideways.
  EXPECT_GT(list.horizontalScrollBar()->maximum(), 0);

  // Here the box drives the view model; further down SetWrap drives the box, so both directions of
  // the binding are covered.
  window_->WrapBox().setChecked(true);
  Settle();
  EXPECT_TRUE(output_->Wrap());
  EXPECT_TRUE(StyleClasses(list).contains("wrap"));
  EXPECT_GT(list.visualRect(list.model()->index(0, 0)).height(), 2 * oneLine);
  // Each row is measured by itself: the short line stays one line high although its neighbour has
  // grown.
  EXPECT_EQ(list.visualRect(list.model()->index(1, 0)).height(), oneLine);
  EXPECT_LE(list.visualRect(list.model()->index(0, 0)).width(), list.viewport()->width());
  // Growing the window wraps the long line again, into fewer text lines.
  const int narrowHeight = list.visualRect(list.model()->index(0, 0)).height();
  window_->resize(1400, 480);
  Settle();
  EXPECT_LT(list.visualRect(list.model()->index(0, 0)).height(), narrowHeight);
  window_->resize(780, 480);
  Settle();

  output_->SetWrap(false);
  Settle();
  EXPECT_FALSE(window_->WrapBox().isChecked());
  EXPECT_FALSE(StyleClasses(list).contains("wrap"));
  EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).height(), oneLine);
  // The counts cover two changes of wrapping and two resizes. They are read before the reset
  // below, which changes the rows for a good reason.
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(reset.count(), 0);

  // A new session numbers its lines from 1 again: a short first line is one line high, whatever the long
  // line of the same number measured.
  output_->SetWrap(true);
  output_->Reset();
  output_->Append({{1, OutputLine{OutputLineKind::StdOut, "short again"}}}, 0, 1);
  Settle();
  EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).height(), oneLine);
}

TEST_F(NodeOutputWindowTest, CopyAllAndCopyOfSelectedLines) {
  Open(OutputSnapshot{Lines(1, 3), 0, 1});
  QClipboard& clipboard = *QGuiApplication::clipboard();
  window_->CopyAllButton().click();
  EXPECT_EQ(clipboard.text(), "line 1\nline 2\nline 3");

  QListView& list = window_->LinesList();
  // The last row is selected before the first, yet the copy is expected in the order of the rows.
  list.selectionModel()->select(list.model()->index(2, 0), QItemSelectionModel::Select);
  list.selectionModel()->select(list.model()->index(0, 0), QItemSelectionModel::Select);
  list.setFocus();
  // The key is sent straight to the list and handled before sendEvent returns, so the clipboard
  // can be read on the next line.
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&list, &copy);
  EXPECT_EQ(clipboard.text(), "line 1\nline 3");

  // A double click opens the line as read-only text for copying part of it.
  window_->OpenLineText(1);
  auto* text = list.viewport()->findChild<QLineEdit*>("LineText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "line 2");
  EXPECT_TRUE(text->isReadOnly());
}

TEST_F(NodeOutputWindowTest, FollowingScrollsToTheNewestLine) {
  Open(OutputSnapshot{Lines(1, 200), 0, 1});
  QScrollBar& bar = *window_->LinesList().verticalScrollBar();
  EXPECT_EQ(bar.value(), bar.maximum());
  // Moving the bar away from the end counts as the reader scrolling back: it turns Follow off in
  // the view model and unticks the box.
  bar.setValue(0);
  EXPECT_FALSE(output_->Follow());
  EXPECT_FALSE(window_->FollowBox().isChecked());
  output_->Append(Lines(201, 10), 0, 1);
  Settle();
  // With Follow off, ten more lines must not move what the reader is looking at.
  EXPECT_EQ(bar.value(), 0);
  window_->FollowBox().setChecked(true);
  output_->Append(Lines(211, 10), 0, 1);
  Settle();
  // The maximum has grown with the lines added, so it is read again after settling rather than
  // remembered.
  EXPECT_EQ(bar.value(), bar.maximum());
}

// Two holders of lines are kept apart here: the store, which outlives the windows, and each
// window's view model, which starts from a snapshot of the store.
TEST_F(NodeOutputWindowTest, ClosingDetachesAndReopeningShowsWhatTheStoreHolds) {
  editor::RunActivityStore store;
  for (int i = 0; i < 3; ++i) store.IntakeExecution(NodeOutputReceived{"n1", 1, OutputStream::StdOut, "out " + std::to_string(i)});
  Open(store.SnapshotOutput("n1"));
  QSignalSpy closed(window_.get(), &NodeOutputWindow::WindowClosed);
  window_->close();
  EXPECT_EQ(closed.count(), 1);
  // Detached: lines arriving after the close no longer move the window's list.
  output_->SetFollow(false);
  output_->Append(Lines(4, 50), 0, 1);
  Settle();
  EXPECT_FALSE(output_->Follow());

  store.IntakeExecution(NodeOutputReceived{"n1", 1, OutputStream::StdErr, "late"});
  // The old window goes before Open replaces the view model it was given.
  window_.reset();
  Open(store.SnapshotOutput("n1"));
  QAbstractItemModel& model = *window_->LinesList().model();
  // Three lines from before the close and the late one. The 50 lines appended to the old view
  // model never went into the store, so they do not come back.
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_EQ(output_->Lines()[0].Text, "out 0");
  EXPECT_EQ(output_->Lines()[3].Text, "late");
  EXPECT_TRUE(window_->LinesList().isVisible());
}

// Standard output, standard error and a separator, drawn offscreen.
TEST_F(NodeOutputWindowTest, PictureOfLineColoursByKind) {
  Open(OutputSnapshot{{{1, OutputLine{OutputLineKind::StdOut, "standard output line"}},
                       {2, OutputLine{OutputLineKind::StdErr, "standard error line"}},
                       {3, OutputLine{OutputLineKind::Separator, QStringLiteral(u"\u2500\u2500 activation 2 \u00B7 09:05:07 \u2500\u2500")}}},
                      0, 1});
  // A selected row would be painted in the selection's colours instead of those of its kind.
  window_->LinesList().clearSelection();
  const QImage image = testing::Grab(*window_);
  if (qEnvironmentVariableIsSet("QUORB_SAVE_PICTURES")) image.save("/tmp/x/output.png");
  QListView& list = window_->LinesList();
  // Row rectangles are relative to the viewport but the picture is of the whole window, so each
  // one is moved by the viewport's offset.
  const QPoint origin = list.viewport()->mapTo(window_.get(), QPoint(0, 0));
  // Text colours in row order: standard output, standard error, separator. All three are expected
  // on the same background, 0xFF090C12.
  const QRgb colours[] = {0xFFC9CFDD, 0xFFFFB74D, 0xFF5C6578};
  for (int row = 0; row < 3; ++row) {
    const QRect rect = list.visualRect(list.model()->index(row, 0)).translated(origin);
    EXPECT_TRUE(testing::InkIs(image, rect, 0xFF090C12, colours[row])) << "row " << row;
  }
  // Window and header backgrounds, and the list's beside and below the lines.
  EXPECT_EQ(image.pixel(window_->Header().geometry().center().x(), window_->Header().geometry().top() + 1), 0xFF10141D);
  EXPECT_EQ(image.pixel(window_->width() - 30, window_->height() - 10), 0xFF090C12);
}

}  // namespace
}  // namespace quorb::views
