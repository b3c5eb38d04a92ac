// The main window's hand on the canvas: the key table, copy, cut and paste through the clipboard, double click,
// breakpoint gutter, right-click menus, focus and reveal requests, and moving the window by its title bar.
#include "app/views/CanvasKeys.h"
#include "app/views/InspectorView.h"
#include "app/views/MainWindow.h"
#include "app/views/MainWindowCanvasInput.h"
#include "app/views/NodeCanvas.h"
#include "app/views/NodeWizardWindow.h"
#include "MainWindowFixture.h"
#include "ModalQuestion.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace quorb::views {
namespace {

using testing::WaitFor;
using testing::WhenQuestionOpens;

TEST(CanvasKeys, TableMapsKeyCodesAndModifiersToActions) {
  using A = CanvasKeyAction;
  constexpr auto Ctrl = Qt::ControlModifier;
  constexpr auto Meta = Qt::MetaModifier;
  constexpr auto Shift = Qt::ShiftModifier;
  constexpr auto Alt = Qt::AltModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    CanvasKeyAction action;
  };
  const Case cases[] = {
      {Qt::Key_Z, Ctrl | Shift, A::Redo},
      {Qt::Key_Z, Meta | Shift, A::Redo},
      {Qt::Key_Z, Ctrl | Shift | Alt, A::Redo},
      {Qt::Key_Y, Ctrl, A::Redo},
      {Qt::Key_Z, Ctrl, A::Undo},
      {Qt::Key_Z, Meta, A::Undo},
      {Qt::Key_Z, Ctrl | Alt, A::Undo},
      {Qt::Key_C, Ctrl, A::Copy},
      {Qt::Key_C, Ctrl | Shift, A::Copy},
      {Qt::Key_X, Ctrl, A::Cut},
      {Qt::Key_V, Ctrl, A::Paste},
      {Qt::Key_A, Ctrl, A::SelectAll},
      {Qt::Key_A, Meta, A::SelectAll},
      {Qt::Key_Delete, Qt::NoModifier, A::Delete},
      {Qt::Key_Backspace, Qt::NoModifier, A::Delete},
      {Qt::Key_Delete, Qt::KeypadModifier, A::Delete},
      // Erasing keys with any modifier, and letters without Ctrl, do nothing.
      {Qt::Key_Delete, Shift, A::None},
      {Qt::Key_Backspace, Alt, A::None},
      {Qt::Key_Delete, Ctrl, A::None},
      {Qt::Key_Z, Qt::NoModifier, A::None},
      {Qt::Key_Z, Shift, A::None},
      {Qt::Key_Z, Alt, A::None},
      {Qt::Key_A, Qt::NoModifier, A::None},
      {Qt::Key_Q, Ctrl, A::None},
      {Qt::Key_S, Ctrl, A::None},
      {Qt::Key_Escape, Qt::NoModifier, A::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers.toInt()).toString().toStdString());
    EXPECT_EQ(CanvasKeyActionFor(c.key, c.modifiers), c.action);
  }
}

// Stands in for a platform clipboard that does not take the text (the offscreen one always does).
class RefusingClipboardStandIn final : public IPlainTextClipboard {
public:
  bool Place(const QString&) override { return false; }
  std::optional<QString> Text() const override { return std::nullopt; }
};

class CanvasInputTest : public testing::MainWindowFixture {
protected:
  NodeCanvas& Canvas() const { return window->Canvas(); }

  // Adds text.format nodes at the given places and waits for their cards.
  void AddNodes(std::initializer_list<QPointF> places) {
    int i = 0;
    for (const QPointF& at : places) Editor().Graph().AddNode("text.format", "n" + std::to_string(i++), at.x(), at.y());
    Editor().Hydrate();
    Editor().ResetHistory();  // as a flow read from a file starts
    ASSERT_TRUE(WaitFor([&] { return Canvas().CardOf(*Editor().Nodes().At(Editor().Nodes().Count() - 1)) != nullptr; }));
  }
  editor::NodeViewModel& Node(std::size_t index) const { return *Editor().Nodes().At(index); }
  // A point of a node's card, in the canvas viewport's coordinates.
  QPoint OnCard(const editor::NodeViewModel& node, QPointF local) const {
    NodeCard* card = Canvas().CardOf(node);
    return Canvas().mapFromScene(card->mapToScene(local));
  }
  QPoint OnGutter(const editor::NodeViewModel& node) const {
    return OnCard(node, Canvas().CardOf(node)->GutterRect().center());
  }
  QPoint OnTitle(const editor::NodeViewModel& node) const { return OnCard(node, {40, 13}); }

