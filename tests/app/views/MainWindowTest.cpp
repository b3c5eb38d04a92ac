// The main window over a real shell and real editors: frame, menus, key bindings, code mode, paused buttons,
// panels, and the node cards and connections drawn on the canvas, checked in offscreen pictures.
#include "app/views/MainWindow.h"
#include "MainWindowFixture.h"

#include "app/shell/CompositionRoot.h"
#include "app/shell/IUpdateChecker.h"
#include "app/shell/FlowDocumentEditor.h"
#include "app/shell/ProjectExplorerViewModel.h"
#include "app/shell/UpdateService.h"
#include "app/views/AppPalette.h"
#include "app/views/ContextMenus.h"
#include "app/views/ElidedLabel.h"
#include "app/views/FlowCodeView.h"
#include "app/views/InspectorView.h"
#include "app/views/NodeCanvas.h"
#include "app/views/PaletteView.h"
#include "app/views/StyleSheet.h"
#include "editor-control/Connector.h"
#include "editor-control/GraphDrawList.h"
#include "editor-control/ItemContainer.h"
#include "Pixels.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTreeWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <optional>
#include <semaphore>

namespace quorb::views {
namespace {

// Every zoomed-out frame in these tests checks that no connection left a kept line or pen stale.
const bool kVerifyKeptLines = (canvas::GraphDrawList::VerifyKeptLines = true);

using editor::NodeExecutionState;
using editor::PortDirection;

using testing::WaitFor;

// Drives the fixture's window from both ends: through the shell, editor and node models, and
// through widgets, keys and the canvas. What reaches the other end is then read from properties or
// from grabbed pictures. Changes that arrive by way of the event loop are awaited with WaitFor,
// and events are processed before a picture is taken so that layout and painting have caught up.
// The tests outside this fixture need no shell.
class MainWindowTest : public testing::MainWindowFixture {
protected:
  // Finds an item by object name at any depth below the menu bar, since the visible text also
  // carries a mnemonic and a shortcut. An unknown name gives null, which callers here dereference,
  // so the name must exist.
  QAction* Action(const char* name) const { return window->Menus().findChild<QAction*>(QString::fromLatin1(name)); }
};

TEST_F(MainWindowTest, FrameTitleCaptionButtonsAndStartState) {
  EXPECT_EQ(window->size(), QSize(1200, 800));
  EXPECT_EQ(window->minimumSize(), QSize(900, 600));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->windowTitle(), shell->Title());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled — Quorb"));
  EXPECT_EQ(window->TitleBar().objectName(), QStringLiteral("CustomTitleBar"));
  EXPECT_EQ(window->TitleBar().height(), 32);
  // The order is the index CaptionButton takes: 0 minimizes, 1 maximizes or restores, 2 closes.
  // The check of the "close" class after the loop relies on it.
  const char* names[] = {"Minimize", "Maximize or restore", "Close"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(window->CaptionButton(i).accessibleName(), QString::fromLatin1(names[i]));
    EXPECT_EQ(window->CaptionButton(i).size(), QSize(46, 32));
    EXPECT_EQ(window->CaptionButton(i).focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(StyleClasses(window->CaptionButton(i)).contains("title-button"));
  }
  EXPECT_TRUE(StyleClasses(window->CaptionButton(2)).contains("close"));
  EXPECT_EQ(window->Tabs().count(), 1);
  EXPECT_EQ(window->Tabs().tabText(0), QStringLiteral("Untitled"));
  EXPECT_EQ(window->NewFlowButton().toolTip(), QStringLiteral("New flow (Ctrl+N)"));
  EXPECT_EQ(window->StatusReady().text(), QStringLiteral("Ready"));
  EXPECT_EQ(window->StatusZoom().text(), MainWindow::ZoomText(1.0));
  // Pins the number and leaves the characters after it open, so the other zoom checks compare
  // against ZoomText and not against a literal.
  EXPECT_EQ(MainWindow::ZoomText(1.0).left(3), QStringLiteral("100"));
  EXPECT_EQ(window->Canvas().objectName(), QStringLiteral("NodeCanvas"));
  EXPECT_EQ(window->SidePanel().objectName(), QStringLiteral("PalettePanel"));
  EXPECT_EQ(window->InspectorPanel().objectName(), QStringLiteral("InspectorPanel"));
  EXPECT_EQ(window->SidePanel().width(), 220);
  EXPECT_EQ(window->InspectorPanel().width(), 280);
  EXPECT_EQ(window->SideTabs().tabText(0), QStringLiteral("EXPLORER"));
  EXPECT_EQ(window->SideTabs().tabText(1), QStringLiteral("LIBRARY"));
  // isVisible is true only when the ancestors are shown too, so this also proves that the EXPLORER
  // tab is the one in front at the start.
  EXPECT_TRUE(window->ExplorerHint().isVisible());
  // It names the menu the window has: the item is File → "Open Project…".
  EXPECT_EQ(window->ExplorerHint().text(), QStringLiteral("Open a project from File → Open Project…"));
  // A prefix is compared because the item's text goes on with a tab and its shortcut.
  EXPECT_TRUE(Action("OpenProject")->text().startsWith(QStringLiteral("Open Pro&ject…")));
  EXPECT_TRUE(window->FileMenu().actions().contains(Action("OpenProject")));
  EXPECT_FALSE(window->ProjectTree().isVisible());
  EXPECT_TRUE(window->InspectorPanel().FlowSection().isVisible());
  EXPECT_FALSE(window->InspectorPanel().NodeSection().isVisible());
  // The run panel starts closed: only its header shows.
  EXPECT_FALSE(window->RunPanel().RowsList().isVisible());
}

TEST_F(MainWindowTest, MenusHoldTheirItemsWithShortcutTextsOnly) {
  struct Menu {
    QString title;
    QStringList items;  // "-" for a separator
  };
  // "&" marks the mnemonic letter. What follows "\t" is drawn in the menu's shortcut column and
  // binds no key by itself.
  const Menu menus[] = {
      {"&File", {"&New Flow\tCtrl+N", "&Open Flow…\tCtrl+O", "-", "New &Project…\tCtrl+Shift+N",
                 "Open Pro&ject…\tCtrl+Shift+O", "-", "&Save\tCtrl+S", "Save &As…\tCtrl+Shift+S"}},
      {"&Edit", {"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V", "-",
                 "&Delete\tDelete", "Select &All\tCtrl+A"}},
      {"&Settings", {"&Secrets…"}},
      {"&Flow", {"&Variables…"}},
      {"&Help", {"Restart to Update"}},
  };
  const QList<QAction*> top = window->Menus().actions();
  // Fatal, because the loop below indexes both `top` and `menus` up to 4.
  ASSERT_EQ(top.size(), 5);
  for (int m = 0; m < 5; ++m) {
    SCOPED_TRACE(menus[m].title.toStdString());
    EXPECT_EQ(top[m]->text(), menus[m].title);
    QStringList items;
    for (QAction* action : top[m]->menu()->actions()) {
      items << (action->isSeparator() ? QStringLiteral("-") : action->text());
      // The keys belong to the window's own QShortcuts. If an action held Ctrl+N as well, Qt would
      // find the sequence ambiguous and activate neither.
      EXPECT_TRUE(action->shortcut().isEmpty());
    }
    EXPECT_EQ(items, menus[m].items);
  }
  // Restart to Update shows only once an update is ready.
  EXPECT_FALSE(window->RestartToUpdateAction().isVisible());
}

TEST_F(MainWindowTest, TheWindowAndItsTitleBarShowTheApplicationIcon) {
  ASSERT_FALSE(window->windowIcon().isNull());
  const QImage large = window->windowIcon().pixmap(64, 64).toImage();
  // The point lies half way across and about 0.16 of the way down (10 of 64). The small icon below
  // is sampled at the matching place, 10 of 20 across and 3 of 20 down.
  EXPECT_EQ(testing::At(large, 32, 10), 0xFF4263FFu) << "the accent colour above the graph";
  const auto* titleIcon = window->findChild<QLabel*>(QStringLiteral("TitleBarAppIcon"));
  ASSERT_NE(titleIcon, nullptr);
  const QImage small = titleIcon->pixmap().toImage();
  // Checked before sampling, so that pixel (10, 3) means the same place in the icon.
  ASSERT_EQ(small.size(), QSize(20, 20));
  EXPECT_EQ(testing::At(small, 10, 3), 0xFF4263FFu);
}

// An installed copy with one release on the feed, which the check finds once the test lets it.
class ReleaseOnTheFeed final : public IUpdateChecker {
public:
  bool IsInstalled() const override { return true; }
  // Blocks the calling thread until Find releases it, so it must run off the UI thread, where Find
  // is called. The stop token is not looked at: a request to stop does not end the wait.
  bool CheckForUpdatesAsync(std::stop_token) override {
    found_.acquire();
    return true;
  }
  // Returning at once counts as a finished download, so the update is ready as soon as the check
  // has found it.
  void DownloadUpdatesAsync(std::stop_token) override {}
  // Counts the request in place of restarting, which would end the test process.
  void ApplyUpdatesAndRestart() override { ++applied; }

