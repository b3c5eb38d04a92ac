// The shell over real flow files and a worker pool: tabs, opening (one tab per file, however spelled), saving,
// closing, source mode, inner flows, project artifacts and projects, the run panel and updates. Editors are
// stand-ins (the tab's graph editor is not part of the shell); files, codec, scaffold and explorer are real.
#include "app/shell/ShellViewModel.h"

#include "ShellTestEditors.h"
#include "app/shell/ProjectExplorerViewModel.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/NodeResult.h"
#include "core/concurrency/WorkerPool.h"
#include "core/project/DirectoryProjectArtifactProvider.h"
#include "core/project/FlowProjectArtifactProvider.h"
#include "core/project/GraphFlowFileCodec.h"
#include "core/project/OpaqueDeploymentArtifactProvider.h"
#include "core/project/ProjectManifestSerializer.h"
#include "core/project/ProjectScaffold.h"
#include "core/project/ProjectScanner.h"
#include "core/project/ProjectTestKit.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "kit/KitRegistry.h"
#include "kit/ManualClock.h"
#include "mvvm/QtTestSupport.h"
#include "mvvm/UiDispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorb {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::StandInEditor;
using testing::TempFolder;
using testing::WriteFile;

// test.subflow: a node with the "flow" parameter of a sub-flow node.
class SubflowNode final : public INode {
public:
  NodeDescriptor Descriptor() const override { return {"test.subflow", "Sub-flow", "Runs a flow.", "Test", "test"}; }
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  std::vector<PortDescriptor> Outputs() const override { return {}; }
  std::vector<ParameterDescriptor> Parameters() const override {
    // StandInEditor::TryGetFlowParameter looks a parameter up by the exact name "flow", so
    // renaming it here would break the inner-flow test.
    return {ParameterDescriptor{.Name = "flow", .Default = "", .Label = "Flow"}};
  }
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }
};

// The text of a one-node YAML flow. The node has a ui position, so the file needs no layout. The
// name goes into both the id and the name: "A" gives id f_A and, once opened, the tab header "A".
std::string FlowText(const std::string& name) {
  return "schemaVersion: \"0.1\"\nid: f_" + name + "\nname: " + name +
         "\nnodes:\n  - id: a\n    typeId: merge.join\n    ui:\n      x: 1\n      y: 2\nconnections: []\n";
}

// Reports an update as ready from the start, so a shell given this service can enable its update
// command without any download being simulated.
class FakeUpdates final : public IShellUpdates {
public:
  void CheckAndPrepareAsync() override {}
  bool IsReady() const override { return true; }
  void ApplyAndRestart() override { ++applied; }
  int applied = 0;
};

// The fixture builds its shell late: the first Shell() call starts one with the default services.
// A test that needs other services must call Start itself before anything calls Shell(), Open,
// Save, Close or Headers.
class ShellTest : public ::testing::Test {
protected:
  ShellTest() {
    testing::EnsureQtApp();
    // The factory makes a new node per call, under the type id test.subflow that the inner-flow
    // test passes to AddNode. The registry is the one Services() hands to the shell and the source
    // codec.
    registry_->Register(std::make_shared<testkit::FunctionNodeFactory>([] { return std::make_unique<SubflowNode>(); }));
  }

  // The shell goes first, while the dispatcher, pool, handlers and editors are all still alive.
  // Callbacks already posted to the UI thread then run here, not in the middle of the next test.
  ~ShellTest() override {
    shell_.reset();
    testing::PumpPending();
  }

  // Explorer, Scaffold and Updates stay unset, which is why the project and update commands are
  // disabled in a default shell. A test that needs them fills them in on the returned value before
  // passing it to Start.
  ShellServices Services() {
    ShellServices services;
    services.Editors = [this](std::shared_ptr<GraphModel> graph) {
      auto editor = std::make_shared<StandInEditor>(std::move(graph));
      // This second owner keeps an editor alive after its tab is closed or its editor is replaced,
      // so a test can still read counters such as disposed through a plain reference.
      editors_.push_back(editor);
      return editor;
    };
    services.Registry = registry_;
    services.Files = std::make_shared<FlowFileService>(serializer_);
    services.Codec = std::make_shared<FlowSourceCodec>(serializer_, registry_);
    services.Clock = std::make_shared<testkit::ManualClock>();
    services.Settings = [] { return std::make_shared<ObservableObject>(); };
    return services;
  }

