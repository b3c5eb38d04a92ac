// The main window's answers to its shell's and active editor's questions, with the real shell behind it.
#include "app/views/MainWindow.h"
#include "app/views/MainWindowInteractions.h"

#include "app/shell/CompositionRoot.h"
#include "app/views/NodeOutputWindow.h"
#include "app/views/NodeWizardWindow.h"
#include "app/views/PaletteView.h"
#include "app/views/SecretsSettingsView.h"
#include "app/views/SettingsWindow.h"
#include "editor/RunActivityStore.h"
#include "MainWindowFixture.h"
#include "ModalQuestion.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

namespace quorb::views {
namespace {

using testing::AnswerNextQuestion;
using testing::SeenQuestion;
using testing::WhenQuestionOpens;

using testing::WaitFor;

// Puts questions to the window through the interactions of the real shell and its active editor,
// and checks both what is shown and what is answered. A callback that acts on the dialog is armed
// before the question is asked, because Handle returns the answer and so cannot come back while
// the dialog is still open. Cards, menus and replaceable pickers lead to the same handlers from
// the user's side. Output windows differ: they stay open after Handle returns, so their closing is
// followed by processing events.
class MainWindowInteractionsTest : public testing::MainWindowFixture {
protected:
  // Clicks the first library card and answers the wizard that opens by accepting or rejecting it.
  void PickFromLibrary(bool accept) {
    // A fatal assertion leaves this helper but not the test that called it. It stands first
    // because front() on an empty list would be undefined.
    ASSERT_FALSE(window->Palette().Cards().empty());
    bool asked = false;
    // Any other kind of dialog leaves `asked` false, so the wait below fails rather than taking
    // the wrong window for the wizard.
    WhenQuestionOpens(window.get(), [&asked, accept](QDialog& dialog) {
      asked = qobject_cast<NodeWizardWindow*>(&dialog) != nullptr;
      accept ? dialog.accept() : dialog.reject();
    });
    window->Palette().Cards().front()->click();
    // Processing events here covers a wizard that opens from a later event as well as one opened
    // during the click.
    ASSERT_TRUE(WaitFor([&] { return asked; }));
  }
};

TEST_F(MainWindowInteractionsTest, LibraryPickShowsTheWizardAndAddsOnlyWhenAccepted) {
  PickFromLibrary(false);
  // A rejected pick has no result to wait for, so pending events get one pass in which a wrongly
  // added node could still appear.
  QApplication::processEvents();
  EXPECT_EQ(Editor().Nodes().Count(), 0u);
  PickFromLibrary(true);
  // The node may arrive after the wizard has closed, hence a wait and not a direct comparison.
  EXPECT_TRUE(WaitFor([&] { return Editor().Nodes().Count() == 1; }));
}

TEST_F(MainWindowInteractionsTest, OnlyTheActiveTabsEditorIsAnswered) {
  editor::GraphEditorViewModel* first = window->Editor();
  EXPECT_TRUE(first->EditNodeInteraction().HasHandler());
  shell->NewDocument();
  // The switch of editor is awaited before the old one is checked, since its handlers are removed
  // as part of that switch.
  ASSERT_TRUE(WaitFor([&] { return window->Editor() != first; }));
  EXPECT_FALSE(first->EditNodeInteraction().HasHandler());
  EXPECT_FALSE(first->ShowOutputInteraction().HasHandler());
  PickFromLibrary(true);
  EXPECT_TRUE(WaitFor([&] { return Editor().Nodes().Count() == 1; }));
  // Unbinding the shell leaves both unanswered.
  editor::GraphEditorViewModel* second = window->Editor();
  // `second` is read before this line so that the check after it still concerns the editor that
  // had been bound.
  window->SetDataContext(nullptr);
  EXPECT_FALSE(second->EditNodeInteraction().HasHandler());
  EXPECT_FALSE(shell->ShowMessageInteraction().HasHandler());
}

TEST_F(MainWindowInteractionsTest, MessageWindowHasTheErrorTitleAndOneOk) {
  SeenQuestion seen;
  AnswerNextQuestion(window.get(), QStringLiteral("OK"), seen);
  // The message is 18 + 60 + 1 + 300 = 379 characters, and the run of 300 has no space to break
  // at, so wrapping between words alone would not keep the window narrow.
  shell->ShowMessageInteraction().Handle(QStringLiteral("Something failed. ") + QString(60, QChar('x')) + " " + QString(300, QChar('y')));
  EXPECT_EQ(seen.title, QStringLiteral("Error"));
  EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
  EXPECT_FALSE(seen.resizable);
  EXPECT_GE(seen.narrowestButton, 90);
  // A long message wraps within the window's 480.
  EXPECT_LE(seen.size.width(), 480);

  // OK is the default button: Enter closes the window as Escape does.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    bool closedByKey = false;
    WhenQuestionOpens(window.get(), [&closedByKey, key](QDialog& dialog) {
      QTest::keyClick(&dialog, key);
      // keyClick delivers the key before returning, so visibility already tells whether this key
      // closed the dialog.
      closedByKey = !dialog.isVisible();
      // Without this a key that does nothing would leave the dialog open and Handle below would
      // not return; now the round fails and the loop goes on.
      if (!closedByKey) dialog.reject();
    });
    shell->ShowMessageInteraction().Handle(QStringLiteral("Something failed."));
    EXPECT_TRUE(closedByKey);
  }
}

TEST_F(MainWindowInteractionsTest, UnsavedPromptAnswersByButtonAndCancelsOnClose) {
  struct Case {
    QString button;
    SaveDiscardCancel answer;
  };
  for (const Case& c : {Case{"Save", SaveDiscardCancel::Save}, Case{"Discard", SaveDiscardCancel::Discard},
                        Case{"Cancel", SaveDiscardCancel::Cancel}, Case{"", SaveDiscardCancel::Cancel}}) {
    SCOPED_TRACE(c.button.toStdString());
    SeenQuestion seen;
    // Armed again in each round, because one registration serves one question.
    AnswerNextQuestion(window.get(), c.button, seen);
    EXPECT_EQ(shell->ConfirmUnsavedInteraction().Handle(Unit{}), c.answer);
    EXPECT_EQ(seen.title, QStringLiteral("Unsaved changes"));
    EXPECT_EQ(seen.message, QStringLiteral("Save changes to the current flow before continuing?"));
    EXPECT_EQ(seen.buttons, (QStringList{"Save", "Discard", "Cancel"}));
    EXPECT_FALSE(seen.resizable);
  }
}

TEST_F(MainWindowInteractionsTest, ConfirmationsPutCancelFirstAndAnswerByButtonOrKey) {
  SeenQuestion seen;
  AnswerNextQuestion(window.get(), QStringLiteral("Stop"), seen);
  EXPECT_TRUE(shell->ConfirmStopRunsInteraction().Handle(QStringLiteral("A run is in progress. Stop it and close?")));
  EXPECT_EQ(seen.title, QStringLiteral("Run in progress"));
  EXPECT_EQ(seen.message, QStringLiteral("A run is in progress. Stop it and close?"));
  EXPECT_EQ(seen.buttons, (QStringList{"Cancel", "Stop"}));
  EXPECT_GE(seen.size.width(), 360);

  AnswerNextQuestion(window.get(), QString(), seen);
  EXPECT_FALSE(Editor().ConfirmScopeDeleteInteraction().Handle(editor::ScopeDeleteConfirmViewModel(2)));
  EXPECT_EQ(seen.title, QStringLiteral("Delete scope pair"));
  EXPECT_EQ(seen.buttons, (QStringList{"Cancel", "Delete both"}));

  // Escape declines and Return confirms, so the confirming button is the default one although
  // these questions are cancelled by Escape.
  for (const auto& [key, answer] : {std::pair{Qt::Key_Escape, false}, std::pair{Qt::Key_Return, true}}) {
    // The init-capture makes a plain copy of the structured binding, which lambdas could not
    // capture directly before C++20.
    WhenQuestionOpens(window.get(), [key = key](QDialog& dialog) { QTest::keyClick(&dialog, key); });
    EXPECT_EQ(Editor().ConfirmContractDeleteInteraction().Handle(editor::FlowContractDeleteConfirmViewModel()), answer);
  }
}

TEST_F(MainWindowInteractionsTest, SecretsMenuOpensAFreshSettingsWindowEachTime) {
  auto* secrets = window->findChild<QAction*>(QStringLiteral("Secrets"));
  ASSERT_NE(secrets, nullptr);
  QStringList namesSeen;
  // The first round types a name and the second types nothing, so a window or page kept between
  // rounds would show the old name in the second.
  for (const QString& typed : {QStringLiteral("openai_api_key"), QString()}) {
    bool opened = false;
    WhenQuestionOpens(window.get(), [&, typed](QDialog& dialog) {
      auto* settings = qobject_cast<SettingsWindow*>(&dialog);
      ASSERT_NE(settings, nullptr);
      opened = true;
      EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
      EXPECT_EQ(settings->parentWidget(), window.get());
      ASSERT_NE(settings->Page().ViewModel(), nullptr);
      // Read before typing, so the list holds what each window started with.
      namesSeen << settings->Page().NameBox().text();
      if (!typed.isEmpty()) QTest::keyClicks(&settings->Page().NameBox(), typed);
      EXPECT_EQ(settings->Page().ViewModel()->NewName(), typed);
      settings->CloseButton().click();
    });
    // No wait follows: trigger must come back after the dialog has been answered and closed, with
    // `opened` already set.
    secrets->trigger();
    ASSERT_TRUE(opened);
  }
  // Nothing typed in the first window survives into the second.
  EXPECT_EQ(namesSeen, (QStringList{QString(), QString()}));
}

TEST_F(MainWindowInteractionsTest, PickersAreReplaceableAndCancellingOpensNothing) {
  int asked = 0;
  // The window was bound in SetUp, so replacing the picker now works because the handler looks it
  // up when the question is asked.
  window->Interactions().OpenFlowPicker = [&asked](QWidget&) -> std::optional<QString> {
    ++asked;
    return std::nullopt;
  };
  QString suggested;
  window->Interactions().SaveFlowPicker = [&suggested](QWidget&, const QString& name) -> std::optional<QString> {
    suggested = name;
    // No file is created at this path; the test follows the answer from the picker to the caller
    // and nothing is saved.
    return QStringLiteral("/tmp/x.quorbflow");
  };
  EXPECT_EQ(shell->OpenFlowInteraction().Handle(Unit{}), std::nullopt);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(shell->SaveFlowAsInteraction().Handle(QStringLiteral("Untitled.quorbflow")), QStringLiteral("/tmp/x.quorbflow"));
  EXPECT_EQ(suggested, QStringLiteral("Untitled.quorbflow"));
}

TEST_F(MainWindowInteractionsTest, OneOutputWindowPerOutputUntilClosed) {
  Editor().Graph().AddNode("text.format", std::string("a"), 40, 40);
  // The node was added to the graph model; Hydrate brings it into the editor's Nodes, which the
  // next lines read.
  Editor().Hydrate();
  ASSERT_EQ(Editor().Nodes().Count(), 1u);
  auto output = std::make_shared<editor::NodeOutputViewModel>(Editor().Nodes().At(0), editor::OutputSnapshot::Empty());
  int closed = 0;
  // Declared after `closed`, so it is destroyed first and its callback cannot write to a counter
  // that is gone.
  const Disposable closedLink = output->Closed().Subscribe([&closed](const Unit&) { ++closed; });
  const auto windows = [&] { return window->findChildren<NodeOutputWindow*>().size(); };
  Editor().ShowOutputInteraction().Handle(output);
  Editor().ShowOutputInteraction().Handle(output);
  EXPECT_EQ(windows(), 1);
  EXPECT_EQ(window->Interactions().OpenOutputWindows(), 1u);
  // The editor asking it to close closes it, after the current operation.
  output->CloseRequested().Publish(Unit{});
  // Still zero straight after the request, which shows that closing is put off and does not
  // destroy the window inside the caller's own operation.
  EXPECT_EQ(closed, 0);
  ASSERT_TRUE(WaitFor([&] { return closed == 1; }));
  EXPECT_EQ(window->Interactions().OpenOutputWindows(), 0u);
  // The count of open windows drops before the widget has necessarily left its parent's children,
  // so the widget is awaited separately.
  ASSERT_TRUE(WaitFor([&] { return windows() == 0; }));
  Editor().ShowOutputInteraction().Handle(output);
  EXPECT_EQ(window->Interactions().OpenOutputWindows(), 1u);
}

TEST_F(MainWindowInteractionsTest, OutputWindowsOpenOverTheMainWindowWithoutCoveringEachOther) {
  Editor().Graph().AddNode("text.format", std::string("a"), 40, 40);
  Editor().Graph().AddNode("text.format", std::string("b"), 40, 240);
  Editor().Hydrate();
  ASSERT_EQ(Editor().Nodes().Count(), 2u);
  std::vector<QRect> placed;
  std::vector<std::shared_ptr<editor::NodeOutputViewModel>> outputs;
  for (std::size_t i = 0; i < 2; ++i) {
    // The vector keeps each view model alive after its round, so the first window still has its
    // output while the second is placed.
    outputs.push_back(std::make_shared<editor::NodeOutputViewModel>(Editor().Nodes().At(i), editor::OutputSnapshot::Empty()));
    Editor().ShowOutputInteraction().Handle(outputs.back());
    NodeOutputWindow* shown = nullptr;
    for (NodeOutputWindow* w : window->findChildren<NodeOutputWindow*>()) {
      if (w->DataContext() == outputs.back().get()) shown = w;
    }
    ASSERT_NE(shown, nullptr);
    placed.push_back(shown->frameGeometry());
  }
  for (const QRect& frame : placed) {
    // The centre has to lie over the main window; the edges may reach past it.
    EXPECT_TRUE(window->frameGeometry().contains(frame.center())) << "over the main window";
  }
  // Different corners are enough: the windows may overlap as long as one does not lie exactly on
  // the other.
  EXPECT_NE(placed[0].topLeft(), placed[1].topLeft());
}

}  // namespace
}  // namespace quorb::views