  // Lets the check find the release. UI thread only.
  void Find() {
    // exchange returns the old value, so the first call releases and later ones return early. The
    // test calls Find in its body and again on cleanup, and releasing a binary semaphore that
    // already stands at 1 would break its precondition.
    if (std::exchange(findable_, true)) return;
    found_.release();
  }

  int applied = 0;

private:
  // Starts at 0, so the check waits until a release has been signalled.
  std::binary_semaphore found_{0};
  // A plain bool is enough because the checking thread touches the semaphore and not this flag.
  bool findable_ = false;
};

TEST_F(MainWindowTest, RestartToUpdateShowsOnlyWhileAnUpdateIsReady) {
  auto feed = std::make_shared<ReleaseOnTheFeed>();
  ShellServices services;
  const EditorFactory editors = root.Editors();
  // The factory is captured by value because the shell keeps this function and calls it whenever
  // it needs an editor.
  services.Editors = [editors](std::shared_ptr<GraphModel> graph) -> std::shared_ptr<IFlowDocumentEditor> {
    // The graph is passed on as a copy of the pointer here and moved in the next statement.
    // Joining the two into one call could move it away before the factory has read it.
    auto owned = editors(graph);
    return std::make_shared<FlowDocumentEditor>(std::move(graph), std::move(owned));
  };
  services.Registry = root.Registry();
  services.Files = root.FlowFiles();
  services.Codec = root.SourceCodec();
  services.Clock = root.Clock();
  // Answers at once that closing is allowed, so the restart further down goes through without a
  // question to the user.
  services.Updates = std::make_shared<UpdateService>(feed, [](UpdateService::Answer mayClose) { mayClose(true); });
  auto updating = std::make_shared<ShellViewModel>(std::move(services), *root.UiDispatcher(), root.Pool());
  // Cleanup sits in a destructor so that it also runs when a fatal assertion leaves the test
  // early. `unbind` is declared after the feed and the shell it refers to, and is therefore
  // destroyed before them.
  struct Unbind {
    MainWindow& window;
    ShellViewModel& fixtureShell;
    ShellViewModel& updating;
    ReleaseOnTheFeed& feed;
    ~Unbind() {
      // Comes first: a check still blocked in the feed would hold its thread while the shell is
      // being disposed.
      feed.Find();  // never leave the check waiting
      // The window goes back to the fixture's shell before the other one is disposed, so it is not
      // left showing a disposed shell, and TearDown finds it as SetUp left it.
      window.SetDataContext(&fixtureShell);
      updating.Dispose();
    }
  } unbind{*window, *shell, *updating, *feed};

  window->SetDataContext(updating.get());
  // The check is blocked in the feed at this point, so the hidden item is a steady state and not a
  // matter of timing.
  EXPECT_FALSE(window->RestartToUpdateAction().isVisible()) << "while the feed is still being read";
  feed->Find();
  // The result comes from another thread and reaches the shell through the event loop, which
  // WaitFor keeps running.
  ASSERT_TRUE(WaitFor([&] { return updating->UpdateAvailable(); }));
  EXPECT_TRUE(window->RestartToUpdateAction().isVisible());
  EXPECT_TRUE(window->RestartToUpdateAction().isEnabled());

  // A shell without an update hides the item, and binding the other back shows it again.
  window->SetDataContext(shell.get());
  EXPECT_FALSE(window->RestartToUpdateAction().isVisible());
  // The update was found before this binding, so the window must read the shell's present state
  // and not just listen for a change.
  window->SetDataContext(updating.get());
  EXPECT_TRUE(window->RestartToUpdateAction().isVisible());

  window->RestartToUpdateAction().trigger();
  // Read without a wait: permission was given synchronously, so the request reaches the feed
  // before trigger returns.
  EXPECT_EQ(feed->applied, 1);
}

TEST_F(MainWindowTest, WindowKeyBindingsActOnTheShell) {
  QStringList gestures;
  for (QShortcut* shortcut : window->KeyBindings()) gestures << shortcut->key().toString();
  // The order is compared too, so a binding added or moved in the window needs the same change
  // here.
  EXPECT_EQ(gestures, (QStringList{"Ctrl+N", "Ctrl+Shift+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+Shift+O", "Ctrl+W"}));

  window->activateWindow();
  // Window shortcuts fire only in the active window, so the key presses have to wait for
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
  // The key path is awaited, while the direct NewDocument call further down is checked at once.
  ASSERT_TRUE(WaitFor([&] { return shell->Documents().Count() == 2; }));
  EXPECT_EQ(window->Tabs().count(), 2);
  EXPECT_EQ(window->Tabs().currentIndex(), 1);
  const auto second = shell->ActiveDocument();
  // Ctrl+W hands the active (clean) document to the close command.
  QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return shell->Documents().Count() == 1; }));
  EXPECT_NE(shell->ActiveDocument(), second);
  EXPECT_EQ(window->Tabs().count(), 1);

  // Switching tabs in the strip switches the shell's document and the editor area with it.
  shell->NewDocument();
  ASSERT_EQ(window->Tabs().count(), 2);
  // Taken while the new second tab is active, to prove that going back to tab 0 brings another
  // editor.
  editor::GraphEditorViewModel* before = window->Editor();
  window->Tabs().setCurrentIndex(0);
  EXPECT_EQ(shell->ActiveDocument(), shell->Documents().At(0));
  EXPECT_NE(window->Editor(), before);
  EXPECT_EQ(window->Canvas().Editor(), window->Editor());
}

TEST_F(MainWindowTest, CodeModeSwapsCanvasAndSourceAndDisablesEditing) {
  // Code mode comes first because the window starts on the canvas; the second round then proves
  // that switching back restores what the first one hid.
  for (const bool code : {true, false}) {
    SCOPED_TRACE(code ? "code mode" : "canvas mode");
    code ? shell->ShowCodeCommand().Execute() : shell->ShowCanvasCommand().Execute();
    // The switch may finish after Execute returns. Once the document reports its mode, the widgets
    // are expected to match without further waiting.
    ASSERT_TRUE(WaitFor([&] { return shell->ActiveDocument()->IsCodeMode() == code; }));
    EXPECT_EQ(window->Canvas().isVisible(), !code);
    EXPECT_EQ(window->SidePanel().isVisible(), !code);
    EXPECT_EQ(window->InspectorPanel().isVisible(), !code);
    EXPECT_EQ(window->SourceView().isVisible(), code);
    EXPECT_EQ(window->RunGroup().isVisible(), !code);
    EXPECT_EQ(window->RevertButton().isVisible(), code);
    EXPECT_EQ(StyleClasses(window->CanvasModeButton()).contains("active"), !code);
    EXPECT_EQ(StyleClasses(window->CodeModeButton()).contains("active"), code);
    EXPECT_EQ(window->EditMenu().isEnabled(), !code);
  }
  // The source view spans the three columns.
  shell->ShowCodeCommand().Execute();
  ASSERT_TRUE(WaitFor([&] { return window->SourceView().isVisible(); }));
  // Equal widths also mean that both side panels have given up their space and are not merely
  // blank.
  EXPECT_EQ(window->SourceView().width(), window->width());
}