  // Presses a key on the canvas; whether anything handled it.
  bool Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&Canvas(), &press);
    QCoreApplication::processEvents();
    return press.isAccepted();
  }
  std::size_t Count() const { return Editor().Nodes().Count(); }
  std::size_t Selected() const { return Editor().SelectedNodes().Count(); }
  void SelectOnly(std::size_t index) { Editor().SelectedNodes().ResetTo({Editor().Nodes().At(index)}); }

  static QClipboard& SystemClipboard() { return *QGuiApplication::clipboard(); }

  // The popup menu open now, closed again once its texts are read; empty when none is open.
  static QStringList TakeOpenMenu() {
    QCoreApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QStringList texts;
    if (!menu) return texts;
    for (QAction* action : menu->actions()) texts << action->text();
    menu->close();
    QCoreApplication::processEvents();
    return texts;
  }
  void RightClick(QPoint at, QPoint releaseAt) {
    QTest::mousePress(Canvas().viewport(), Qt::RightButton, {}, at);
    if (releaseAt != at) QTest::mouseMove(Canvas().viewport(), releaseAt);
    QTest::mouseRelease(Canvas().viewport(), Qt::RightButton, {}, releaseAt);
  }
};

TEST_F(CanvasInputTest, KeysRunTheEditorsCommandsAndLeaveOtherKeysUnhandled) {
  AddNodes({{48, 48}, {300, 48}});
  SelectOnly(0);
  // Erasing keys with a modifier do nothing and stay unhandled.
  EXPECT_FALSE(Key(Qt::Key_Delete, Qt::ShiftModifier));
  EXPECT_FALSE(Key(Qt::Key_Backspace, Qt::ControlModifier));
  EXPECT_FALSE(Key(Qt::Key_Q, Qt::ControlModifier));
  EXPECT_EQ(Count(), 2u);

  EXPECT_TRUE(Key(Qt::Key_Delete));
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }));
  EXPECT_TRUE(Key(Qt::Key_Z, Qt::ControlModifier));
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(Key(Qt::Key_Z, Qt::MetaModifier));
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(Key(Qt::Key_Y, Qt::ControlModifier));
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(Key(Qt::Key_Z, Qt::ControlModifier));
  ASSERT_EQ(Count(), 2u);
  EXPECT_TRUE(Key(Qt::Key_A, Qt::ControlModifier));
  EXPECT_EQ(Selected(), 2u);
  EXPECT_TRUE(Key(Qt::Key_Backspace));
  ASSERT_TRUE(WaitFor([&] { return Count() == 0; }));

  // In code mode the canvas is hidden, so no key reaches it, and the window's handler leaves every key alone.
  EXPECT_TRUE(Key(Qt::Key_Z, Qt::ControlModifier));
  ASSERT_EQ(Count(), 2u);
  Editor().SelectedNodes().ResetTo({Editor().Nodes().At(0)});
  ASSERT_TRUE(shell->ShowCodeCommand().Execute());
  ASSERT_TRUE(shell->ActiveDocument()->IsCodeMode());
  EXPECT_FALSE(Canvas().isVisible());
  const int keys[][2] = {{Qt::Key_Delete, 0}, {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_A, Qt::ControlModifier},
                         {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier}};
  for (const auto& key : keys) {
    const QKeyEvent press(QEvent::KeyPress, key[0], Qt::KeyboardModifiers(key[1]));
    EXPECT_FALSE(window->CanvasInput().OnCanvasKeyDown(press));
  }
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(Selected(), 1u);
}