  ShellViewModel& Shell() {
    if (!shell_) Start(Services());
    return *shell_;
  }

  void Start(ShellServices services) {
    shell_ = std::make_unique<ShellViewModel>(std::move(services), ui_, pool_);
    // Each message the shell shows lands in messages_ in order, so a test can compare the whole
    // list and thereby also prove that nothing else was reported. Registration follows
    // construction, so a message from the constructor itself would not be recorded.
    handlers_.Add(shell_->ShowMessageInteraction().RegisterHandler([this](const QString& text) {
      messages_ << text;
      return Unit{};
    }));
  }

  // Opens a file and pumps the UI loop until the shell calls back, which it also does when the
  // open fails; callers tell the outcomes apart by tabs and messages. A failed ASSERT leaves just
  // this helper, and the calling test goes on.
  void Open(const std::string& path) {
    bool finished = false;
    Shell().OpenByPathAsync(QString::fromStdString(path), [&] { finished = true; });
    ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  }

  // The optional separates "no answer yet" from "answered false". ASSERT needs a function
  // returning void, so a missing answer is recorded with EXPECT and returned as false.
  bool Save(const ShellViewModel::DocumentPtr& document) {
    std::optional<bool> answer;
    Shell().SaveAsync(document, [&](bool saved) { answer = saved; });
    EXPECT_TRUE(testing::PumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(false);
  }

  // Completion means that the request was dealt with, not that the tab is gone: it also arrives
  // after a cancelled question and while a stop is still pending. Callers check the tabs
  // afterwards.
  void Close(const ShellViewModel::DocumentPtr& document) {
    bool finished = false;
    Shell().CloseTabAsync(document, [&] { finished = true; });
    ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  }

  std::vector<QString> Headers() {
    std::vector<QString> headers;
    for (const auto& document : Shell().Documents()) headers.push_back(document->TabHeader());
    return headers;
  }

  StandInEditor& EditorOf(const ShellViewModel::DocumentPtr& document) {
    // The cast is unchecked and holds because the factory in Services() makes nothing but
    // StandInEditor. A test that installs another factory must not use this helper unless its
    // editors derive from that class.
    return static_cast<StandInEditor&>(document->Editor());
  }

  std::shared_ptr<NodeRegistry> registry_ = testkit::MakeKitRegistry();
  std::shared_ptr<GraphSerializer> serializer_ = std::make_shared<GraphSerializer>();
  QtUiDispatcher ui_;
  WorkerPool pool_;
  TempFolder folder_;
  std::vector<std::shared_ptr<StandInEditor>> editors_;
  QStringList messages_;
  DisposableBag handlers_;
  // Declared last, so it would be destroyed before the dispatcher, pool and handlers above it even
  // without the explicit reset in the destructor. Keep it last when adding members.
  std::unique_ptr<ShellViewModel> shell_;
};

TEST_F(ShellTest, StartsWithOneBlankUntitledTab) {
  ShellViewModel& shell = Shell();
  ASSERT_EQ(shell.Documents().Count(), 1u);
  const auto& document = shell.ActiveDocument();
  ASSERT_EQ(document, shell.Documents()[0]);
  EXPECT_EQ(shell.Editor(), &document->Editor());
  EXPECT_EQ(document->TabHeader(), "Untitled");
  EXPECT_EQ(shell.Title(), QString::fromUtf8("Untitled — Quorb"));
  EXPECT_EQ(document->FlowId().left(2), "f_");
  // Two characters of prefix, "f_", and 26 more.
  EXPECT_EQ(document->FlowId().size(), 28);
  EXPECT_EQ(document->Format(), FlowFormat::Yaml);
  EXPECT_EQ(EditorOf(document).hydrated, 1);
  EXPECT_FALSE(shell.IsRunPanelOpen());
  EXPECT_EQ(shell.RunPanelHeight(), 200.0);
  // Services() sets no explorer, scaffold or updates, so these three commands have nothing to work
  // with.
  EXPECT_FALSE(shell.OpenProjectCommand().CanExecute());
  EXPECT_FALSE(shell.NewProjectCommand().CanExecute());
  EXPECT_FALSE(shell.ApplyUpdateCommand().CanExecute());
}

TEST_F(ShellTest, TheSameFileSpelledAnotherWayActivatesItsTabAndAnotherCaseIsAnotherFile) {
  WriteFile(folder_ / "sub/flow.quorbflow", FlowText("lower"));
  // The two names differ only in case, so this test needs a case-sensitive file system. On another
  // kind the second write would replace the first file and both paths would name one flow.
  WriteFile(folder_ / "sub/Flow.quorbflow", FlowText("upper"));
  fs::create_symlink(folder_ / "sub/flow.quorbflow", folder_ / "link.quorbflow");
  Open(folder_ / "sub/flow.quorbflow");
  // The blank start tab stays, so one opened file makes two tabs.
  ASSERT_EQ(Shell().Documents().Count(), 2u);
  const auto opened = Shell().ActiveDocument();
  EXPECT_EQ(opened->TabHeader(), "lower");
  EXPECT_EQ(opened->CurrentPath(), QString::fromStdString(folder_ / "sub/flow.quorbflow"));

  for (const std::string& spelling : {folder_ / "sub/./flow.quorbflow", folder_ / "sub/../sub/flow.quorbflow",
                                      folder_ / "link.quorbflow"}) {
    // Goes back to the blank tab first. Otherwise the opened tab would still be active from the
    // previous round, and the check below would pass even if Open activated nothing.
    Shell().SetActiveDocument(Shell().Documents()[0]);
    Open(spelling);
    EXPECT_EQ(Shell().Documents().Count(), 2u) << spelling;
    EXPECT_EQ(Shell().ActiveDocument(), opened) << spelling;
  }
  Open(folder_ / "sub/Flow.quorbflow");
  EXPECT_EQ(Headers(), (std::vector<QString>{"Untitled", "lower", "upper"}));
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(ShellTest, AFileWithoutPositionsOpensLaidOut) {
  WriteFile(folder_ / "bare.quorbflow",
            "schemaVersion: \"0.1\"\nid: f_bare\nnodes:\n  - id: a\n    typeId: merge.join\n  - id: b\n"
            "    typeId: merge.join\nconnections:\n  - id: c\n    fromNode: a\n    fromPort: out\n    toNode: b\n"
            "    toPort: in1\n");
  Open(folder_ / "bare.quorbflow");
  const GraphModel& graph = *Shell().ActiveDocument()->Editor().Graph();
  // Node a feeds node b, so the layout must put a strictly to the left. Equal positions, as for
  // nodes that were not laid out, fail the check.
  EXPECT_LT(graph.FindNode("a")->X, graph.FindNode("b")->X);
  // Positions worked out while opening do not count as an edit; otherwise just looking at such a
  // file would lead to a save question on closing.
  EXPECT_FALSE(Shell().ActiveDocument()->IsDirty());
}

TEST_F(ShellTest, AFileThatCannotBeOpenedBecomesAMessageAndNoTab) {
  WriteFile(folder_ / "broken.quorbflow", "{ not a flow");
  Open(folder_ / "missing.quorbflow");
  Open(folder_ / "broken.quorbflow");
  // A directory exists and has a path like a file, so it takes a different refusal from the
  // missing file: the message says it is not a regular file.
  Open(folder_.Path());
  EXPECT_EQ(Shell().Documents().Count(), 1u);
  // ASSERT, because the lines below index into the list and would read past its end if a message
  // were missing.
  ASSERT_EQ(messages_.size(), 3);
  EXPECT_EQ(messages_[0], QString::fromStdString("cannot read flow file '" + (folder_ / "missing.quorbflow") +
                                                 "': No such file or directory"));
  EXPECT_TRUE(messages_[1].startsWith("Flow format error: ")) << messages_[1].toStdString();
  EXPECT_EQ(messages_[2], QString::fromStdString("cannot read flow file '" + folder_.Path() + "': not a regular file"));
}

TEST_F(ShellTest, ClosingATabActivatesItsRightNeighbourOrTheLeftOneForTheLastOrANewBlankTab) {
  ShellViewModel& shell = Shell();
  shell.NewDocument();
  shell.NewDocument();
  shell.NewDocument();
  // A snapshot of the four tabs. The indices below keep their meaning while the shell's own list
  // shrinks, and the pointers keep closed documents available for comparison.
  auto docs = shell.Documents().Items();
  shell.SetActiveDocument(docs[1]);
  // The tabs are 0 1 2 3 with 1 active; removing it leaves 0 2 3, and the right neighbour, 2,
  // takes over.
  Close(docs[1]);
  EXPECT_EQ(shell.ActiveDocument(), docs[2]);
  Close(docs[3]);  // inactive: the active tab stays
  EXPECT_EQ(shell.ActiveDocument(), docs[2]);
  Close(docs[2]);  // the active last tab: its left neighbour
  EXPECT_EQ(shell.ActiveDocument(), docs[0]);
  EXPECT_EQ(EditorOf(docs[2]).disposed, 1);
  shell.NewDocument();
  // Removal changes the active document, and with it what the passed reference points to. An
  // implementation that went on using its parameter after that would act on the neighbour, so this
  // call pins down that the right tab goes and docs[0] remains.
  shell.RemoveDocument(shell.ActiveDocument());  // the active tab handed in by reference to the shell's own member
  ASSERT_EQ(shell.Documents().Count(), 1u);
  EXPECT_EQ(shell.ActiveDocument(), docs[0]);
  // Closing the sole tab must not leave the shell empty. The count is 1 again afterwards, so the
  // comparison with docs[0] is what shows that the tab is a new one.
  Close(docs[0]);
  ASSERT_EQ(shell.Documents().Count(), 1u);
  EXPECT_NE(shell.ActiveDocument(), docs[0]);
  EXPECT_EQ(shell.ActiveDocument()->TabHeader(), "Untitled");
  EXPECT_FALSE(shell.ActiveDocument()->Name().has_value());
}

TEST_F(ShellTest, SavingWritesDirtyFlowsOnlyAndSaveAsSuggestsAndRefusesAnotherTabsFile) {
  ShellViewModel& shell = Shell();
  // Clean documents are never written nor asked about (no picker is registered).
  EXPECT_TRUE(Save(shell.ActiveDocument()));
  WriteFile(folder_ / "a.quorbflow", FlowText("A"));
  Open(folder_ / "a.quorbflow");
  ::truncate((folder_ / "a.quorbflow").c_str(), 0);
  EXPECT_TRUE(Save(shell.ActiveDocument()));
  // The file was emptied behind the shell's back after opening. A save that wrote would have put
  // the flow's text back, so an empty file proves that the clean document was skipped although the
  // answer was true.
  EXPECT_EQ(ReadFile(folder_ / "a.quorbflow"), "");

  // A dirty new flow asks for a path; a cancelled picker keeps it dirty.
  QStringList suggestions;
  // The handler captures this by reference, so the test changes the picker's answer between saves.
  // Empty stands for a cancelled picker.
  std::optional<QString> pick;
  handlers_.Add(shell.SaveFlowAsInteraction().RegisterHandler([&](const QString& suggested) {
    suggestions << suggested;
    return pick;
  }));
  const auto fresh = shell.Documents()[0];
  // Publishing Changed is enough to make the document dirty; the graph itself is untouched.
  EditorOf(fresh).Changed().Publish(Unit{});
  EXPECT_FALSE(Save(fresh));
  EXPECT_TRUE(fresh->IsDirty());
  EXPECT_EQ(suggestions, QStringList{"untitled.quorbflow"});

  // Another tab's file is refused; a new path is written and the tab becomes clean.
  pick = QString::fromStdString(folder_ / "./a.quorbflow");
  // The "./" spelling differs from the path the other tab was opened with, so the refusal has to
  // compare files rather than strings.
  EXPECT_FALSE(Save(fresh));
  EXPECT_EQ(messages_, QStringList{"That flow is already open in another tab."});
  pick = QString::fromStdString(folder_ / "b.quorbflow");
  fresh->SetName(QString("Bee"));
  EXPECT_TRUE(Save(fresh));
  EXPECT_FALSE(fresh->IsDirty());
  EXPECT_EQ(fresh->TabHeader(), "Bee");
  // Saving under a new path moves the tab to that path, and the next Save As starts from there.
  EXPECT_EQ(fresh->CurrentPath(), pick);
  EXPECT_NE(ReadFile(folder_ / "b.quorbflow").find("name: Bee"), std::string::npos);

  // Save As to its own path is allowed.
  std::optional<bool> answer;
  // The picker still answers with b.quorbflow, which is now this document's own file. The check
  // for files open in other tabs must leave out the document being saved.
  shell.SaveAsAsync(fresh, [&](bool saved) { answer = saved; });
  ASSERT_TRUE(testing::PumpUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  // The suggestion follows the flow's name: "untitled.quorbflow" while it had none,
  // "Bee.quorbflow" now.
  EXPECT_EQ(suggestions.back(), "Bee.quorbflow");
}

TEST_F(ShellTest, AFlowTooLargeToWriteIsReportedAndStaysDirty) {
  WriteFile(folder_ / "a.quorbflow", FlowText("A"));
  Open(folder_ / "a.quorbflow");
  const auto document = Shell().ActiveDocument();
  // 9 << 20 is 9,437,184 characters, enough for the writer to refuse the flow. Setting the
  // description also makes the document dirty, without which Save would succeed and write nothing.
  document->SetDescription(QString(9 << 20, QChar('x')));
  EXPECT_FALSE(Save(document));
  EXPECT_TRUE(document->IsDirty());
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("Flow format error: ")) << messages_[0].left(80).toStdString();
  // The refusal must come before the file is touched: the old content is still there in full.
  EXPECT_EQ(ReadFile(folder_ / "a.quorbflow"), FlowText("A"));
}

TEST_F(ShellTest, AFileThatCannotBeWrittenIsReportedWithItsReasonAndStaysDirty) {
  const std::string folder = folder_ / "gone";
  WriteFile(folder + "/a.quorbflow", FlowText("A"));
  Open(folder + "/a.quorbflow");
  const auto document = Shell().ActiveDocument();
  document->SetName(QString("Changed"));
  // Removes the folder under the open tab, so the write fails with a reason from the system, which
  // the message must pass on.
  fs::remove_all(folder);
  EXPECT_FALSE(Save(document));
  EXPECT_TRUE(document->IsDirty());
  EXPECT_EQ(messages_, QStringList{QString::fromStdString("cannot write flow file '" + folder +
                                                          "/a.quorbflow': No such file or directory")});
}

TEST_F(ShellTest, ClosingADirtyTabAsksAndAnUnfinishedSaveKeepsItOpen) {
  ShellViewModel& shell = Shell();
  shell.NewDocument();
  const auto document = shell.ActiveDocument();
  EditorOf(document).Changed().Publish(Unit{});
  // Captured by reference, so each Close below gets a different answer from the same handler.
  SaveDiscardCancel choice = SaveDiscardCancel::Cancel;
  int asked = 0;
  handlers_.Add(shell.ConfirmUnsavedInteraction().RegisterHandler([&](const Unit&) {
    ++asked;
    return choice;
  }));
  handlers_.Add(shell.SaveFlowAsInteraction().RegisterHandler([](const QString&) { return std::optional<QString>(); }));
  Close(document);
  // Choosing Save leads to the picker, which returns nothing, so the save answers false. Closing
  // must treat that like Cancel, or the unsaved changes would be lost.
  choice = SaveDiscardCancel::Save;  // the picker is cancelled
  Close(document);
  EXPECT_EQ(shell.Documents().Count(), 2u);
  choice = SaveDiscardCancel::Discard;
  Close(document);
  EXPECT_EQ(shell.Documents().Count(), 1u);
  // One question for each of the three closes; an earlier answer is not remembered.
  EXPECT_EQ(asked, 3);
}

TEST_F(ShellTest, ClosingABusyTabAsksStopsShowsTheSuffixAndRemovesItOnceStopped) {
  ShellViewModel& shell = Shell();
  const auto document = shell.ActiveDocument();
  StandInEditor& editor = EditorOf(document);
  editor.SetBusy(true);
  // The user's answer to the stop question, changed between closes. With false the run goes on and
  // no stop is requested.
  bool stop = false;
  QStringList questions;
  handlers_.Add(shell.ConfirmStopRunsInteraction().RegisterHandler([&](const QString& question) {
    questions << question;
    return stop;
  }));
  Close(document);
  EXPECT_FALSE(document->IsStopping());
  stop = true;
  Close(document);
  EXPECT_EQ(questions, QStringList({"A run is in progress. Stop it and close?", "A run is in progress. Stop it and close?"}));
  EXPECT_EQ(document->TabHeader(), QString::fromUtf8("Untitled — Stopping…"));
  Close(document);  // already stopping: nothing is asked
  EXPECT_EQ(questions.size(), 2);
  // Three closes, one stop: the first was refused by the user, the second requested it, and the
  // third found the tab already stopping.
  EXPECT_EQ(editor.stopRequests, 1);
  // Clears the busy flag and calls the stored stop callback without an error. The tab may be
  // removed in a later turn of the UI loop, so the next line pumps until the active document has
  // changed.
  editor.FinishStop();
  ASSERT_TRUE(testing::PumpUntil([&] { return shell.ActiveDocument() != document; }));
  EXPECT_EQ(shell.Documents().Count(), 1u);
  EXPECT_EQ(editor.disposed, 1);
}

TEST_F(ShellTest, AFailedStopLeavesTheTabOpenAndReportsTheError) {
  ShellViewModel& shell = Shell();
  const auto document = shell.ActiveDocument();
  EditorOf(document).SetBusy(true);
  handlers_.Add(shell.ConfirmStopRunsInteraction().RegisterHandler([](const QString&) { return true; }));
  Close(document);
  EXPECT_TRUE(document->IsStopping());
  // The stop callbacks run inside this call, and the checks below follow without pumping, so the
  // shell must clear the stopping state and report the error directly in its callback.
  EditorOf(document).FinishStop(std::make_exception_ptr(InvalidOperationError("the run would not stop")));
  EXPECT_FALSE(document->IsStopping());
  EXPECT_EQ(messages_, QStringList{"the run would not stop"});
  EXPECT_EQ(shell.Documents().Count(), 1u);
  EXPECT_EQ(shell.ActiveDocument(), document);
}

TEST_F(ShellTest, SourceModeAppliesLaysOutRevertsAndRefusesWhatCannotBeApplied) {
  ShellViewModel& shell = Shell();
  const auto document = shell.ActiveDocument();
  // Differs from a new editor's default of 1.0, so the zoom check after applying shows that the
  // value was carried over to the replacement editor.
  EditorOf(document).SetViewportZoom(2.5);
  shell.ShowCodeCommand().Execute();
  ASSERT_TRUE(document->IsCodeMode());
  EXPECT_TRUE(document->Code().Text().startsWith("schemaVersion"));
  EXPECT_FALSE(document->IsDirty());

  // The other syntax stays in source mode with the hint.
  document->Code().SetText("{\"nodes\": []}");
  // The document is YAML and the text is JSON, so applying is refused with a hint to convert the
  // file, and the view stays in source mode.
  shell.ShowCanvasCommand().Execute();
  EXPECT_TRUE(document->IsCodeMode());
  EXPECT_TRUE(document->Code().Error()->contains("quorb convert <file> --to json"));

  // Text without positions is applied to a new editor, laid out and shown again with its positions.
  document->Code().SetText(
      "schemaVersion: \"0.1\"\nid: f_new\nname: Applied\nnodes:\n  - id: a\n    typeId: merge.join\n"
      "  - id: b\n    typeId: merge.join\nconnections:\n  - id: c\n    fromNode: a\n    fromPort: out\n"
      "    toNode: b\n    toPort: in1\n");
  // editors_ keeps the old editor alive, so its address cannot be reused and different addresses
  // really mean different editors.
  auto* before = &document->Editor();
  shell.ShowCanvasCommand().Execute();
  EXPECT_FALSE(document->IsCodeMode());
  EXPECT_NE(&document->Editor(), before);
  EXPECT_EQ(document->Editor().ViewportZoom(), 2.5);
  EXPECT_EQ(document->TabHeader(), "Applied*");
  EXPECT_EQ(shell.Name(), QString("Applied"));
  // The applied text had no ui entries; their presence now shows that the laid-out flow was
  // rendered back into the source. That text counts as unmodified, although the document is dirty.
  EXPECT_TRUE(document->Code().Text().contains("ui:"));
  EXPECT_FALSE(document->Code().IsModified());
  // This is the replacement editor, which has to be hydrated once just like the first one.
  EXPECT_EQ(EditorOf(document).hydrated, 1);

  // A revert renders the current flow again; a run blocks applying.
  shell.ShowCodeCommand().Execute();
  document->Code().SetText("junk: [");
  // The text is not parseable, so the revert cannot depend on reading it; it renders from the
  // current flow.
  shell.RevertCodeCommand().Execute();
  EXPECT_FALSE(document->Code().IsModified());
  // Reverting drops source edits only. The flow applied earlier is still unsaved.
  EXPECT_TRUE(document->IsDirty());
  // One extra newline makes the source modified, so leaving source mode has something to apply and
  // the run can block it.
  document->Code().SetText(document->Code().Text() + "\n");
  EditorOf(document).SetBusy(true);
  EXPECT_TRUE(document->Code().IsReadOnly());
  shell.ShowCanvasCommand().Execute();
  EXPECT_TRUE(document->IsCodeMode());
  EXPECT_EQ(document->Code().Error(), QString("Stop the run before applying source edits."));
}

TEST_F(ShellTest, InnerFlowsAreCreatedBesideTheFlowLinkedAndOpenedButNeverOverwritten) {
  ShellViewModel& shell = Shell();
  const auto unsaved = shell.ActiveDocument();
  // The inner flow's file is named after the node id. "sub" gives sub.quorbflow, while ".." and
  // "x/y" are not plain file names and must be refused.
  for (const char* id : {"sub", "..", "x/y"}) {
    unsaved->Editor().Graph()->AddNode("test.subflow", std::string(id), 0, 0);
  }
  auto request = [&](const ShellViewModel::DocumentPtr& document, const char* id) {
    bool finished = false;
    shell.HandleOpenInnerFlowAsync(document, id, [&] { finished = true; });
    ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  };
  request(unsaved, "sub");
  request(unsaved, "missing");  // not a node: nothing happens
  EXPECT_EQ(messages_, QStringList{"Save this flow first so its inner flow can be created beside it."});

  handlers_.Add(shell.SaveFlowAsInteraction().RegisterHandler(
      [&](const QString&) { return std::optional<QString>(QString::fromStdString(folder_ / "main.quorbflow")); }));
  // Nodes added straight to the graph do not announce a change here, so the document is marked
  // dirty by hand. Without that, Save would skip the picker and the flow would still have no
  // folder for inner flows.
  EditorOf(unsaved).Changed().Publish(Unit{});
  ASSERT_TRUE(Save(unsaved));
  messages_.clear();
  request(unsaved, "..");
  request(unsaved, "x/y");
  EXPECT_EQ(messages_, QStringList({QString::fromUtf8("Can't create an inner flow for this node — its id is not a valid file name."),
                                    QString::fromUtf8("Can't create an inner flow for this node — its id is not a valid file name.")}));

  WriteFile(folder_ / "sub.quorbflow", FlowText("Existing"));
  request(unsaved, "sub");
  EXPECT_EQ(shell.ActiveDocument()->TabHeader(), "Existing");
  EXPECT_EQ(ReadFile(folder_ / "sub.quorbflow"), FlowText("Existing"));
  // The link is the bare file name, relative to the folder of the outer flow, not the absolute
  // path.
  EXPECT_EQ(EditorOf(unsaved).TryGetFlowParameter("sub"), "sub.quorbflow");

  // A blank inner flow is written when none is there; a relative link is opened from the flow's folder.
  fs::remove(folder_ / "sub.quorbflow");
  unsaved->Editor().Graph()->AddNode("test.subflow", std::string("fresh"), 0, 0);
  request(unsaved, "fresh");
  EXPECT_TRUE(fs::exists(folder_ / "fresh.quorbflow"));
  EXPECT_EQ(shell.ActiveDocument()->CurrentPath(), QString::fromStdString(folder_ / "fresh.quorbflow"));
  // The outer flow, "Existing" and the new inner flow.
  EXPECT_EQ(shell.Documents().Count(), 3u);
}

TEST_F(ShellTest, ProjectArtifactsOpenFlowsAndExplainDeployments) {
  WriteFile(folder_ / "a.quorbflow", FlowText("A"));
  Shell().HandleProjectArtifact(ProjectArtifact{.KindId = "flow", .Path = folder_ / "a.quorbflow", .Name = "a"});
  Shell().HandleProjectArtifact(ProjectArtifact{.KindId = "deployment",
                                                .Path = folder_ / "d.yaml",
                                                .Name = "prod.yaml",
                                                .Capability = ProjectArtifactCapability::RuntimeRequired});
  // Neither a flow nor a deployment: it must add no tab and no message, so the exact counts and
  // list below cover it too.
  Shell().HandleProjectArtifact(ProjectArtifact{.KindId = "script", .Path = folder_ / "s.yaml", .Name = "s"});
  // HandleProjectArtifact takes no completion callback, so the test waits for both visible
  // effects, the second tab and the message.
  ASSERT_TRUE(testing::PumpUntil([&] { return Shell().Documents().Count() == 2 && !messages_.isEmpty(); }));
  EXPECT_EQ(messages_, QStringList{"prod.yaml is a deployment document. Install Quorb Runtime to open and manage it."});
  EXPECT_EQ(Shell().ActiveDocument()->TabHeader(), "A");
}

TEST_F(ShellTest, ANewProjectIsCreatedOpenedInTheExplorerAndItsStubFlowOpened) {
  auto fileSystem = std::make_shared<SystemFileSystem>();
  auto manifests = std::make_shared<ProjectManifestSerializer>();
  auto flowCodec = std::make_shared<GraphFlowFileCodec>(serializer_, registry_);
  auto scanner = std::make_shared<ProjectScanner>(
      fileSystem, manifests,
      std::vector<std::shared_ptr<const IProjectArtifactProvider>>{
          std::make_shared<FlowProjectArtifactProvider>(fileSystem, flowCodec),
          std::make_shared<OpaqueDeploymentArtifactProvider>(fileSystem)});
  ShellServices services = Services();
  services.Explorer = std::make_shared<ProjectExplorerViewModel>(scanner, ui_, pool_);
  services.Scaffold = std::make_shared<ProjectScaffold>(manifests, flowCodec, fileSystem);
  services.Updates = std::make_shared<FakeUpdates>();
  // Passed as a copy, since the test reads services.Explorer again below. This must come before
  // any call to Shell(), which would start a shell without these services.
  Start(services);
  ShellViewModel& shell = *shell_;
  EXPECT_TRUE(shell.NewProjectCommand().CanExecute());
  ASSERT_TRUE(testing::PumpUntil([&] { return shell.ApplyUpdateCommand().CanExecute(); }));
  EXPECT_TRUE(shell.UpdateAvailable());

  handlers_.Add(shell.NewProjectInteraction().RegisterHandler([&](const Unit&) {
    return std::optional<NewProjectRequest>(
        NewProjectRequest{QString::fromStdString(folder_.Path()), QStringLiteral("Demo")});
  }));
  ASSERT_TRUE(shell.NewProjectCommand().Execute());
  // The blank start tab and the new project's stub flow, which is opened at the end of the chain
  // of creating and opening.
  ASSERT_TRUE(testing::PumpUntil([&] { return shell.Documents().Count() == 2; }));
  EXPECT_EQ(services.Explorer->Root(), QString::fromStdString(folder_ / "Demo"));
  EXPECT_EQ(shell.CurrentPath(), QString::fromStdString(folder_ / "Demo/flows/main.quorbflow"));
  EXPECT_TRUE(messages_.isEmpty());

  // A name the scaffold refuses is a message and no tab.
  handlers_.Add(shell.NewProjectInteraction().RegisterHandler([&](const Unit&) {
    return std::optional<NewProjectRequest>(NewProjectRequest{QString::fromStdString(folder_.Path()), QStringLiteral("..")});
  }));
  // The command may still be finishing its first run after the flow's tab has appeared, and
  // Execute needs it to be available again.
  ASSERT_TRUE(testing::PumpUntil([&] { return shell.NewProjectCommand().CanExecute(); }));
  shell.NewProjectCommand().Execute();
  ASSERT_TRUE(testing::PumpUntil([&] { return !messages_.isEmpty(); }));
  EXPECT_TRUE(messages_[0].startsWith("Project format error: ")) << messages_[0].toStdString();
  EXPECT_EQ(shell.Documents().Count(), 2u);
}

TEST_F(ShellTest, ARunStartingInTheActiveTabOpensTheRunPanelAndOneInAnotherTabDoesNot) {
  ShellViewModel& shell = Shell();
  const auto first = shell.ActiveDocument();
  shell.NewDocument();
  // NewDocument made the second tab active, so this run starts in the background.
  EditorOf(first).SessionStarted().Publish(Unit{});
  EXPECT_FALSE(shell.IsRunPanelOpen());
  EditorOf(shell.ActiveDocument()).SessionStarted().Publish(Unit{});
  EXPECT_TRUE(shell.IsRunPanelOpen());
  shell.ToggleRunPanelCommand().Execute();
  EXPECT_FALSE(shell.IsRunPanelOpen());
}

TEST_F(ShellTest, TheShellForwardsTheActiveDocumentsChangesAndWritesNameThrough) {
  ShellViewModel& shell = Shell();
  QStringList announced;
  // Holds the subscription for the rest of the test.
  Disposable watch = shell.WhenAnyChanged([&](const QString& name) { announced << name; });
  shell.SetName(QString("Named"));
  EXPECT_EQ(shell.ActiveDocument()->Name(), QString("Named"));
  EXPECT_TRUE(shell.IsDirty());
  // One SetName must announce the values derived from it as well. Checking with contains leaves
  // the order and further names open.
  for (const char* name : {"Name", "IsDirty", "Title"}) EXPECT_TRUE(announced.contains(name)) << name;
  EXPECT_EQ(shell.Title(), QString::fromUtf8("Named* — Quorb"));
}

}  // namespace
}  // namespace quorb