TEST_F(MainWindowTest, ToolbarTextsTipsAndPausedButtons) {
  // The glyph and the two spaces belong to the button's text, and ToolbarButton looks buttons up
  // by that whole text.
  const char* always[] = {"▷  Run", "Cancel", "▤  Log", "▱  Delete Selected"};
  for (const char* text : always) EXPECT_TRUE(window->ToolbarButton(QString::fromUtf8(text)).isVisible()) << text;
  EXPECT_EQ(window->ToolbarButton(QStringLiteral("▤  Log")).toolTip(), QStringLiteral("Show or hide the run log"));
  EXPECT_EQ(window->ToolbarButton(QStringLiteral("▱  Delete Selected")).toolTip(),
            QStringLiteral("Delete selected nodes (Delete)"));
  EXPECT_EQ(window->CodeModeButton().toolTip(), QStringLiteral("View and edit this flow's source"));
  EXPECT_EQ(window->RevertButton().toolTip(), QStringLiteral("Discard the source edits and re-show the live graph"));
  // Not paused: the buttons and the divider before them are hidden, not merely disabled.
  EXPECT_FALSE(window->PausedDivider().isVisible());
  for (const char* text : {"▶  Continue", "⤼  Step", "■  Abort"}) {
    EXPECT_FALSE(window->ToolbarButton(QString::fromUtf8(text)).isVisible()) << text;
  }
  // The log button toggles the shell's run panel.
  window->ToolbarButton(QStringLiteral("▤  Log")).click();
  EXPECT_TRUE(shell->IsRunPanelOpen());
  // The shell's flag changes with the click, but the panel's rows may become visible later, so
  // just the second is awaited.
  EXPECT_TRUE(WaitFor([&] { return window->RunPanel().RowsList().isVisible(); }));
  // Its grip keeps the height between 80 and 600.
  window->RunPanel().OnResizeDelta(-2000);
  EXPECT_EQ(shell->RunPanelHeight(), 600);
  window->RunPanel().OnResizeDelta(2000);
  EXPECT_EQ(shell->RunPanelHeight(), 80);
}

TEST_F(MainWindowTest, CodeModeKeepsTheSwitchCompactAtTheRightAndRevertAtItsOwnSize) {
  QWidget* modeGroup = window->Toolbar().findChild<QWidget*>(QStringLiteral("ModeGroup"));
  QWidget* modeSwitch = window->Toolbar().findChild<QWidget*>(QStringLiteral("ModeSwitch"));
  // Fatal, because both pointers are dereferenced below and a renamed object would give null.
  ASSERT_TRUE(modeGroup && modeSwitch);
  shell->ShowCodeCommand().Execute();
  ASSERT_TRUE(WaitFor([&] { return window->RevertButton().isVisible(); }));
  QApplication::processEvents();
  // The widgets have different parents, so their positions are comparable only after mapping them
  // into the toolbar.
  const auto inToolbar = [&](QWidget& widget) {
    return QRect(widget.mapTo(&window->Toolbar(), QPoint(0, 0)), widget.size());
  };
  // The switch is as wide as its two buttons ask and ends at the toolbar's right margin; Revert, beside it
  // on the left, is as wide as its text asks.
  EXPECT_TRUE(WaitFor([&] { return modeSwitch->width() == modeSwitch->sizeHint().width(); }))
      << modeSwitch->width() << " wide, asks for " << modeSwitch->sizeHint().width();
  // QRect::right() is the last column inside the rectangle, one less than its edge. In a toolbar
  // 1200 wide it must be 1189: 1189 + 1 + 10 = 1200.
  EXPECT_EQ(inToolbar(*modeGroup).right() + 1 + 10, window->Toolbar().width()) << "the toolbar's margin of 10";
  EXPECT_EQ(inToolbar(*modeSwitch).right(), inToolbar(*modeGroup).right());
  EXPECT_EQ(window->RevertButton().width(), window->RevertButton().sizeHint().width());
  EXPECT_LT(inToolbar(window->RevertButton()).right(), inToolbar(window->CanvasModeButton()).left());
  // Being left of the switch would also hold for a button at the toolbar's far left; the right
  // half rules that out.
  EXPECT_GT(inToolbar(window->RevertButton()).left(), window->Toolbar().width() / 2);
}

TEST_F(MainWindowTest, AFailedRunsStatusIsOneElidedLineInToolbarAndStatusBar) {
  const QString first = QStringLiteral("Failed at check: command exited with code 2");
  const QString status = first + QStringLiteral("\n--- stderr (tail) ---\nno such file: input.txt\nsecond line");
  // Remembered before any status is set, to show later that a long one does not push the window
  // wider.
  const int windowWidth = window->width();
  Editor().SetRunStatus(status);
  QApplication::processEvents();
  for (ElidedLabel* label : {&window->ToolbarStatus(), &window->StatusRun()}) {
    SCOPED_TRACE(label == &window->StatusRun() ? "status bar" : "toolbar");
    // The label keeps the whole text, line breaks included, while text() holds what is drawn.
    EXPECT_EQ(label->FullText(), status);
    EXPECT_EQ(label->toolTip(), status);
    EXPECT_FALSE(label->text().contains(QLatin1Char('\n')));
    QString shown = label->text();
    // Whether the first line fits depends on the font and the room. With the ellipsis taken off,
    // the rest must be a beginning of that line in either case.
    if (shown.endsWith(QChar(0x2026))) shown.chop(1);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(first.startsWith(shown)) << label->text().toStdString();
  }
  EXPECT_EQ(window->Toolbar().height(), 42);
  EXPECT_EQ(window->StatusBar().height(), 26);

  // In the pictures the status is one line: its ink is no taller than a line of its font, and clear of the
  // bar's edges.
  const auto oneLine = [](QWidget& bar, ElidedLabel& label) {
    const QImage picture = testing::Grab(bar);
    const QRect area(label.mapTo(&bar, QPoint(0, 0)), label.size());
    // The background is sampled in row 1 of the bar, just inside the label's left edge and above
    // its text. The area is cut to the bar because a label reaching past it would be measured
    // outside the picture.
    const QRect ink = testing::InkBounds(picture, picture.pixel(area.left() + 1, 1), area.intersected(bar.rect()), 60);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.height(), label.fontMetrics().height());
    EXPECT_GT(ink.top(), 1);
    // Together with the check above this keeps the ink in rows 2 to 23 of the 26 px status bar and
    // 2 to 39 of the 42 px toolbar.
    EXPECT_LT(ink.bottom(), bar.height() - 2);
  };
  oneLine(window->StatusBar(), window->StatusRun());
  oneLine(window->Toolbar(), window->ToolbarStatus());

  // A first line wider than the room is cut with an ellipsis and widens nothing.
  Editor().SetRunStatus(QStringLiteral("Failed at check: ") + QString(400, QLatin1Char('x')) + QStringLiteral("\nmore"));
  QApplication::processEvents();
  EXPECT_EQ(window->width(), windowWidth);
  for (ElidedLabel* label : {&window->ToolbarStatus(), &window->StatusRun()}) {
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
  }
  const QRect shown(window->ToolbarStatus().mapTo(&window->Toolbar(), QPoint(0, 0)), window->ToolbarStatus().size());
  const QRect mode(window->CanvasModeButton().mapTo(&window->Toolbar(), QPoint(0, 0)), window->CanvasModeButton().size());
  // Elision has to happen before the label reaches the mode switch, otherwise the status would run
  // beneath its buttons.
  EXPECT_LT(shown.right(), mode.left());
  // Clearing the status must clear the tooltip too, or hovering over an empty label would still
  // show the old failure.
  Editor().SetRunStatus(QString());
  EXPECT_TRUE(window->StatusRun().text().isEmpty());
  EXPECT_TRUE(window->StatusRun().toolTip().isEmpty());
}