// The editor's own key gestures reach the canvas inside the window, beside the window's keys: zoom in and out
// on the main keyboard and the keypad (also with a node focused), bring the origin into view and fit every node;
// the status bar's zoom follows. The keys go through the window's shortcut handling as typed keys do.
TEST_F(CanvasInputTest, EditorKeyGesturesZoomBringIntoViewAndFitInsideTheWindow) {
  AddNodes({{48, 48}, {1400, 900}});
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  Canvas().setFocus();
  const auto typed = [&](int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&Canvas(), static_cast<Qt::Key>(key), modifiers);
  };
  constexpr auto Ctrl = Qt::ControlModifier;
  constexpr auto Shift = Qt::ShiftModifier;
  constexpr auto Keypad = Qt::KeypadModifier;
  const double step = std::cbrt(2.0);
  const struct {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool onANode;
    double zoom;
  } zooms[] = {
      {"Ctrl+=", Qt::Key_Equal, Ctrl, false, step},
      {"Ctrl+plus (typed with Shift)", Qt::Key_Plus, Ctrl | Shift, false, step},
      {"Ctrl+keypad plus", Qt::Key_Plus, Ctrl | Keypad, false, step},
      {"Ctrl+minus", Qt::Key_Minus, Ctrl, false, 1 / step},
      {"Ctrl+keypad minus", Qt::Key_Minus, Ctrl | Keypad, false, 1 / step},
      {"Ctrl+= with a node focused", Qt::Key_Equal, Ctrl, true, step},
      {"Ctrl+Shift+minus is no gesture", Qt::Key_Minus, Ctrl | Shift, false, 1},
  };
  for (const auto& c : zooms) {
    SCOPED_TRACE(c.name);
    Canvas().SetViewportZoom(1);
    if (c.onANode) {
      QTest::mouseClick(Canvas().viewport(), Qt::LeftButton, {}, OnTitle(Node(0)));
      ASSERT_NE(Canvas().scene()->focusItem(), nullptr);
    }
    typed(c.key, c.modifiers);
    EXPECT_NEAR(Editor().ViewportZoom(), c.zoom, 1e-9);
    EXPECT_EQ(window->StatusZoom().text(), MainWindow::ZoomText(c.zoom));
  }

  // Home brings the graph's origin to the middle of the view (animated); Shift+Home fits every node.
  Canvas().SetViewportZoom(1);
  Canvas().SetViewportLocation({700, 500});
  typed(Qt::Key_Home, Qt::NoModifier);
  const auto centre = [&] {
    const canvas::Point location = Canvas().ViewportLocation();
    const canvas::Size size = Canvas().ViewportSize();
    return QPointF(location.X + size.Width / 2, location.Y + size.Height / 2);
  };
  ASSERT_TRUE(WaitFor([&] { return centre().manhattanLength() < 0.01; })) << centre().x() << ", " << centre().y();

  typed(Qt::Key_Home, Shift);
  for (std::size_t i = 0; i < Count(); ++i) {
    const QRect card = Canvas().mapFromScene(Canvas().CardOf(Node(i))->sceneBoundingRect()).boundingRect();
    EXPECT_TRUE(Canvas().viewport()->rect().contains(card)) << "node " << i << " outside the fitted view";
  }
  EXPECT_LT(Editor().ViewportZoom(), 1);
  EXPECT_EQ(window->StatusZoom().text(), MainWindow::ZoomText(Editor().ViewportZoom()));
  EXPECT_EQ(Selected(), 1u);  // the click above; the keys select nothing
}

