// Closing the main window: unsaved tabs offered in turn, runs stopped after confirmation with the waiting task,
// and exiting anyway — with flows that wait on the real engine until they are stopped, so disposal while a run
// is still stopping is checked under the sanitizers.
#include "app/shell/ShellViewModel.h"

#include "ShellTestEditors.h"
#include "kit/KitProbe.h"
#include "kit/KitRegistry.h"
#include "kit/ManualClock.h"
#include "mvvm/QtTestSupport.h"
#include "mvvm/UiDispatcher.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorb {
namespace {

using testing::EngineEditor;
using testing::StandInEditor;

// The real file service, whose text saves can be made to fail with an error the shell does not expect.
class BreakableFiles final : public IFlowFileService {
public:
  explicit BreakableFiles(std::shared_ptr<const GraphSerializer> serializer) : real_(std::move(serializer)) {}

  FlowDocument LoadAsync(const std::string& path, std::shared_ptr<const INodeDefinitionProvider> definitions,
                         std::stop_token cancellation) const override {
    return real_.LoadAsync(path, std::move(definitions), cancellation);
  }
  void SaveAsync(const std::string& path, const FlowDocument& document, std::stop_token cancellation) const override {
    real_.SaveAsync(path, document, cancellation);
  }
  void WriteNewAsync(const std::string& path, const FlowDocument& document,
                     std::stop_token cancellation) const override {
    real_.WriteNewAsync(path, document, cancellation);
  }
  void SaveTextAsync(const std::string& path, const std::string& text, std::stop_token cancellation) const override {
    if (broken) throw std::logic_error("unexpected");
    real_.SaveTextAsync(path, text, cancellation);
  }
  void WriteNewTextAsync(const std::string& path, const std::string& text,
                         std::stop_token cancellation) const override {
    real_.WriteNewTextAsync(path, text, cancellation);
  }
  bool Exists(const std::string& path) const override { return real_.Exists(path); }

  std::atomic<bool> broken{false};

private:
  FlowFileService real_;
};

class ClosingProtocolTest : public ::testing::Test {
protected:
  ClosingProtocolTest() {
    testing::EnsureQtApp();
    ShellServices services;
    services.Editors = [this](std::shared_ptr<GraphModel> graph) {
      return std::make_shared<EngineEditor>(std::move(graph), registry_, ui_, *pool_);
    };
    services.Registry = registry_;
    services.Files = files_;
    services.Codec = std::make_shared<FlowSourceCodec>(serializer_, registry_);
    services.Clock = std::make_shared<testkit::ManualClock>();
    shell_ = std::make_unique<ShellViewModel>(std::move(services), ui_, *pool_);
    handlers_.Add(shell_->ShowMessageInteraction().RegisterHandler([this](const QString& text) {
      messages_ << text;
      return Unit{};
    }));
  }

  ~ClosingProtocolTest() override {
    // The order of the application's exit: the shell (and with it every document) first, then the pool.
    handlers_.Dispose();
    shell_.reset();
    pool_.reset();
    testing::PumpPending();
  }

  // Starts a run of a flow that waits on the engine until it is stopped, in `document`'s editor.
  void StartWaitingRun(const ShellViewModel::DocumentPtr& document, const std::string& key) {
    GraphModel& graph = *document->Editor().Graph();
    graph.AddNode("test.source", key + "-source", 0, 0);
    NodeModel& wait = graph.AddNode("test.wait", key + "-wait", 200, 0);
    wait.SetParameter("key", key);
    ASSERT_TRUE(graph.Connect(key + "-source", "out", key + "-wait", "in"));
    static_cast<EngineEditor&>(document->Editor()).StartRun();
    ASSERT_TRUE(probe_->WaitFor("test.wait:" + key, std::chrono::seconds(10)));
  }

  std::optional<bool> TryClose() {
    std::optional<bool> answer;
    shell_->TryCloseAsync([&](bool mayClose) { answer = mayClose; });
    EXPECT_TRUE(testing::PumpUntil([&] { return answer.has_value(); }));
    return answer;
  }