TEST_F(MainWindowTest, InspectorEditsTheFlowAndFollowsTheSelection) {
  // The name reaches the shell from typing alone: no Enter is sent and the focus is not moved.
  QTest::keyClicks(&window->InspectorPanel().FlowNameBox(), QStringLiteral("Greeter"));
  EXPECT_EQ(shell->Name(), QStringLiteral("Greeter"));
  EXPECT_TRUE(shell->ActiveDocument()->IsDirty());

  editor::GraphEditorViewModel& editor = Editor();
  editor.Graph().AddNode("text.format", std::string("a"), 40, 40);
  editor.Hydrate();
  ASSERT_EQ(editor.Nodes().Count(), 1u);
  // Set on the editor and not by a click, so this covers the way from the view model to the
  // inspector.
  editor.SetSelectedNode(editor.Nodes().At(0));
  EXPECT_FALSE(window->InspectorPanel().FlowSection().isVisible());
  EXPECT_TRUE(window->InspectorPanel().NodeSection().isVisible());
  EXPECT_EQ(window->InspectorPanel().NodeTitle().text(), editor.Nodes().At(0)->Title());
  EXPECT_EQ(window->InspectorPanel().NodeStatus().text(), QStringLiteral("Idle"));
  EXPECT_FALSE(window->InspectorPanel().NodeError().isVisible());
  EXPECT_FALSE(window->InspectorPanel().OfficialResultBlock().isVisible());
  // The node is already selected, so the inspector must follow changes of the shown node and not
  // just read it on selection.
  editor.Nodes().At(0)->SetStatus(NodeExecutionState::Failed);
  editor.Nodes().At(0)->SetError(QStringLiteral("boom"));
  EXPECT_EQ(window->InspectorPanel().NodeStatus().text(), QStringLiteral("Failed"));
  EXPECT_TRUE(window->InspectorPanel().NodeError().isVisible());
  EXPECT_EQ(window->InspectorPanel().NodeError().text(), QStringLiteral("boom"));
}

TEST_F(MainWindowTest, ExplorerShowsTheOpenProjectAsATree) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  {
    // The inner scope closes the file, and so flushes it, before the project is opened and the
    // manifest read.
    QFile manifest(folder.filePath("project.quorbproj"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"schemaVersion":"0.1","id":"p_1","name":"Demo Project","createdAt":"2025-01-02T03:04:05+00:00"})");
  }
  ASSERT_TRUE(QDir(folder.path()).mkpath("flows"));
  // The source directory comes from the build as a string literal, which the compiler joins to the
  // path after it. The example is copied so the project works on its own file.
  ASSERT_TRUE(QFile::copy(QStringLiteral(QUORB_SOURCE_DIR "/examples/hello.quorbflow"), folder.filePath("flows/hello.quorbflow")));
  bool done = false;
  // The callback ignores its exception and so also runs after a failure. That is why the wait asks
  // for IsOpen as well as `done`.
  shell->ProjectExplorer()->OpenAsync(folder.path(), {}, [&](std::exception_ptr) { done = true; });
  ASSERT_TRUE(WaitFor([&] { return done && shell->ProjectExplorer()->IsOpen(); }));
  EXPECT_FALSE(window->ExplorerHint().isVisible());
  EXPECT_TRUE(window->ProjectTree().isVisible());
  ASSERT_EQ(window->ProjectTree().topLevelItemCount(), 1);
  // Hides the fixture's `root` for the rest of this test.
  QTreeWidgetItem* root = window->ProjectTree().topLevelItem(0);
  EXPECT_EQ(root->text(0), QStringLiteral("Demo Project"));
  EXPECT_FALSE(root->icon(0).isNull());
  EXPECT_TRUE(root->isExpanded());
  // Somewhere below, the flow's row; choosing it selects it in the explorer.
  QTreeWidgetItem* flow = nullptr;
  // A std::function, because the lambda calls itself by name. It takes a row without children
  // whose text contains "hello", which leaves out folders; if several match, the last one visited
  // wins.
  std::function<void(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* row) {
    if (row->text(0).contains("hello", Qt::CaseInsensitive) && row->childCount() == 0) flow = row;
    for (int i = 0; i < row->childCount(); ++i) find(row->child(i));
  };
  find(root);
  ASSERT_NE(flow, nullptr);
  EXPECT_FALSE(flow->toolTip(0).isEmpty());
  // Selecting in the tree must carry through to the explorer's view model, which the next lines
  // read.
  window->ProjectTree().setCurrentItem(flow);
  ASSERT_NE(shell->ProjectExplorer()->SelectedItem(), nullptr);
  EXPECT_EQ(shell->ProjectExplorer()->SelectedItem()->Text(), flow->text(0));
}

TEST_F(MainWindowTest, LibraryListsNodeCardsThatAddTheirType) {
  ASSERT_FALSE(window->Palette().Cards().empty());
  QPushButton* card = window->Palette().Cards().front();
  EXPECT_TRUE(StyleClasses(*card).contains("palette-card"));
  EXPECT_FALSE(card->accessibleName().isEmpty());
  // Kept as a number because the search changes the list. `card` is not used after the search
  // either; the front card is fetched again.
  const std::size_t before = window->Palette().Cards().size();
  // The search narrows the cards through the palette's own search text.
  QLineEdit* search = window->SidePanel().findChild<QLineEdit*>();
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->placeholderText(), QStringLiteral("Search nodes…"));
  QTest::keyClicks(search, QStringLiteral("format"));
  EXPECT_LT(window->Palette().Cards().size(), before);
  // Fewer cards than before could also mean none, and the click below needs one.
  ASSERT_FALSE(window->Palette().Cards().empty());
  // The new node's wizard is answered with OK, as the window's dialogs will.
  const Disposable wizard = Editor().EditNodeInteraction().RegisterHandler([](const auto&) { return true; });
  window->Palette().Cards().front()->click();
  EXPECT_TRUE(WaitFor([&] { return Editor().Nodes().Count() == 1; }));
}