TEST_F(CanvasInputTest, CopyCutAndPasteGoThroughTheClipboardAsPlainText) {
  AddNodes({{48, 48}, {300, 48}});
  MainWindowCanvasInput& input = window->CanvasInput();
  // Nothing selected: nothing copied, nothing cut.
  SystemClipboard().setText(QStringLiteral("before"));
  Editor().SelectedNodes().ResetTo({});
  EXPECT_TRUE(Key(Qt::Key_X, Qt::ControlModifier));
  EXPECT_EQ(SystemClipboard().text(), QStringLiteral("before"));
  EXPECT_EQ(Count(), 2u);

  SelectOnly(0);
  EXPECT_TRUE(Key(Qt::Key_C, Qt::ControlModifier));
  const QString copied = SystemClipboard().text();
  EXPECT_TRUE(copied.contains(QStringLiteral("quorb/graph-selection")));
  EXPECT_TRUE(Key(Qt::Key_V, Qt::ControlModifier));
  ASSERT_EQ(Count(), 3u);

  // Cut deletes only what the clipboard took.
  input.Clipboard = std::make_shared<RefusingClipboardStandIn>();
  SelectOnly(0);
  EXPECT_TRUE(Key(Qt::Key_X, Qt::ControlModifier));
  QCoreApplication::processEvents();
  EXPECT_EQ(Count(), 3u);
  input.Clipboard = nullptr;  // a window without a clipboard
  EXPECT_TRUE(Key(Qt::Key_X, Qt::ControlModifier));
  EXPECT_TRUE(Key(Qt::Key_V, Qt::ControlModifier));
  QCoreApplication::processEvents();
  EXPECT_EQ(Count(), 3u);
  input.Clipboard = std::make_shared<SystemPlainTextClipboard>();
  EXPECT_TRUE(Key(Qt::Key_X, Qt::ControlModifier));
  ASSERT_TRUE(WaitFor([&] { return Count() == 2; }));
  EXPECT_TRUE(SystemClipboard().text().contains(QStringLiteral("quorb/graph-selection")));

  // Text that is not a graph selection, and an empty clipboard, paste nothing and say nothing.
  const QString status = Editor().RunStatus();
  SystemClipboard().setText(QStringLiteral("{\"not\": \"a selection\"}"));
  EXPECT_TRUE(Key(Qt::Key_V, Qt::ControlModifier));
  SystemClipboard().clear();
  EXPECT_TRUE(Key(Qt::Key_V, Qt::ControlModifier));
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(Editor().RunStatus(), status);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The Edit menu's items do the same on the active editor.
  const auto action = [&](const char* name) { return window->Menus().findChild<QAction*>(QString::fromLatin1(name)); };
  SelectOnly(0);
  action("Copy")->trigger();
  action("Paste")->trigger();
  EXPECT_EQ(Count(), 3u);
  action("Cut")->trigger();
  ASSERT_TRUE(WaitFor([&] { return Count() == 2; }));
}

TEST_F(CanvasInputTest, WhileARunIsOpenOnlySelectAllAndTheGutterAct) {
  AddNodes({{48, 48}, {300, 48}});
  editor::GraphEditorViewModel& editor = Editor();
  ASSERT_TRUE(editor.ToggleBreakpointCommand().Execute(editor.Nodes().At(0)));
  ASSERT_TRUE(editor.RunCommand().Execute());
  ASSERT_TRUE(WaitFor([&] { return editor.IsPaused(); }));
  ASSERT_TRUE(editor.IsBusy());
  SelectOnly(1);
  SystemClipboard().setText(*editor.CopySelection());

  for (int key : {Qt::Key_Delete, Qt::Key_Backspace}) EXPECT_TRUE(Key(key));
  for (int key : {Qt::Key_Z, Qt::Key_Y, Qt::Key_X, Qt::Key_V}) EXPECT_TRUE(Key(key, Qt::ControlModifier));
  QTest::mouseDClick(Canvas().viewport(), Qt::LeftButton, {}, OnTitle(Node(1)));
  QTest::mouseRelease(Canvas().viewport(), Qt::LeftButton, {}, OnTitle(Node(1)));
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Count(), 2u);

  EXPECT_TRUE(Key(Qt::Key_A, Qt::ControlModifier));
  EXPECT_EQ(Selected(), 2u);
  QTest::mouseClick(Canvas().viewport(), Qt::LeftButton, {}, OnGutter(Node(1)));
  EXPECT_TRUE(Node(1).HasBreakpoint());

  ASSERT_TRUE(editor.AbortCommand().Execute());
  ASSERT_TRUE(WaitFor([&] { return !editor.IsBusy(); }));
}