  std::shared_ptr<testkit::KitProbe> probe_ = std::make_shared<testkit::KitProbe>();
  std::shared_ptr<NodeRegistry> registry_ = testkit::MakeKitRegistry(probe_);
  std::shared_ptr<GraphSerializer> serializer_ = std::make_shared<GraphSerializer>();
  std::shared_ptr<BreakableFiles> files_ = std::make_shared<BreakableFiles>(serializer_);
  QtUiDispatcher ui_;
  std::unique_ptr<WorkerPool> pool_ = std::make_unique<WorkerPool>();
  QStringList messages_;
  DisposableBag handlers_;
  std::unique_ptr<ShellViewModel> shell_;
};

TEST_F(ClosingProtocolTest, WithNothingDirtyAndNoRunTheWindowClosesWithoutAQuestion) {
  // No handler is registered for any question: asking one would fail the close.
  EXPECT_EQ(TryClose(), true);
}

TEST_F(ClosingProtocolTest, DiscardThenCancelKeepsTheWindowOpenAndBothTabsDirty) {
  shell_->NewDocument();
  const auto tabs = shell_->Documents().Items();
  for (const auto& tab : tabs) static_cast<StandInEditor&>(tab->Editor()).Changed().Publish(Unit{});
  std::vector<SaveDiscardCancel> answers = {SaveDiscardCancel::Discard, SaveDiscardCancel::Cancel};
  std::vector<ShellViewModel::DocumentPtr> asked;
  handlers_.Add(shell_->ConfirmUnsavedInteraction().RegisterHandler([&](const Unit&) {
    asked.push_back(shell_->ActiveDocument());
    const SaveDiscardCancel answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }));
  EXPECT_EQ(TryClose(), false);
  EXPECT_EQ(asked, tabs);
  EXPECT_TRUE(tabs[0]->IsDirty());
  EXPECT_TRUE(tabs[1]->IsDirty());

  // A save whose picker is cancelled keeps the window open too.
  answers = {SaveDiscardCancel::Save};
  handlers_.Add(shell_->SaveFlowAsInteraction().RegisterHandler([](const QString&) { return std::optional<QString>(); }));
  EXPECT_EQ(TryClose(), false);
}

TEST_F(ClosingProtocolTest, ASecondCloseWhileOneIsDecidingIsRefusedAtOnceWithoutAQuestion) {
  // Two callers (the main window, an update's restart) ask while the first protocol is at its prompt and
  // while its save is being written; only the first protocol asks and decides.
  QTemporaryDir folder;
  const auto tab = shell_->ActiveDocument();
  static_cast<StandInEditor&>(tab->Editor()).Changed().Publish(Unit{});
  int prompts = 0;
  std::vector<std::optional<bool>> meanwhile;
  const auto askAgain = [&] {
    std::optional<bool> second;
    shell_->TryCloseAsync([&second](bool mayClose) { second = mayClose; });
    meanwhile.push_back(second);
  };
  SaveDiscardCancel reply = SaveDiscardCancel::Cancel;
  handlers_.Add(shell_->ConfirmUnsavedInteraction().RegisterHandler([&](const Unit&) {
    if (++prompts == 1) askAgain();
    return reply;
  }));
  EXPECT_EQ(TryClose(), false);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(meanwhile, std::vector<std::optional<bool>>{false});

  // Once answered, the next attempt decides afresh; its save goes to the pool and a close meanwhile is refused.
  reply = SaveDiscardCancel::Save;
  handlers_.Add(shell_->SaveFlowAsInteraction().RegisterHandler(
      [&](const QString&) { return std::optional<QString>(folder.filePath(QStringLiteral("saved.quorbflow"))); }));
  std::optional<bool> answer;
  shell_->TryCloseAsync([&](bool mayClose) { answer = mayClose; });
  EXPECT_FALSE(answer.has_value());
  askAgain();
  ASSERT_TRUE(testing::PumpUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer, true);
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(meanwhile, (std::vector<std::optional<bool>>{false, false}));
  EXPECT_FALSE(tab->IsDirty());
}

TEST_F(ClosingProtocolTest, AProtocolThatFailsWithoutAnsweringDoesNotBlockTheNextClose) {
  QTemporaryDir folder;
  const auto tab = shell_->ActiveDocument();
  static_cast<StandInEditor&>(tab->Editor()).Changed().Publish(Unit{});
  int prompts = 0;
  SaveDiscardCancel reply = SaveDiscardCancel::Save;
  handlers_.Add(shell_->ConfirmUnsavedInteraction().RegisterHandler([&](const Unit&) {
    ++prompts;
    return reply;
  }));
  handlers_.Add(shell_->SaveFlowAsInteraction().RegisterHandler(
      [&](const QString&) { return std::optional<QString>(folder.filePath(QStringLiteral("saved.quorbflow"))); }));
  // The save fails with an error the shell does not expect: it is logged, and the protocol never answers.
  files_->broken = true;
  bool answered = false;
  auto held = std::make_shared<int>(0);  // shared with the answer, to see when the protocol lets go of it
  shell_->TryCloseAsync([&answered, held](bool) { answered = true; });
  ASSERT_TRUE(testing::PumpUntil([&] { return held.use_count() == 1; }));
  EXPECT_FALSE(answered);
  EXPECT_TRUE(tab->IsDirty());

  reply = SaveDiscardCancel::Discard;
  EXPECT_EQ(TryClose(), true);
  EXPECT_EQ(prompts, 2);
}

TEST_F(ClosingProtocolTest, RunsAreStoppedAfterConfirmationAndTheWindowWaitsForThem) {
  shell_->NewDocument();
  const auto tabs = shell_->Documents().Items();
  StartWaitingRun(tabs[0], "one");
  StartWaitingRun(tabs[1], "two");

  QStringList questions;
  bool stop = false;
  handlers_.Add(shell_->ConfirmStopRunsInteraction().RegisterHandler([&](const QString& question) {
    questions << question;
    return stop;
  }));
  EXPECT_EQ(TryClose(), false);
  EXPECT_EQ(questions, QStringList{"Runs are in progress. Stop them and exit?"});
  EXPECT_TRUE(tabs[0]->Editor().IsBusy());
  EXPECT_FALSE(probe_->WaitFor("test.wait:one:canceled", std::chrono::milliseconds(50)));

  stop = true;
  std::vector<QString> headersWhileWaiting;
  bool completedWhenClosed = false;
  handlers_.Add(shell_->StoppingRunsInteraction().RegisterHandler([&](const std::shared_ptr<StopTask>& task) {
    for (const auto& tab : tabs) headersWhileWaiting.push_back(tab->TabHeader());
    // The waiting window: closes itself once every stop has finished.
    EXPECT_TRUE(testing::PumpUntil([&] { return task->IsCompleted(); }));
    completedWhenClosed = task->IsCompleted();
    return Unit{};
  }));
  EXPECT_EQ(TryClose(), true);
  EXPECT_TRUE(completedWhenClosed);
  EXPECT_EQ(headersWhileWaiting, (std::vector<QString>{QString::fromUtf8("Untitled — Stopping…"),
                                                        QString::fromUtf8("Untitled — Stopping…")}));
  EXPECT_FALSE(tabs[0]->Editor().IsBusy());
  EXPECT_FALSE(tabs[1]->Editor().IsBusy());
  EXPECT_TRUE(probe_->WaitFor("test.wait:one:canceled", std::chrono::seconds(1)));
  EXPECT_TRUE(probe_->WaitFor("test.wait:two:canceled", std::chrono::seconds(1)));
}

TEST_F(ClosingProtocolTest, ExitingAnywayLeavesTheStoppingRunToTheEngineUntilItHasLetGo) {
  const auto tab = shell_->ActiveDocument();
  StartWaitingRun(tab, "anyway");
  handlers_.Add(shell_->ConfirmStopRunsInteraction().RegisterHandler([](const QString&) { return true; }));
  handlers_.Add(shell_->StoppingRunsInteraction().RegisterHandler([](const std::shared_ptr<StopTask>&) {
    return Unit{};  // "Exit anyway": the window closes at once
  }));
  EXPECT_EQ(TryClose(), true);
  // The application exits now: the shell goes with the run still stopping, then the pool. The fixture's
  // teardown does exactly that; the sanitizers see any use of a freed editor, executor or graph.
  shell_.reset();
  EXPECT_TRUE(probe_->WaitFor("test.wait:anyway:canceled", std::chrono::seconds(1)));
}

TEST_F(ClosingProtocolTest, AStopThatFailsStillCompletesTheWait) {
  // A stand-in editor whose stop fails, beside a real run.
  const auto tab = shell_->ActiveDocument();
  StartWaitingRun(tab, "real");
  auto failing = std::make_shared<StandInEditor>(std::make_shared<GraphModel>(registry_));
  failing->SetBusy(true);
  shell_->Documents().Append(std::make_shared<FlowDocumentViewModel>(
      failing, FlowMetadata{.Id = "f_fail", .Name = "Failing", .Description = "", .CreatedAt = {}, .ModifiedAt = {}},
      std::nullopt, FlowFormat::Yaml));
  handlers_.Add(shell_->ConfirmStopRunsInteraction().RegisterHandler([](const QString&) { return true; }));
  bool completed = false;
  handlers_.Add(shell_->StoppingRunsInteraction().RegisterHandler([&](const std::shared_ptr<StopTask>& task) {
    failing->FinishStop(std::make_exception_ptr(InvalidOperationError("stop failed")));
    completed = testing::PumpUntil([&] { return task->IsCompleted(); });
    return Unit{};
  }));
  EXPECT_EQ(TryClose(), true);
  EXPECT_TRUE(completed);
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(ClosingProtocolTest, ClosingARunningTabStopsTheRealRunAndThenReplacesTheTab) {
  const auto tab = shell_->ActiveDocument();
  StartWaitingRun(tab, "tab");
  handlers_.Add(shell_->ConfirmStopRunsInteraction().RegisterHandler([](const QString&) { return true; }));
  bool finished = false;
  shell_->CloseTabAsync(tab, [&] { finished = true; });
  ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  EXPECT_EQ(tab->TabHeader(), QString::fromUtf8("Untitled — Stopping…"));
  ASSERT_TRUE(testing::PumpUntil([&] { return shell_->ActiveDocument() != tab; }));
  EXPECT_EQ(shell_->Documents().Count(), 1u);
  EXPECT_EQ(shell_->ActiveDocument()->TabHeader(), "Untitled");
  EXPECT_TRUE(probe_->WaitFor("test.wait:tab:canceled", std::chrono::seconds(1)));
}

// Told to end by a signal, the shell stops every run without asking anything (no interaction has a handler
// here: raising one would fail), also past a dirty tab and a stop that fails, and then answers once.
TEST_F(ClosingProtocolTest, StoppingAllRunsForATerminationAsksNothingAndAnswersOnceAllHaveStopped) {
  int answers = 0;
  shell_->StopAllRunsAsync([&] { ++answers; });
  ASSERT_TRUE(testing::PumpUntil([&] { return answers == 1; }));

  shell_->NewDocument();
  const auto tabs = shell_->Documents().Items();
  StartWaitingRun(tabs[0], "one");
  StartWaitingRun(tabs[1], "two");
  static_cast<StandInEditor&>(tabs[1]->Editor()).Changed().Publish(Unit{});
  ASSERT_TRUE(tabs[1]->IsDirty());
  auto failing = std::make_shared<StandInEditor>(std::make_shared<GraphModel>(registry_));
  failing->SetBusy(true);
  shell_->Documents().Append(std::make_shared<FlowDocumentViewModel>(
      failing, FlowMetadata{.Id = "f_fail", .Name = "Failing", .Description = "", .CreatedAt = {}, .ModifiedAt = {}},
      std::nullopt, FlowFormat::Yaml));

  shell_->StopAllRunsAsync([&] { ++answers; });
  EXPECT_EQ(tabs[0]->TabHeader(), QString::fromUtf8("Untitled — Stopping…"));
  EXPECT_TRUE(probe_->WaitFor("test.wait:one:canceled", std::chrono::seconds(10)));
  EXPECT_TRUE(probe_->WaitFor("test.wait:two:canceled", std::chrono::seconds(10)));
  ASSERT_TRUE(testing::PumpUntil([&] { return !tabs[0]->Editor().IsBusy() && !tabs[1]->Editor().IsBusy(); }));
  testing::PumpPending();
  EXPECT_EQ(answers, 1) << "answered before the failing stop finished";
  failing->FinishStop(std::make_exception_ptr(InvalidOperationError("stop failed")));
  ASSERT_TRUE(testing::PumpUntil([&] { return answers == 2; }));
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_TRUE(tabs[1]->IsDirty());
}

}  // namespace
}  // namespace quorb