TEST_F(MainWindowTest, LibraryCardsKeepTheirSizePackFromTheLeftAndStayClearOfTheScrollBar) {
  // Index 1 is the LIBRARY tab. Its cards must be on the shown page to have been laid out before
  // positions are read.
  window->SideTabs().setCurrentIndex(1);
  auto* scroller = window->SidePanel().findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  ASSERT_TRUE(WaitFor([&] { return scroller->isVisible(); }));
  QApplication::processEvents();
  // Every category expanded holds more cards than the panel shows at once.
  ASSERT_TRUE(scroller->verticalScrollBar()->isVisible());
  QWidget* viewport = scroller->viewport();
  const auto& cards = window->Palette().Cards();
  ASSERT_FALSE(cards.empty());
  const PaletteCard* previous = nullptr;
  for (const PaletteCard* card : cards) {
    SCOPED_TRACE(card->accessibleName().toStdString());
    EXPECT_EQ(card->size(), QSize(62 + 6, 58 + 6)) << "62 × 58 inside a margin of 3";
    // Cards are children of their groups, so they are mapped to the viewport to be compared with
    // its edges.
    const QRect onViewport(card->mapTo(viewport, QPoint(0, 0)), card->size());
    EXPECT_GE(onViewport.left(), 0);
    EXPECT_LE(onViewport.right(), viewport->width() - 1) << "under the scroll bar or past the panel";
    // Packed from the left: a group's first card, and the first of each row, starts at its left edge; the
    // next card of a row follows at once; a row ends only when the next card would not fit.
    const QWidget* group = card->parentWidget();
    EXPECT_TRUE(group->rect().contains(card->geometry())) << "rows past the group's height are cut off";
    // Cards come in display order, so comparing with the previous one tells the three places
    // apart: the start of a group, the same row, or a new row.
    if (!previous || previous->parentWidget() != group) {
      EXPECT_EQ(card->x(), 0);
    } else if (card->y() == previous->y()) {
      // The first card spans columns 0 to 67, so its right() is 67 and the next card must start at
      // 68, without a gap.
      EXPECT_EQ(card->x(), previous->geometry().right() + 1);
    } else {
      EXPECT_EQ(card->x(), 0);
      // Two cards of 68 end at 136 and a third would need 204, so in a group 200 wide the third
      // has to wrap, while in one 204 wide wrapping it would fail here.
      EXPECT_GT(previous->geometry().right() + 1 + card->width(), group->width());
    }
    previous = card;
  }
}

TEST(PaletteCard, NamesWrapInsideTheCardAndLongOnesAreElidedWithTheWholeNameInTheTooltip) {
  QWidget host;
  // The window's style sheet is applied so that the cards are drawn as they are there.
  host.setStyleSheet(MainWindowStyleSheet());
  auto* row = new QHBoxLayout(&host);
  struct Case {
    const char* name;
    bool elided;
  };
  const Case cases[] = {{"Gate", false},
                        {"Start Service Container", true},
                        {"Supercalifragilisticexpialidocious", true},
                        {"Concatenate Text", false}};
  std::vector<PaletteCard*> cards;
  for (const Case& c : cases) {
    // The host becomes the parent and deletes the cards; the vector only points at them.
    cards.push_back(new PaletteCard(NodeDescriptor{"t.x", c.name, "What it does.", "Logic", "text"}, &host));
    row->addWidget(cards.back());
  }
  // Shown before measuring, so that the layout has given the cards their places for the picture.
  host.show();
  QApplication::processEvents();
  const QImage picture = testing::Grab(host);
  // Taken from the host's corner, in the layout's margin and outside the cards, as the colour an
  // untouched pixel should have.
  const QRgb background = picture.pixel(1, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PaletteCard& card = *cards[i];
    SCOPED_TRACE(c.name);
    const QStringList& lines = card.NameLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size(), 2);
    QFont font = card.font();
    // The name has its own pixel size, so measuring with the card's plain font would give other
    // widths than those drawn.
    font.setPixelSize(PaletteCard::kNamePixelSize);
    for (const QString& line : lines) EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), 56.5) << line.toStdString();
    // The name sits below the glyph and inside the card.
    EXPECT_GE(card.NameRect().top(), card.GlyphRect().bottom());
    EXPECT_GE(card.NameRect().left(), 0);
    EXPECT_LE(card.NameRect().right(), card.width());
    if (QString::fromLatin1(c.name) == QLatin1String("Concatenate Text")) {
      // Long or not depends on the font; it either fits in two lines or is elided, never more.
      EXPECT_EQ(card.IsNameElided(), lines.back().endsWith(QChar(0x2026)));
    } else {
      EXPECT_EQ(card.IsNameElided(), c.elided);
    }
    if (card.IsNameElided()) {
      // A name is cut only after both lines have been used.
      EXPECT_EQ(lines.size(), 2);
      EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
      // A cut name comes first in the tooltip, above the description; a name shown whole is not
      // repeated there.
      EXPECT_EQ(card.toolTip(), QString::fromLatin1(c.name) + QStringLiteral("\nWhat it does."));
    } else {
      // Every letter is shown (a word wider than the card may be broken inside it).
      EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString::fromLatin1(c.name).remove(QLatin1Char(' ')));
      EXPECT_EQ(card.toolTip(), QStringLiteral("What it does."));
    }
    // Nothing is drawn in the card's margin: the name stays inside its frame.
    const QRect frame = card.geometry();
    // The strips are 3 px wide and, because bottom() and right() are inclusive, start 2 before
    // them: a card 64 high at 0 gives rows 61, 62 and 63. The bottom, left and right sides are
    // covered.
    for (const QRect& margin : {QRect(frame.left(), frame.bottom() - 2, frame.width(), 3),
                                QRect(frame.left(), frame.top(), 3, frame.height()),
                                QRect(frame.right() - 2, frame.top(), 3, frame.height())}) {
      EXPECT_TRUE(testing::InkBounds(picture, background, margin, 60).isEmpty());
    }
  }
  // A word wider than the card is broken inside it only then: "Supercalifragilisticexpialidocious" starts its
  // first line with its own beginning.
  EXPECT_TRUE(QStringLiteral("Supercalifragilisticexpialidocious").startsWith(cards[2]->NameLines().front()));
  // Names of several words break between them.
  const QString words = QStringLiteral("Start Service Container");
  ASSERT_TRUE(words.startsWith(cards[1]->NameLines().front()));
  // What follows the first line begins with the space at which it was broken. A break inside
  // "Service" would leave a letter there.
  EXPECT_TRUE(words.mid(cards[1]->NameLines().front().size()).startsWith(QLatin1Char(' ')));
}

// ---- the canvas ----

// Mixes `colour` at `opacity` over `under`, as the painter does.
QRgb Over(QRgb colour, double opacity, QRgb under) {
  // Works on one channel: a value of 158 at 0.55 over 16 gives 86.9 + 7.2 = 94.1, rounded to 94.
  // Opacity 1 returns the colour itself and the result is opaque.
  const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * opacity + b * (1 - opacity))); };
  return qRgb(mix(qRed(colour), qRed(under)), mix(qGreen(colour), qGreen(under)), mix(qBlue(colour), qBlue(under)));
}