TEST_F(CanvasInputTest, DoubleClickEditsAfterThePressAndTheGutterTogglesWithoutSelecting) {
  AddNodes({{48, 48}, {300, 48}});
  SelectOnly(1);
  // The gutter toggles the breakpoint and leaves the selection as it was.
  QTest::mouseClick(Canvas().viewport(), Qt::LeftButton, {}, OnGutter(Node(0)));
  EXPECT_TRUE(Node(0).HasBreakpoint());
  EXPECT_FALSE(Node(0).IsSelected());
  EXPECT_TRUE(Node(1).IsSelected());
  QTest::mouseClick(Canvas().viewport(), Qt::LeftButton, {}, OnGutter(Node(0)));
  EXPECT_FALSE(Node(0).HasBreakpoint());
  // A click on the title selects as usual.
  QTest::mouseClick(Canvas().viewport(), Qt::LeftButton, {}, OnTitle(Node(0)));
  EXPECT_TRUE(Node(0).IsSelected());

  // A double click opens the wizard once the press has been handled.
  bool pressReturned = false;
  bool openedDuringPress = false;
  QString wizardFor;
  WhenQuestionOpens(window.get(), [&](QDialog& dialog) {
    openedDuringPress = !pressReturned;
    wizardFor = qobject_cast<NodeWizardWindow*>(&dialog) ? dialog.windowTitle() : QStringLiteral("other");
    dialog.reject();
  });
  QTest::mouseDClick(Canvas().viewport(), Qt::LeftButton, {}, OnTitle(Node(1)));
  pressReturned = true;
  QTest::mouseRelease(Canvas().viewport(), Qt::LeftButton, {}, OnTitle(Node(1)));
  ASSERT_TRUE(WaitFor([&] { return !wizardFor.isEmpty(); }));
  EXPECT_FALSE(openedDuringPress);
  EXPECT_NE(wizardFor, QStringLiteral("other"));

  // On the gutter the first press toggles the breakpoint and the second opens the wizard.
  bool asked = false;
  WhenQuestionOpens(window.get(), [&](QDialog& dialog) {
    asked = true;
    dialog.reject();
  });
  QTest::mouseClick(Canvas().viewport(), Qt::LeftButton, {}, OnGutter(Node(0)));
  QTest::mouseDClick(Canvas().viewport(), Qt::LeftButton, {}, OnGutter(Node(0)));
  QTest::mouseRelease(Canvas().viewport(), Qt::LeftButton, {}, OnGutter(Node(0)));
  ASSERT_TRUE(WaitFor([&] { return asked; }));
  EXPECT_TRUE(Node(0).HasBreakpoint());

  // On empty canvas a double click opens nothing.
  QTest::mouseDClick(Canvas().viewport(), Qt::LeftButton, {}, OnCard(Node(0), {-40, 200}));
  QTest::mouseRelease(Canvas().viewport(), Qt::LeftButton, {}, OnCard(Node(0), {-40, 200}));
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(CanvasInputTest, RightReleaseOpensTheMenuOfWhatWasPressedAndARightDragOutOpensNothing) {
  bool opened = false;
  shell->OpenByPathAsync(QStringLiteral(QUORB_SOURCE_DIR "/examples/hello.quorbflow"), [&] { opened = true; });
  ASSERT_TRUE(WaitFor([&] { return opened; }));
  editor::GraphEditorViewModel& editor = Editor();
  const auto greet = editor.Find(QStringLiteral("greet"));
  ASSERT_TRUE(WaitFor([&] { return Canvas().CardOf(*greet) != nullptr; }));
  const QPoint title = OnTitle(*greet);
  RightClick(title, title);
  EXPECT_EQ(TakeOpenMenu(), (QStringList{"View output", "Run this node", "Toggle breakpoint", "Edit…"}));
  RightClick(title, title + QPoint(0, 400));
  EXPECT_EQ(TakeOpenMenu(), QStringList());

  // Connectors: one without connections opens nothing, one with a connection offers to delete it.
  NodeCard& card = *Canvas().CardOf(*greet);
  const auto connectorAt = [&](bool input, int index) {
    QGraphicsItem* connector = card.ConnectorAt(input, index);
    return Canvas().mapFromScene(connector->mapToScene(connector->boundingRect().center()));
  };
  ASSERT_EQ(editor.FindConnector(QStringLiteral("greet"), QStringLiteral("in1"), editor::PortDirection::Input)->IsConnected(), true);
  RightClick(connectorAt(true, 0), connectorAt(true, 0));
  EXPECT_EQ(TakeOpenMenu(), QStringList{"Delete connection"});
  const std::size_t connections = editor.Connections().Count();
  ASSERT_GE(greet->Input().Count(), 2u);
  ASSERT_FALSE(greet->Input().At(1)->IsConnected());
  RightClick(connectorAt(true, 1), connectorAt(true, 1));
  EXPECT_EQ(TakeOpenMenu(), QStringList());
  EXPECT_EQ(editor.Connections().Count(), connections);

  // A connection's own menu, on the line just after its source.
  canvas::CircuitConnection* line = Canvas().ShapeOf(*editor.Connections().At(0));
  ASSERT_NE(line, nullptr);
  const QPointF start = Canvas().ItemsHost().mapToScene(QPointF(line->Source().X + 6, line->Source().Y));
  RightClick(Canvas().mapFromScene(start), Canvas().mapFromScene(start));
  EXPECT_EQ(TakeOpenMenu(), QStringList{"Delete connection"});
}

TEST_F(CanvasInputTest, RevealCentresTheNodeAndFocusFollowsOnlyTheActiveCanvas) {
  AddNodes({{100, 200}});
  Editor().RevealNode(Node(0).Id());
  const auto centre = [&] {
    const canvas::Point location = Canvas().ViewportLocation();
    const canvas::Size size = Canvas().ViewportSize();
    return QPointF(location.X + size.Width / 2, location.Y + size.Height / 2);
  };
  ASSERT_TRUE(WaitFor([&] { return (centre() - QPointF(166, 230)).manhattanLength() < 0.01; }))
      << centre().x() << ", " << centre().y();

  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->InspectorPanel().FlowNameBox().setFocus();
  Editor().FocusCanvasRequested().Publish(Unit{});
  ASSERT_TRUE(WaitFor([&] { return Canvas().hasFocus(); }));
  // A request that runs after the user moved to another tab is dropped.
  window->InspectorPanel().FlowNameBox().setFocus();
  Editor().FocusCanvasRequested().Publish(Unit{});
  shell->NewDocument();
  QTest::qWait(50);
  EXPECT_FALSE(Canvas().hasFocus());
}

class TitleBarTest : public testing::MainWindowFixture {
protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    window->StartSystemMove = [this](QWindow&) { ++moves; };
  }
  // Presses the left button at `at` on `widget`, moves it by `by` and releases it there.
  static void Drag(QWidget& widget, QPoint at, QPoint by) {
    const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, p, widget.mapToGlobal(p), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + by, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + by, Qt::LeftButton, Qt::NoButton);
  }
  int moves = 0;
};

