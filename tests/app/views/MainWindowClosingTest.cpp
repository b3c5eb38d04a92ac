// Closing the main window through its shell: unsaved tabs, running flows, and closes that must not ask twice.
#include "app/views/MainWindow.h"

#include "app/views/StoppingRunsWindow.h"
#include "core/common/Error.h"
#include "MainWindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorb::views {
namespace {

using testing::WaitFor;

// The pids of this process's children whose program is `name`.
std::vector<int> ChildrenNamed(const std::string& name) {
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold spaces, so read around the last parenthesis.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    const int ppid = std::atoi(line.c_str() + close + 4);
    if (comm == name && ppid == ::getpid() && line[close + 2] != 'Z') found.push_back(std::stoi(pid));
  }
  ::closedir(proc);
  return found;
}

class MainWindowClosingTest : public testing::MainWindowFixture {
protected:
  // From now on answers every question by clicking `button` (closing it when empty), recording its title
  // and message. The polling timer belongs to the fixture, so nothing outlives the test.
  void AnswerEveryQuestion(const QString& button) {
    answerer.disconnect();
    QObject::connect(&answerer, &QTimer::timeout, [this, button] {
      auto* question = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (question == nullptr || !question->isVisible() || qobject_cast<StoppingRunsWindow*>(question)) return;
      const auto* message = question->findChild<QLabel*>(QStringLiteral("Message"));
      asked.push_back((question->windowTitle() + QStringLiteral(": ") + (message ? message->text() : QString())).toStdString());
      if (!whileAsked.empty()) {
        const std::function<void()> act = std::move(whileAsked.front());
        whileAsked.erase(whileAsked.begin());
        act();
      }
      if (button.isEmpty()) {
        question->close();
        return;
      }
      for (QPushButton* b : question->findChildren<QPushButton*>()) {
        if (b->text() == button) {
          b->click();
          return;
        }
      }
    });
    answerer.start(5);
  }

  // Opens a flow whose one node runs `sleep 300` and starts it.
  void StartALongRun() {
    const QString path = folder.filePath(QStringLiteral("wait.quorbflow"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("schemaVersion: \"0.1\"\n"
               "id: f_wait\n"
               "name: Wait\n"
               "createdAt: \"2026-01-01T00:00:00+00:00\"\n"
               "modifiedAt: \"2026-01-01T00:00:00+00:00\"\n"
               "nodes:\n"
               "  - id: wait\n"
               "    typeId: shell.run\n"
               "    parameters:\n"
               "      command: sleep\n"
               "      args: \"300\"\n"
               "connections: []\n");
    file.close();
    bool opened = false;
    shell->OpenByPathAsync(path, [&opened] { opened = true; });
    ASSERT_TRUE(WaitFor([&] { return opened && window->Editor() && window->Editor()->Nodes().Count() == 1; }));
    Editor().RunCommand().Execute(Unit{});
    ASSERT_TRUE(WaitFor([&] { return Editor().IsBusy() && ChildrenNamed("sleep").size() == 1; }));
  }

  QTemporaryDir folder;
  QTimer answerer;
  std::vector<std::string> asked;
  std::vector<std::function<void()>> whileAsked;
};

TEST_F(MainWindowClosingTest, ClosesOnceTheShellAgreesAndAfterwardsWithoutAsking) {
  AnswerEveryQuestion(QString());
  // The attempt itself is refused; the window goes once the shell has agreed, without a question.
  EXPECT_FALSE(window->close());
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_TRUE(asked.empty());
  window->show();
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(asked.empty());
}

TEST_F(MainWindowClosingTest, CancelledPromptKeepsTheWindowOpenAndAnotherCloseMeanwhileAsksNothing) {
  const std::string prompt = "Unsaved changes: Save changes to the current flow before continuing?";
  shell->SetName(QStringLiteral("Edited"));
  ASSERT_TRUE(shell->ActiveDocument()->IsDirty());
  bool refused = false;
  whileAsked.push_back([&] { refused = !window->close(); });
  AnswerEveryQuestion(QStringLiteral("Cancel"));
  window->close();
  ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
  // Let a second protocol, had the close during the prompt started one, ask its question.
  QTest::qWait(200);
  EXPECT_EQ(asked, std::vector<std::string>{prompt});
  EXPECT_TRUE(refused);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(shell->ActiveDocument()->IsDirty());

  // The next close asks again; discarding lets the window go.
  AnswerEveryQuestion(QStringLiteral("Discard"));
  window->close();
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_EQ(asked, (std::vector<std::string>{prompt, prompt}));
}

TEST_F(MainWindowClosingTest, AProtocolThatFailsWithoutAnAnswerLeavesTheWindowClosable) {
  // Two unsaved tabs: the first is saved, then the question about the second fails, after the save, where no
  // caller is left to hear of it.
  shell->SetName(QStringLiteral("First"));
  shell->NewDocument();
  shell->SetName(QStringLiteral("Second"));
  const QString path = folder.filePath(QStringLiteral("first.quorbflow"));
  Disposable saveAs = shell->SaveFlowAsInteraction().RegisterHandler(
      [path](const QString&) { return std::optional<QString>(path); });
  int questions = 0;
  Disposable confirm = shell->ConfirmUnsavedInteraction().RegisterHandler([&questions](const Unit&) {
    ++questions;
    if (questions == 2) throw InvalidOperationError("The question could not be shown.");
    return questions == 1 ? SaveDiscardCancel::Save : SaveDiscardCancel::Discard;
  });
  EXPECT_FALSE(window->close());
  ASSERT_TRUE(WaitFor([&] { return questions == 2; }));
  QTest::qWait(50);
  EXPECT_TRUE(window->isVisible());

  // The next close asks again and goes.
  window->close();
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_EQ(questions, 3);
}

TEST_F(MainWindowClosingTest, RunningFlowIsStoppedAfterConfirmationAndOnlyThenTheWindowCloses) {
  StartALongRun();
  const std::string question = "Run in progress: Runs are in progress. Stop them and exit?";

  AnswerEveryQuestion(QStringLiteral("Cancel"));
  window->close();
  ASSERT_TRUE(WaitFor([&] { return !asked.empty(); }));
  QTest::qWait(100);
  EXPECT_EQ(asked, std::vector<std::string>{question});
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(Editor().IsBusy());
  EXPECT_EQ(ChildrenNamed("sleep").size(), 1u);

  AnswerEveryQuestion(QStringLiteral("Stop"));
  window->close();
  ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_EQ(asked, (std::vector<std::string>{question, question}));
  // The waiting window closed because every stop had finished: nothing of the run is left.
  EXPECT_FALSE(Editor().IsBusy());
  EXPECT_TRUE(ChildrenNamed("sleep").empty());
}

}  // namespace
}  // namespace quorb::views