bool Near(QRgb a, QRgb b, int tolerance = 3) {
  // Each channel must be within the tolerance by itself, which absorbs rounding in blending. Alpha
  // is not compared.
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST_F(MainWindowTest, NodeCardsShowTheirRunStates) {
  struct Case {
    NodeExecutionState state;
    QRgb border;
    int thickness;
    double opacity;
    double glow;  // 0: none
  };
  // The rows are matched to nodes by index: node "n0" gets the first state, "n5" the last.
  const Case cases[] = {
      {NodeExecutionState::Idle, 0xFF30384A, 1, 1.0, 0},
      {NodeExecutionState::Running, 0xFFFFB300, 2, 1.0, 0.35},
      {NodeExecutionState::Paused, 0xFF2196F3, 2, 1.0, 0.8},
      {NodeExecutionState::Success, 0xFF4CAF50, 1, 1.0, 0},
      {NodeExecutionState::Failed, 0xFFE53935, 2, 1.0, 0},
      {NodeExecutionState::Skipped, 0xFF9E9E9E, 1, 0.55, 0},
  };
  editor::GraphEditorViewModel& editor = Editor();
  for (int i = 0; i < 6; ++i) {
    // Three columns and two rows, 224 apart. Node 4 lands at x = 32 + 1 * 224 = 256 and y = 32 + 1
    // * 224 = 256, which leaves room between cards for their glows.
    editor.Graph().AddNode("text.format", "n" + std::to_string(i), 32 + (i % 3) * 224, 32 + (i / 3) * 224);
  }
  editor.Hydrate();
  ASSERT_EQ(editor.Nodes().Count(), 6u);
  // The states are set before the cards are awaited, so a card must also show a state its node
  // already had.
  for (int i = 0; i < 6; ++i) editor.Nodes().At(static_cast<std::size_t>(i))->SetStatus(cases[i].state);
  NodeCanvas& canvas = window->Canvas();
  // The last node's card is awaited; the loop below still checks that each card exists.
  ASSERT_TRUE(WaitFor([&] { return canvas.CardOf(*editor.Nodes().At(5)) != nullptr; }));
  QCoreApplication::processEvents();
  const QImage image = canvas.viewport()->grab().toImage();
  const QRgb background = kQuorbBackgroundColor;
  for (int i = 0; i < 6; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(static_cast<int>(c.state));
    editor::NodeViewModel& node = *editor.Nodes().At(static_cast<std::size_t>(i));
    NodeCard* card = canvas.CardOf(node);
    ASSERT_NE(card, nullptr);
    EXPECT_DOUBLE_EQ(card->opacity(), c.opacity);
    // The card starts inside the container's transparent 1 px frame.
    const QPointF origin = card->mapToScene(QPointF(0, 0));
    const QPoint top = canvas.mapFromScene(origin);
    const int x = top.x();
    // Six pixels below the header, so the sampled row crosses the plain left edge of the card's
    // body and not the header's own colours.
    const int y = top.y() + static_cast<int>(card->HeaderRect().height()) + 6;
    // The frame lies over the card's own background, both at the card's opacity.
    const QRgb expected = Over(c.border, c.opacity, Over(0xFF10141D, c.opacity, background));
    const QRgb painted = image.pixel(x, y);
    EXPECT_TRUE(Near(painted, expected)) << std::hex << painted;
    // A 2 px border covers the second column too; a 1 px one leaves the card's background there.
    const QRgb second = image.pixel(x + 1, y);
    // Compares two truths, so it fails both when a thick border is missing its second column and
    // when a thin one spills into it.
    EXPECT_EQ(Near(second, expected), c.thickness == 2) << std::hex << second;
    // Three pixels left of the card, outside its frame, where a glow shows and otherwise the
    // canvas does.
    const QRgb glow = image.pixel(x - 3, y);
    if (c.glow > 0) {
      EXPECT_TRUE(Near(glow, Over(c.border, c.glow, background), 4)) << std::hex << glow;
    } else {
      EXPECT_TRUE(Near(glow, background, 2)) << std::hex << glow;
    }
  }
  // A running node's glow brightens while GlowBright holds.
  editor::NodeViewModel& running = *editor.Nodes().At(1);
  // Raises the glow at the same spot from the 0.35 of the table to 0.85, with the state and the
  // border left alone.
  running.SetGlowBright(true);
  QCoreApplication::processEvents();
  const QImage bright = canvas.viewport()->grab().toImage();
  const QPoint top = canvas.mapFromScene(canvas.CardOf(running)->mapToScene(QPointF(0, 0)));
  const int y = top.y() + static_cast<int>(canvas.CardOf(running)->HeaderRect().height()) + 6;
  EXPECT_TRUE(Near(bright.pixel(top.x() - 3, y), Over(0xFFFFB300, 0.85, background), 4));
}

TEST_F(MainWindowTest, ZoomedOutCardsDrawTheirRunStateFrameAndGiveItBackAtFullSize) {
  // Zoomed out a card draws its frame itself: a state change must show there, and the frame must be whole
  // again once the canvas zooms back in.
  editor::GraphEditorViewModel& editor = Editor();
  editor.Graph().AddNode("text.format", "n0", 32, 32);
  editor.Hydrate();
  ASSERT_EQ(editor.Nodes().Count(), 1u);
  editor::NodeViewModel& node = *editor.Nodes().At(0);
  NodeCanvas& canvas = window->Canvas();
  ASSERT_TRUE(WaitFor([&] { return canvas.CardOf(node) != nullptr; }));
  editor.SetViewportZoom(0.45);
  QCoreApplication::processEvents();
  NodeCard& card = *canvas.CardOf(node);
  // Fatal, because at this zoom the test is about the frame the card draws itself; a card drawn in
  // full would pass for another reason.
  ASSERT_TRUE(card.IsSimplified());
  // The card's scene rectangle in viewport pixels, grown by 2 on each side so that rounding to
  // whole pixels cannot cut off the frame. It is computed anew on each call.
  const auto cardArea = [&] {
    return canvas.mapFromScene(card.mapRectToScene(QRectF(QPointF(), card.Size()))).boundingRect().adjusted(-2, -2, 2, 2);
  };
  const QRgb failed = 0xFFE53935;
  const QRgb paused = 0xFF2196F3;
  node.SetStatus(NodeExecutionState::Failed);
  QCoreApplication::processEvents();
  QImage image = testing::Grab(*canvas.viewport());
  // At this zoom the frame is thin and its place falls between pixels, so finding the exact colour
  // at all is enough.
  EXPECT_GT(testing::CountExactly(image, failed, cardArea()), 0);
  node.SetStatus(NodeExecutionState::Paused);
  QCoreApplication::processEvents();
  image = testing::Grab(*canvas.viewport());
  // The old colour must be gone completely; a leftover pixel would mean that the change repainted
  // just part of the frame.
  EXPECT_EQ(testing::CountExactly(image, failed, cardArea()), 0);
  EXPECT_GT(testing::CountExactly(image, paused, cardArea()), 0);

  editor.SetViewportZoom(1.0);
  QCoreApplication::processEvents();
  ASSERT_FALSE(card.IsSimplified());
  image = testing::Grab(*canvas.viewport());
  const QPoint top = canvas.mapFromScene(card.mapToScene(QPointF(0, 0)));
  // Measured again after zooming, since the card's place in the viewport has moved.
  const int y = top.y() + static_cast<int>(card.HeaderRect().height()) + 6;
  // The frame's 2 px left band, over the card's background.
  EXPECT_EQ(image.pixel(top.x(), y), paused) << std::hex << image.pixel(top.x(), y);
  EXPECT_EQ(image.pixel(top.x() + 1, y), paused) << std::hex << image.pixel(top.x() + 1, y);
}

TEST_F(MainWindowTest, CardHeaderShowsBreakpointAndBadgeOverflow) {
  editor::GraphEditorViewModel& editor = Editor();
  editor.Graph().AddNode("text.format", std::string("a"), 48, 48);
  editor.Hydrate();
  editor::NodeViewModel& node = *editor.Nodes().At(0);
  NodeCanvas& canvas = window->Canvas();
  ASSERT_TRUE(WaitFor([&] { return canvas.CardOf(node) != nullptr; }));
  NodeCard& card = *canvas.CardOf(node);
  EXPECT_EQ(card.GutterRect().width(), 14);
  EXPECT_TRUE(card.Badges().empty());
  // Lets the card repaint, then counts the pixels of exactly the breakpoint colour inside the
  // gutter as it lies on the viewport.
  const auto dotPixels = [&] {
    QCoreApplication::processEvents();
    const QImage image = canvas.viewport()->grab().toImage();
    const QRect gutter = canvas.mapFromScene(card.mapToScene(card.GutterRect())).boundingRect();
    return testing::CountExactly(image, 0xFFE51400, gutter);
  };
  // A baseline: the colour does not occur in the gutter by itself, so what is counted next comes
  // from the dot.
  EXPECT_EQ(dotPixels(), 0);
  node.SetHasBreakpoint(true);
  // A 9 × 9 circle: most of its 81 pixels are solid.
  const int solid = dotPixels();
  // A circle 9 across covers about 64 pixels (3.14 * 4.5 * 4.5). Those on its rim are blended and
  // do not match exactly, so the count falls below that but stays well above 40.
  EXPECT_GT(solid, 40);
  EXPECT_LE(solid, 81);

  editor::ScopeBadgeViewModel badge(QStringLiteral("s1"), editor::ScopeBadgeRole::Opens);
  // Five badges are more than the header shows, so the card ends its row with one that counts the
  // rest.
  std::vector<editor::ScopeBadgeViewModel> badges(5, badge);
  node.SetBadges(badges);
  ASSERT_TRUE(node.HasOverflow());
  ASSERT_FALSE(card.Badges().empty());
  const NodeCard::Badge& overflow = card.Badges().back();
  // The number is taken from the node, so the test does not depend on how many badges fit.
  EXPECT_EQ(overflow.Text, QStringLiteral("+%1").arg(node.OverflowCount()));
  EXPECT_EQ(overflow.ToolTip, node.TeardownOrder());
}

TEST_F(MainWindowTest, ConnectionColoursFollowTheSelectionOfTheirEnds) {
  EXPECT_EQ(NodeCanvas::ConnectionColour(false, false), QColor::fromRgba(kQuorbAccentColor));
  // The first argument says that the source end is selected and the second the target end. With
  // both selected the source's colour is used.
  EXPECT_EQ(NodeCanvas::ConnectionColour(true, false), QColor::fromRgba(0xFFFB923C));
  EXPECT_EQ(NodeCanvas::ConnectionColour(false, true), QColor::fromRgba(0xFF2DD4BF));
  EXPECT_EQ(NodeCanvas::ConnectionColour(true, true), QColor::fromRgba(0xFFFB923C));

  bool opened = false;
  shell->OpenByPathAsync(QStringLiteral(QUORB_SOURCE_DIR "/examples/hello.quorbflow"), [&] { opened = true; });
  ASSERT_TRUE(WaitFor([&] { return opened; }));
  editor::GraphEditorViewModel& editor = Editor();
  ASSERT_EQ(editor.Connections().Count(), 2u);
  NodeCanvas& canvas = window->Canvas();
  const auto& first = *editor.Connections().At(0);  // input → greet
  const auto& second = *editor.Connections().At(1);  // greet → result
  // The shapes are made after the flow has been opened, and the `stroke` helper below dereferences
  // them.
  ASSERT_TRUE(WaitFor([&] { return canvas.ShapeOf(first) && canvas.ShapeOf(second); }));
  const auto stroke = [&](const editor::ConnectionViewModel& c) { return canvas.ShapeOf(c)->Stroke().color(); };
  EXPECT_EQ(stroke(first), QColor::fromRgba(kQuorbAccentColor));
  EXPECT_EQ(stroke(second), QColor::fromRgba(kQuorbAccentColor));
  // Selecting greet: the connection into it is incoming, the one out of it outgoing.
  editor::NodeViewModel& greet = *editor.Find(QStringLiteral("greet"));
  greet.SetIsSelected(true);
  // Greet is the target of the first connection and the source of the second, so one selection
  // shows both colours.
  EXPECT_EQ(stroke(first), QColor::fromRgba(0xFF2DD4BF));
  EXPECT_EQ(stroke(second), QColor::fromRgba(0xFFFB923C));
  EXPECT_EQ(canvas.ShapeOf(second)->Fill().color(), QColor::fromRgba(0xFFFB923C));
  // Both ends of the first selected: outgoing wins.
  editor.Find(QStringLiteral("input"))->SetIsSelected(true);
  EXPECT_EQ(stroke(first), QColor::fromRgba(0xFFFB923C));
  // The connection's ends sit on the connectors' anchors.
  EXPECT_EQ(canvas.ShapeOf(first)->Source().X, first.Source()->Anchor().x());
  EXPECT_EQ(canvas.ShapeOf(first)->Target().Y, first.Target()->Anchor().y());

  // With nothing selected any more, every connection is the accent again, however the selection was cleared.
  const QColor accent = QColor::fromRgba(kQuorbAccentColor);
  // Three ways to lose a selection: by the mouse, through the editor's list and through the nodes'
  // own flags. Each must reach the connections whichever side started it.
  const std::vector<std::pair<const char*, std::function<void()>>> clears = {
      {"a click on the empty canvas",
       [&] { QTest::mouseClick(canvas.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }},
      {"the editor's selection emptied", [&] { editor.SelectedNodes().Clear(); }},
      {"the nodes unselected", [&] {
         for (const auto& node : editor.Nodes()) node->SetIsSelected(false);
       }},
  };
  for (const auto& [how, clear] : clears) {
    SCOPED_TRACE(how);
    // Each round builds the selection again, because the previous way of clearing has emptied it.
    greet.SetIsSelected(true);
    editor.Find(QStringLiteral("input"))->SetIsSelected(true);
    // Confirms that the colour really changed first; otherwise a connection that stayed the accent
    // throughout would pass.
    ASSERT_EQ(stroke(first), QColor::fromRgba(0xFFFB923C));
    clear();
    QCoreApplication::processEvents();
    // The list and the nodes' own flags are both checked, since a clear that starts from one has
    // to bring the other along.
    ASSERT_EQ(editor.SelectedNodes().Count(), 0u);
    EXPECT_FALSE(greet.IsSelected());
    EXPECT_EQ(canvas.ShapeOf(first)->CachedStrokePen().color(), accent);  // the pen it paints with
    EXPECT_EQ(canvas.ShapeOf(second)->CachedStrokePen().color(), accent);
    EXPECT_EQ(canvas.ShapeOf(second)->Fill().color(), accent);
  }
}

// The texts of a menu's items, a submenu as "header[item, item]".
QStringList Texts(const QMenu* menu) {
  QStringList texts;
  // No menu gives an empty list, which matches BuildContextMenu returning null when there are no
  // entries.
  if (!menu) return texts;
  for (QAction* action : menu->actions()) {
    // Calls itself for a submenu, so two connections read as one text of the form "Delete
    // connection[first, second]".
    texts << (action->menu() ? action->text() + "[" + Texts(action->menu()).join(", ") + "]" : action->text());
  }
  return texts;
}

TEST_F(MainWindowTest, ContextMenusFollowTheEditorsEntries) {
  bool opened = false;
  shell->OpenByPathAsync(QStringLiteral(QUORB_SOURCE_DIR "/examples/hello.quorbflow"), [&] { opened = true; });
  ASSERT_TRUE(WaitFor([&] { return opened; }));
  editor::GraphEditorViewModel& editor = Editor();
  const auto greet = editor.Find(QStringLiteral("greet"));
  const auto node = BuildContextMenu(greet->ContextMenuItems().Items());
  EXPECT_EQ(Texts(node.get()), (QStringList{"View output", "Run this node", "Toggle breakpoint", "Edit…"}));
  // Index 2 is "Toggle breakpoint" in the list checked above; a new entry before it would shift
  // this.
  node->actions().at(2)->trigger();
  EXPECT_TRUE(greet->HasBreakpoint());

  const auto connector = [&](const char* nodeId, const char* port, PortDirection direction) {
    return editor.FindConnector(QString::fromLatin1(nodeId), QString::fromLatin1(port), direction);
  };
  // By the number of connections at the connector: none opens nothing, one is a direct entry.
  EXPECT_EQ(BuildContextMenu(connector("greet", "in2", PortDirection::Input)->ContextMenuItems().Items()), nullptr);
  // The temporary menu lives until the end of the full expression, so the raw pointer stays valid
  // while Texts reads it.
  EXPECT_EQ(Texts(BuildContextMenu(connector("greet", "result", PortDirection::Output)->ContextMenuItems().Items()).get()),
            QStringList{"Delete connection"});
  // The output goes first and the input second. The new connection is the second one at input's
  // "name", which already leads to greet, and so brings on the submenu tested next.
  ASSERT_TRUE(editor.ConnectCommand().Execute(
      {connector("input", "name", PortDirection::Output), connector("greet", "in2", PortDirection::Input)}));
  // Built after connecting, from the entries as they are now.
  const auto several = BuildContextMenu(connector("input", "name", PortDirection::Output)->ContextMenuItems().Items());
  ASSERT_EQ(Texts(several.get()).size(), 1);
  EXPECT_TRUE(Texts(several.get()).at(0).startsWith("Delete connection[→ "));
  EXPECT_EQ(several->actions().at(0)->menu()->actions().size(), 2);
  // A connection's own menu deletes it.
  const std::size_t before = editor.Connections().Count();
  const auto own = BuildContextMenu(editor.Connections().At(0)->ContextMenuItems());
  EXPECT_EQ(Texts(own.get()), QStringList{"Delete connection"});
  // Deleting takes effect during trigger: the count is read in the next line without processing
  // events.
  own->actions().at(0)->trigger();
  EXPECT_EQ(editor.Connections().Count(), before - 1);
}

TEST_F(MainWindowTest, AnExampleFlowOpensOnTheCanvasWithSelectionKeptInStep) {
  bool opened = false;
  shell->OpenByPathAsync(QStringLiteral(QUORB_SOURCE_DIR "/examples/loop.quorbflow"), [&] { opened = true; });
  ASSERT_TRUE(WaitFor([&] { return opened; }));
  editor::GraphEditorViewModel& editor = Editor();
  ASSERT_GT(editor.Nodes().Count(), 1u);
  EXPECT_EQ(window->windowTitle(), shell->Title());
  // The blank tab the shell started with stays, and the opened flow gets a second one.
  EXPECT_EQ(window->Tabs().count(), 2);
  NodeCanvas& canvas = window->Canvas();
  // The last node's card is awaited, so the loop over the containers does not start before that
  // one exists.
  ASSERT_TRUE(WaitFor([&] { return canvas.CardOf(*editor.Nodes().At(editor.Nodes().Count() - 1)) != nullptr; }));
  // Every card sits where its node is.
  for (const auto& node : editor.Nodes()) {
    auto* container = dynamic_cast<canvas::ItemContainer*>(canvas.ContainerFromItem(node.get()));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->Location().X, node->Location().x());
    EXPECT_EQ(container->Location().Y, node->Location().y());
  }
  // The idle frame colour is on the picture.
  QCoreApplication::processEvents();
  // Converted to a fixed pixel format so that colours can be compared as whole values. More than
  // 100 matches rule out a few stray pixels.
  EXPECT_GT(testing::CountExactly(canvas.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32), 0xFF30384A), 100);

  // Selecting on the canvas selects the node models and the inspector follows one selected node.
  auto* first = dynamic_cast<canvas::ItemContainer*>(canvas.ContainerFromItem(editor.Nodes().At(0).get()));
  // Starts on the canvas side, so the selection has to travel from the container to the node, the
  // editor and the inspector. SelectAll below goes the other way.
  first->SetIsSelected(true);
  EXPECT_TRUE(editor.Nodes().At(0)->IsSelected());
  ASSERT_EQ(editor.SelectedNodes().Count(), 1u);
  EXPECT_EQ(editor.SelectedNode(), editor.Nodes().At(0));
  EXPECT_TRUE(window->InspectorPanel().NodeSection().isVisible());
  ASSERT_TRUE(editor.SelectAllCommand().Execute());
  EXPECT_EQ(editor.SelectedNodes().Count(), editor.Nodes().Count());
  for (const auto& node : editor.Nodes()) EXPECT_TRUE(node->IsSelected());
  // Dragging writes the location back to the node.
  first->SetLocation({400, 304});
  EXPECT_EQ(editor.Nodes().At(0)->Location(), QPointF(400, 304));
}