TEST_F(TitleBarTest, ThePlainBarMovesTheWindowAndItsControlsNever) {
  QMenuBar& menus = window->Menus();
  QPushButton& maximize = window->CaptionButton(1);
  Drag(maximize, maximize.rect().center(), {0, 40});
  Drag(maximize, maximize.rect().center(), {30, 0});
  EXPECT_EQ(moves, 0);
  EXPECT_FALSE(window->isMaximized());
  // A click that does not travel leaves the window where it is.
  QLabel* brand = nullptr;
  for (QLabel* label : window->TitleBar().findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("Quorb")) brand = label;
  }
  ASSERT_NE(brand, nullptr);
  Drag(*brand, brand->rect().center(), {0, 0});
  EXPECT_EQ(moves, 0);
  Drag(*brand, brand->rect().center(), {20, 5});
  EXPECT_EQ(moves, 1);
  const QPoint bare(menus.width() - 8, menus.height() / 2);
  ASSERT_EQ(menus.actionAt(bare), nullptr);
  Drag(menus, bare, {20, 5});
  EXPECT_EQ(moves, 2);
  EXPECT_FALSE(MainWindow::IsInteractiveTitleBarSource(&menus, bare));
  EXPECT_TRUE(MainWindow::IsInteractiveTitleBarSource(&menus, menus.actionGeometry(menus.actions().at(0)).center()));
  EXPECT_TRUE(MainWindow::IsInteractiveTitleBarSource(&maximize, {1, 1}));
  EXPECT_FALSE(MainWindow::IsInteractiveTitleBarSource(&window->TitleBar(), {100, 10}));
  EXPECT_FALSE(MainWindow::IsInteractiveTitleBarSource(nullptr, {}));

  // A double click on the bar toggles maximized and normal.
  QTest::mouseDClick(brand, Qt::LeftButton);
  EXPECT_TRUE(window->isMaximized());
  QTest::mouseDClick(&menus, Qt::LeftButton, {}, bare);
  EXPECT_FALSE(window->isMaximized());
  EXPECT_EQ(moves, 2);
}

}  // namespace
}  // namespace quorb::views
