// The shell as the composition root builds it: real graph editors in its tabs, saving and reopening, source mode
// building a new editor, and an inner flow linked through the editor's parameter edit.
#include "app/shell/CompositionRoot.h"
#include "app/shell/FlowDocumentEditor.h"
#include "app/shell/ShellViewModel.h"

#include "core/project/ProjectTestKit.h"
#include "mvvm/QtTestSupport.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace quorb {
namespace {

using testing::TempFolder;

class ShellCompositionTest : public ::testing::Test {
protected:
  ShellCompositionTest() : root_(Offline()) { testing::EnsureQtApp(); }
  ~ShellCompositionTest() override {
    handlers_.Dispose();
    root_.Dispose();
  }

  static CompositionRoot::Options Offline() {
    CompositionRoot::Options options;
    options.CreateSecretStore = [](SecretStoreWarning) -> std::shared_ptr<IPlatformSecretStore> {
      return std::make_shared<NoSecretStore>();
    };
    return options;
  }

  static editor::GraphEditorViewModel& EditorOf(const ShellViewModel::DocumentPtr& document) {
    return static_cast<FlowDocumentEditor&>(document->Editor()).ViewModel();
  }

  CompositionRoot root_;
  TempFolder folder_;
  DisposableBag handlers_;
};

TEST_F(ShellCompositionTest, TabsHoldRealEditorsThatSaveReopenAndApplySource) {
  std::shared_ptr<ShellViewModel> shell = root_.Shell();
  EXPECT_EQ(root_.Shell(), shell);
  QStringList messages;
  handlers_.Add(shell->ShowMessageInteraction().RegisterHandler([&](const QString& text) {
    messages << text;
    return Unit{};
  }));
  const auto first = shell->ActiveDocument();
  editor::GraphEditorViewModel& editor = EditorOf(first);
  EXPECT_EQ(editor.Nodes().Count(), 0u);

  // Source mode: the applied text becomes a new real editor with its node view models, laid out.
  shell->ShowCodeCommand().Execute();
  first->Code().SetText(
      "schemaVersion: \"0.1\"\nid: f_app\nname: App\nnodes:\n  - id: sub\n    typeId: flow.run\n"
      "connections: []\n");
  shell->ShowCanvasCommand().Execute();
  ASSERT_FALSE(first->IsCodeMode()) << first->Code().Error().value_or("").toStdString();
  editor::GraphEditorViewModel& applied = EditorOf(first);
  EXPECT_NE(&applied, &editor);
  ASSERT_EQ(applied.Nodes().Count(), 1u);

  // Saved, then an inner flow created beside it and linked through the editor.
  const QString path = QString::fromStdString(folder_ / "app.quorbflow");
  handlers_.Add(shell->SaveFlowAsInteraction().RegisterHandler([&](const QString&) { return std::optional(path); }));
  std::optional<bool> saved;
  shell->SaveAsync(first, [&](bool ok) { saved = ok; });
  ASSERT_TRUE(testing::PumpUntil([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved);
  bool finished = false;
  shell->HandleOpenInnerFlowAsync(first, "sub", [&] { finished = true; });
  ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
  EXPECT_TRUE(std::filesystem::exists(folder_ / "sub.quorbflow"));
  EXPECT_EQ(first->Editor().TryGetFlowParameter("sub"), "sub.quorbflow");
  EXPECT_TRUE(first->IsDirty());
  EXPECT_EQ(shell->Documents().Count(), 2u);
  EXPECT_EQ(shell->CurrentPath(), QString::fromStdString(folder_ / "sub.quorbflow"));

  // The saved flow reopens from another spelling into its own tab, with its editor hydrated.
  shell->SetActiveDocument(shell->Documents()[1]);
  finished = false;
  shell->OpenByPathAsync(QString::fromStdString(folder_ / "./app.quorbflow"), [&] { finished = true; });
  ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  EXPECT_EQ(shell->ActiveDocument(), first);
}

TEST_F(ShellCompositionTest, ClosingATabStopsItsRealRunThroughTheEditorAndReportsAFailedStop) {
  std::shared_ptr<ShellViewModel> shell = root_.Shell();
  QStringList messages;
  handlers_.Add(shell->ShowMessageInteraction().RegisterHandler([&](const QString& text) {
    messages << text;
    return Unit{};
  }));
  handlers_.Add(shell->ConfirmStopRunsInteraction().RegisterHandler([](const QString&) { return true; }));
  const std::filesystem::path path = folder_ / "wait.quorbflow";
  {
    std::ofstream file(path);
    file << "schemaVersion: \"0.1\"\nid: f_wait\nname: Wait\nnodes:\n  - id: wait\n    typeId: shell.run\n"
            "    parameters:\n      command: sleep\n      args: \"300\"\nconnections: []\n";
  }
  bool opened = false;
  shell->OpenByPathAsync(QString::fromStdString(path), [&] { opened = true; });
  ASSERT_TRUE(testing::PumpUntil([&] { return opened; }));
  const auto tab = shell->ActiveDocument();
  const auto startRun = [&] {
    EditorOf(tab).RunCommand().Execute(Unit{});
    return testing::PumpUntil([&] { return tab->Editor().IsBusy(); });
  };

  // A handler of the editor's notifications fails as the stop goes out: the run still ends, and the tab stays
  // with the failure shown.
  ASSERT_TRUE(startRun());
  bool failOnce = true;
  Disposable failing = EditorOf(tab).WhenChanged("IsStopping", [&] {
    if (std::exchange(failOnce, false)) throw std::runtime_error("a handler failed");
  });
  bool closed = false;
  shell->CloseTabAsync(tab, [&] { closed = true; });
  ASSERT_TRUE(testing::PumpUntil([&] { return !messages.isEmpty(); }));
  EXPECT_TRUE(closed);
  EXPECT_EQ(messages, QStringList{"a handler failed"});
  EXPECT_FALSE(tab->Editor().IsBusy());
  EXPECT_FALSE(tab->IsStopping());
  EXPECT_EQ(shell->ActiveDocument(), tab);

  // Otherwise the tab goes once its run has been released.
  ASSERT_TRUE(startRun());
  shell->CloseTabAsync(tab, [] {});
  EXPECT_TRUE(tab->IsStopping());
  ASSERT_TRUE(testing::PumpUntil([&] { return shell->ActiveDocument() != tab; }));
  EXPECT_FALSE(tab->Editor().IsBusy());
  EXPECT_EQ(shell->Documents().Count(), 1u);
  EXPECT_EQ(messages.size(), 1);
}

}  // namespace
}  // namespace quorb