TEST_F(MainWindowTest, ConnectionsOfAnOpenedFlowEndOnTheirConnectors) {
  bool opened = false;
  shell->OpenByPathAsync(QStringLiteral(QUORB_SOURCE_DIR "/examples/loop.quorbflow"), [&] { opened = true; });
  ASSERT_TRUE(WaitFor([&] { return opened; }));
  editor::GraphEditorViewModel& editor = Editor();
  NodeCanvas& canvas = window->Canvas();
  ASSERT_EQ(editor.Connections().Count(), 5u);
  // All the shapes are awaited, because the loop at the end dereferences one for each connection.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& connection : editor.Connections()) {
      if (!canvas.ShapeOf(*connection)) return false;
    }
    return true;
  }));
  QCoreApplication::processEvents();
  // The centre of the ring of the connector showing `port`, in scene coordinates.
  const auto ring = [&](const editor::ConnectorViewModel* port) -> std::optional<QPointF> {
    for (QGraphicsItem* item : canvas.scene()->items()) {
      auto* connector = dynamic_cast<canvas::Connector*>(item);
      if (!connector || connector->DataContext() != port) continue;
      return connector->mapToScene(QPointF(connector->PartSize().Width / 2, connector->PartSize().Height / 2));
    }
    return std::nullopt;
  };
  // No card has moved: every line still starts and ends on its connectors.
  for (const auto& connection : editor.Connections()) {
    SCOPED_TRACE(connection->Source()->Owner()->Id().toStdString() + " -> " +
                 connection->Target()->Owner()->Id().toStdString());
    const canvas::CircuitConnection* shape = canvas.ShapeOf(*connection);
    // Source and Target are in the shape's own coordinates, so they are mapped to the scene, where
    // the rings are measured as well.
    const QPointF source = shape->mapToScene(QPointF(shape->Source().X, shape->Source().Y));
    const QPointF target = shape->mapToScene(QPointF(shape->Target().X, shape->Target().Y));
    const auto from = ring(connection->Source().get());
    const auto to = ring(connection->Target().get());
    ASSERT_TRUE(from && to);
    // Half a unit leaves room for rounding but not for a line drawn to a place the connector had
    // before its card was laid out.
    EXPECT_NEAR(source.x(), from->x(), 0.5);
    EXPECT_NEAR(source.y(), from->y(), 0.5);
    EXPECT_NEAR(target.x(), to->x(), 0.5);
    EXPECT_NEAR(target.y(), to->y(), 0.5);
  }
}

TEST_F(MainWindowTest, ViewportIsSharedBothWaysAndShownInTheStatusBar) {
  editor::GraphEditorViewModel& editor = Editor();
  // The zoom goes from the editor to the canvas here and back the other way at 0.5. Both are read
  // at once, so the link works without the event loop.
  editor.SetViewportZoom(1.5);
  EXPECT_DOUBLE_EQ(window->Canvas().ViewportZoom(), 1.5);
  EXPECT_EQ(window->StatusZoom().text(), MainWindow::ZoomText(1.5));
  window->Canvas().SetViewportZoom(0.5);
  EXPECT_DOUBLE_EQ(editor.ViewportZoom(), 0.5);
  EXPECT_EQ(window->StatusZoom().text(), MainWindow::ZoomText(0.5));
  // Beyond the canvas's limit the editor gets the clamped value back.
  editor.SetViewportZoom(5.0);
  EXPECT_DOUBLE_EQ(window->Canvas().ViewportZoom(), 2.0);
  // The canvas limits 5.0 to 2.0 and writes that back. Without this the editor would hold a zoom
  // that the canvas does not show.
  EXPECT_DOUBLE_EQ(editor.ViewportZoom(), 2.0);
  window->Canvas().SetViewportLocation({30, 40});
  EXPECT_EQ(editor.ViewportLocation(), QPointF(30, 40));
  // Locations may be negative, and unlike the zoom this one passes through unchanged.
  editor.SetViewportLocation(QPointF(-10, 5));
  EXPECT_EQ(window->Canvas().ViewportLocation().X, -10);
}

}  // namespace
}  // namespace quorb::views
