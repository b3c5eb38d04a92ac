// The project explorer over real project folders: the empty state, names, the nested flow tree with its
// badges and tooltips, selection and open requests, re-opening, a missing folder, and the UI thread.
#include "app/shell/ProjectExplorerViewModel.h"

#include "core/concurrency/WorkerPool.h"
#include "core/project/DirectoryProjectArtifactProvider.h"
#include "core/project/FlowProjectArtifactProvider.h"
#include "core/project/OpaqueDeploymentArtifactProvider.h"
#include "core/project/ProjectScanner.h"
#include "core/project/ProjectTestKit.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "mvvm/QtTestSupport.h"
#include "mvvm/UiDispatcher.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace quorb {
namespace {

using testing::FakeFlowCodec;
using testing::TempFolder;
using testing::WriteFile;

constexpr const char* kNamedManifest =
    R"({"schemaVersion":"0.1","id":"p_1","name":"Demo Project","createdAt":"2025-01-02T03:04:05+00:00"})";
// The same manifest without its name, so an open has to take the project name from the folder.
constexpr const char* kUnnamedManifest =
    R"({"schemaVersion":"0.1","id":"p_1","createdAt":"2025-01-02T03:04:05+00:00"})";

// Builds the scanner the way the tests need it: real files through one shared file system object,
// but flows read by the fake codec, whose plain "name:" and "ref:" lines stand in for the real
// format. The four providers stand in the order in which the expected trees below list FLOWS,
// DEPLOYMENTS, SCRIPTS and INPUTS.
std::shared_ptr<const ProjectScanner> MakeScanner() {
  auto fs = std::make_shared<SystemFileSystem>();
  return std::make_shared<ProjectScanner>(
      fs, std::make_shared<ProjectManifestSerializer>(),
      std::vector<std::shared_ptr<const IProjectArtifactProvider>>{
          std::make_shared<FlowProjectArtifactProvider>(fs, std::make_shared<FakeFlowCodec>()),
          std::make_shared<OpaqueDeploymentArtifactProvider>(fs), DirectoryProjectArtifactProvider::Scripts(fs),
          DirectoryProjectArtifactProvider::Inputs(fs)});
}

// The rows of a tree as indented lines: "text [badge] (tooltip)".
void Describe(const ProjectTreeItem& item, int depth, std::vector<std::string>& out) {
  // Two blanks for each level: the root at depth 0 starts at the margin, its sections at two, a
  // top-level flow at four.
  std::string line = std::string(static_cast<std::size_t>(depth) * 2, ' ') + item->Text().toStdString();
  // The cast below is unchecked, so the kind has to be tested first. Roots and sections get no
  // badge in the text.
  if (item->Kind() == ProjectTreeItemViewModel::ItemKind::Artifact) {
    const auto& artifact = static_cast<const ProjectArtifactItemViewModel&>(*item);
    if (artifact.Badge()) line += " [" + artifact.Badge()->toStdString() + "]";
  }
  out.push_back(line);
  // Children follow their parent directly, so the lines read from top to bottom like the expanded
  // tree. The recursion needs a finite tree; a reference cycle satisfies that because its repeated
  // flow is cut to an item without children.
  for (const ProjectTreeItem& child : item->Children()) Describe(child, depth + 1, out);
}

// Owns one explorer over a scanner, the UI dispatcher and the worker pool. Scans are asynchronous,
// so a test opens a folder through Open, which handles events until the callback has run, and only
// then reads the tree.
class ProjectExplorerTest : public ::testing::Test {
protected:
  ProjectExplorerTest() { testing::EnsureQtApp(); }

  // Opens `root` and waits for the end; returns the error the open ended with, or null.
  std::exception_ptr Open(const std::string& root) {
    // Both locals are captured by reference, so the callback has to run before this function
    // returns. That is why Open waits here instead of handing the wait to its caller.
    bool finished = false;
    std::exception_ptr result;
    explorer_.OpenAsync(QString::fromStdString(root), {}, [&](std::exception_ptr error) {
      finished = true;
      result = error;
    });
    // EXPECT and not ASSERT: a fatal assertion leaves with a bare return, which does not compile
    // in a function that returns a value. After a timeout the result is still null, but the test
    // has already been marked as failed.
    EXPECT_TRUE(testing::PumpUntil([&] { return finished; }));
    return result;
  }

  std::vector<std::string> TreeLines() const {
    std::vector<std::string> lines;
    for (const ProjectRootItem& root : explorer_.Tree()) Describe(root, 0, lines);
    return lines;
  }

  // Walks from a section down by child indexes: section 0 with {1, 0} is the first child of the
  // second flow. The last item is cast without a check, so the path needs at least one index and
  // has to end at an artifact.
  const ProjectArtifactItemViewModel& ArtifactAt(std::size_t section, std::vector<std::size_t> path) const {
    const ProjectTreeItemViewModel* item = explorer_.Sections()[section].get();
    for (std::size_t index : path) item = item->Children().at(index).get();
    return static_cast<const ProjectArtifactItemViewModel&>(*item);
  }

  TempFolder dir_;
  QtUiDispatcher ui_;  // outlives the pool, whose work posts to it
  WorkerPool pool_;
  // Declared last and so destroyed first, while the dispatcher and the pool it was given still
  // exist.
  ProjectExplorerViewModel explorer_{MakeScanner(), ui_, pool_};
};

// With nothing open there is a placeholder name, no root and an empty tree, and reference
// discovery counts as complete because no flow has left anything unknown.
TEST_F(ProjectExplorerTest, BeforeAnyProjectNothingIsOpen) {
  EXPECT_FALSE(explorer_.IsOpen());
  EXPECT_EQ(explorer_.Root(), std::nullopt);
  EXPECT_EQ(explorer_.ProjectName(), "No project open");
  EXPECT_TRUE(explorer_.ReferenceDiscoveryComplete());
  EXPECT_TRUE(explorer_.Tree().Empty());
  EXPECT_TRUE(explorer_.Sections().Empty());
}

TEST_F(ProjectExplorerTest, NamesComeFromTheManifestElseFromTheFolder) {
  const std::string named = dir_ / "named-folder";
  WriteFile(named + "/project.quorbproj", kNamedManifest);
  const std::string unnamed = dir_ / "plain-folder";
  WriteFile(unnamed + "/project.quorbproj", kUnnamedManifest);
  const std::string bare = dir_ / "no-manifest";
  WriteFile(bare + "/flows/a.quorbflow", "");
  // A manifest that cannot be parsed does not fail the open; the project gets its folder's name,
  // just as when the manifest is absent.
  const std::string broken = dir_ / "bad-manifest";
  WriteFile(broken + "/project.quorbproj", "{ not json");

  const struct {
    std::string root;
    std::string name;
  } cases[] = {{named, "Demo Project"}, {unnamed, "plain-folder"}, {bare, "no-manifest"}, {broken, "bad-manifest"}};
  // One explorer opens all four folders in turn, so each round also has to replace the name and
  // root left by the round before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    ASSERT_EQ(Open(c.root), nullptr);
    EXPECT_TRUE(explorer_.IsOpen());
    EXPECT_EQ(explorer_.Root(), QString::fromStdString(c.root));
    EXPECT_EQ(explorer_.ProjectName().toStdString(), c.name);
    // Fatal, because the next lines index the first root.
    ASSERT_EQ(explorer_.Tree().Count(), 1u);
    EXPECT_EQ(explorer_.Tree()[0]->Name().toStdString(), c.name);
    // The root item and the explorer expose the same section objects, not two separately built
    // lists.
    EXPECT_EQ(explorer_.Tree()[0]->Sections(), explorer_.Sections().Items());
  }
}

TEST_F(ProjectExplorerTest, FlowsNestBySubFlowReferencesWithBadgesAndTooltips) {
  WriteFile(dir_ / "project.quorbproj", kNamedManifest);
  // main → a → b → c → a (a cycle four levels down), main → gone (missing); lone stands alone.
  WriteFile(dir_ / "flows/main.quorbflow", "name: main\nref: n1 flowPath a.quorbflow\nref: n2 flowPath gone.quorbflow\n");
  WriteFile(dir_ / "flows/a.quorbflow", "name: a\nref: n1 flowPath b.quorbflow\n");
  WriteFile(dir_ / "flows/b.quorbflow", "name: b\nref: n1 flowPath c.quorbflow\n");
  WriteFile(dir_ / "flows/c.quorbflow", "name: c\nref: n1 flowPath a.quorbflow\n");
  // The fake codec cannot read this text, so the flow ends up with an error and unknown
  // references, which the completeness check below relies on.
  WriteFile(dir_ / "flows/lone.quorbflow", "broken");
  WriteFile(dir_ / "deployments/prod.quorbdeploy", "");
  WriteFile(dir_ / "scripts/deploy.yaml", "steps: []");
  ASSERT_EQ(Open(dir_.Path()), nullptr);

  // Only flows that no other flow refers to stand at the top: a, b and c appear under main and not
  // a second time beside it. The walk main, a, b, c reaches a again, and that second a becomes a
  // leaf marked as a cycle. A target without a file still gets its item. INPUTS is listed although
  // it is empty, and a script keeps its extension while flows and deployments lose theirs.
  EXPECT_EQ(TreeLines(), (std::vector<std::string>{
                             "Demo Project",
                             "  FLOWS",
                             "    lone [error]",
                             "    main",
                             "      a",
                             "        b",
                             "          c",
                             "            a [cycle]",
                             "      gone [missing]",
                             "  DEPLOYMENTS",
                             "    prod [runtime required]",
                             "  SCRIPTS",
                             "    deploy.yaml",
                             "  INPUTS",
                         }));
  EXPECT_FALSE(explorer_.ReferenceDiscoveryComplete()) << "a broken flow leaves its references unknown";

  const ProjectArtifactItemViewModel& lone = ArtifactAt(0, {0});
  // Dereferencing the optional assumes that the broken flow carries an error, as its badge in the
  // tree above shows.
  EXPECT_EQ(lone.ToolTip(), QString::fromStdString(*lone.Artifact().Error));
  const ProjectArtifactItemViewModel& main = ArtifactAt(0, {1});
  EXPECT_EQ(main.ToolTip().toStdString(), dir_ / "flows/main.quorbflow");
  EXPECT_EQ(main.Badge(), std::nullopt);
  // The indexes follow the chain in section 0: 1 is main, then 0 four times for a, b, c and the
  // repeated a, which is the one that is cut.
  EXPECT_TRUE(ArtifactAt(0, {1, 0, 0, 0, 0}).CycleCut());
  EXPECT_TRUE(ArtifactAt(0, {1, 1}).Missing());
  EXPECT_EQ(ArtifactAt(1, {0}).ToolTip(), "Quorb Runtime required");
}

// Builds the items directly, without a scan, so that flags can be combined freely. The badge is
// chosen in the order missing, cycle, error, runtime required. The tooltip is chosen apart from
// it: the error, else the summary, else the path.
TEST_F(ProjectExplorerTest, BadgesFollowTheirPrecedence) {
  const ProjectArtifact plain{.KindId = "flow", .Path = "/p/f.quorbflow", .Name = "f"};
  // Has both an error and a summary, so its tooltip shows that the error wins.
  ProjectArtifact failed = plain;
  failed.Error = "Flow format error: bad";
  failed.Summary = "a note";
  ProjectArtifact runtime = plain;
  runtime.Capability = ProjectArtifactCapability::RuntimeRequired;
  runtime.Summary = "needs the runtime";
  // Copied from the runtime artifact, so it keeps the capability and the summary and adds an
  // error. With both flags set as well, four badges compete and "missing" has to win.
  ProjectArtifact failedRuntime = runtime;
  failedRuntime.Error = "unreadable";

  const struct {
    ProjectArtifact artifact;
    bool cycleCut;
    bool missing;
    std::optional<QString> badge;
    QString toolTip;
  } cases[] = {
      {plain, false, false, std::nullopt, "/p/f.quorbflow"},
      {failed, false, false, "error", "Flow format error: bad"},
      {runtime, false, false, "runtime required", "needs the runtime"},
      {failedRuntime, false, false, "error", "unreadable"},
      {failedRuntime, true, false, "cycle", "unreadable"},
      {failedRuntime, true, true, "missing", "unreadable"},
      {plain, false, true, "missing", "/p/f.quorbflow"},
  };
  for (const auto& c : cases) {
    const ProjectArtifactItemViewModel item(c.artifact, {}, c.cycleCut, c.missing);
    // The tooltip is printed on failure because it helps to tell which row of the table broke.
    EXPECT_EQ(item.Badge(), c.badge) << c.toolTip.toStdString();
    EXPECT_EQ(item.ToolTip(), c.toolTip);
  }
}

TEST_F(ProjectExplorerTest, SelectingPublishesEachNewArtifactOnce) {
  WriteFile(dir_ / "flows/main.quorbflow", "name: main\nref: n1 flowPath sub.quorbflow\n");
  WriteFile(dir_ / "flows/sub.quorbflow", "name: sub\n");
  ASSERT_EQ(Open(dir_.Path()), nullptr);
  std::vector<std::string> opened;
  int selectionNotices = 0;
  // Records names in order, so that repeats and their position can be checked and not just the
  // total.
  Disposable requests = explorer_.ArtifactOpenRequests().Subscribe([&](const ProjectArtifact& a) { opened.push_back(a.Name); });
  Disposable notices = explorer_.WhenChanged("SelectedItem", [&] { ++selectionNotices; });

  // The items are fetched once and reused, since a selection is compared by the item object and
  // not by its name.
  const ProjectRootItem root = explorer_.Tree()[0];
  const ProjectTreeItem section = root->Children()[0];
  const ProjectTreeItem main = section->Children()[0];
  const ProjectTreeItem sub = main->Children()[0];

  explorer_.SetSelectedItem(root);
  explorer_.SetSelectedItem(section);
  EXPECT_TRUE(opened.empty()) << "the root and sections open nothing";
  explorer_.SetSelectedItem(main);
  // Selecting the item that is already selected is no change: it causes neither a second request
  // nor a notice.
  explorer_.SetSelectedItem(main);
  EXPECT_EQ(opened, std::vector<std::string>{"main"});
  explorer_.SetSelectedItem(sub);
  explorer_.SetSelectedItem(main);
  EXPECT_EQ(opened, (std::vector<std::string>{"main", "sub", "main"}));
  // Five changes: root, section, main, sub and main again. The repeated main in between does not
  // count. The root and the section do count here, although they request nothing.
  EXPECT_EQ(selectionNotices, 5);
  EXPECT_EQ(explorer_.SelectedItem(), main);

  // Re-opening clears the selection without asking to open anything.
  ASSERT_EQ(Open(dir_.Path()), nullptr);
  // The old items belong to the replaced tree, so the selection falls back to null. That is the
  // sixth notice, while the requests stay at three.
  EXPECT_EQ(explorer_.SelectedItem(), nullptr);
  EXPECT_EQ(selectionNotices, 6);
  EXPECT_EQ(opened.size(), 3u);

  // Disposing completes the stream of open requests, so a subscriber that comes afterwards is told
  // of the end at once instead of waiting for requests that cannot come.
  explorer_.Dispose();
  bool completed = false;
  // The cast names the concrete subject, whose Subscribe also takes a completion callback.
  Disposable late = static_cast<const EventSubject<ProjectArtifact>&>(explorer_.ArtifactOpenRequests())
                        .Subscribe([](const ProjectArtifact&) {}, [&] { completed = true; });
  EXPECT_TRUE(completed);
}

TEST_F(ProjectExplorerTest, ASecondProjectReplacesTheFirst) {
  const std::string first = dir_ / "first";
  const std::string second = dir_ / "second";
  WriteFile(first + "/flows/one.quorbflow", "name: one\n");
  WriteFile(second + "/flows/two.quorbflow", "name: two\n");
  ASSERT_EQ(Open(first), nullptr);
  ASSERT_EQ(Open(second), nullptr);
  EXPECT_EQ(TreeLines(), (std::vector<std::string>{"second", "  FLOWS", "    two", "  DEPLOYMENTS", "  SCRIPTS", "  INPUTS"}));
  // Four and not eight: the sections of the second project take the place of the first ones and
  // are not appended.
  EXPECT_EQ(explorer_.Sections().Count(), 4u);
}

TEST_F(ProjectExplorerTest, AMissingFolderFailsTheOpenAndChangesNothing) {
  WriteFile(dir_ / "flows/one.quorbflow", "name: one\n");
  ASSERT_EQ(Open(dir_.Path()), nullptr);
  const std::vector<std::string> before = TreeLines();
  int notices = 0;
  // Subscribed after the successful open, so whatever it counts comes from the failed one.
  Disposable watch = explorer_.WhenAnyChanged([&](const QString&) { ++notices; });

  const std::string missing = dir_ / "nowhere";
  const std::exception_ptr error = Open(missing);
  ASSERT_NE(error, nullptr);
  // An exception_ptr can only be inspected by rethrowing it. An error of another type passes this
  // handler and fails the test as an uncaught exception.
  try {
    std::rethrow_exception(error);
  } catch (const DirectoryNotFoundException& e) {
    EXPECT_EQ(std::string(e.what()), "Project folder not found: " + missing);
  }
  EXPECT_EQ(TreeLines(), before);
  EXPECT_EQ(explorer_.Root(), QString::fromStdString(dir_.Path()));
  EXPECT_EQ(notices, 0);

  // The token is stopped before the open begins, so the outcome does not depend on timing. A
  // canceled open still calls back, with an error, and keeps the project that was open.
  std::stop_source stopped;
  stopped.request_stop();
  bool finished = false;
  std::exception_ptr canceled;
  explorer_.OpenAsync(QString::fromStdString(dir_.Path()), stopped.get_token(), [&](std::exception_ptr e) {
    finished = true;
    canceled = e;
  });
  ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  EXPECT_NE(canceled, nullptr);
  EXPECT_EQ(TreeLines(), before);
}

TEST_F(ProjectExplorerTest, EveryChangeHappensOnTheUiThreadAndTheOpenEndsAfterIt) {
  WriteFile(dir_ / "flows/one.quorbflow", "name: one\n");
  QThread* const uiThread = QThread::currentThread();
  int offThread = 0;
  std::vector<std::string> order;
  Disposable properties = explorer_.WhenAnyChanged([&](const QString& name) {
    offThread += QThread::currentThread() != uiThread ? 1 : 0;
    order.push_back(name.toStdString());
  });
  // The tree reports through a Qt signal and not through the property notices, so it needs its own
  // connection. Without a context object the lambda runs directly on the emitting thread, which is
  // what makes the thread check meaningful.
  QObject::connect(&explorer_.Tree(), &ListModelBase::CountChanged, [&] {
    offThread += QThread::currentThread() != uiThread ? 1 : 0;
    order.push_back("Tree");
  });

  bool finished = false;
  explorer_.OpenAsync(QString::fromStdString(dir_.Path()), {}, [&](std::exception_ptr) {
    offThread += QThread::currentThread() != uiThread ? 1 : 0;
    finished = true;
    order.push_back("done");
  });
  // The result is applied by work posted to this thread, and this thread has not handled an event
  // since the call. The explorer therefore has to be closed still, however fast the scan was.
  EXPECT_FALSE(explorer_.IsOpen()) << "nothing changes before the scan is back";
  ASSERT_TRUE(testing::PumpUntil([&] { return finished; }));
  EXPECT_EQ(offThread, 0);
  // The properties change first, then the tree, and the callback comes last, so a caller can read
  // the complete new state from inside it.
  EXPECT_EQ(order, (std::vector<std::string>{"Root", "ProjectName", "IsOpen", "Tree", "done"}));
}

TEST_F(ProjectExplorerTest, AnExplorerGoneBeforeItsScanReturnsIsLeftAlone) {
  WriteFile(dir_ / "flows/one.quorbflow", "name: one\n");
  bool called = false;
  {
    ProjectExplorerViewModel shortLived(MakeScanner(), ui_, pool_);
    // The scope ends right after this call, so the explorer is destroyed while its scan may still
    // be waiting or running. The pool and the dispatcher belong to the fixture and live on, so a
    // late result does have a thread to arrive on.
    shortLived.OpenAsync(QString::fromStdString(dir_.Path()), {}, [&](std::exception_ptr) { called = true; });
  }
  // Gives the scan time to come back and its posted work time to run; none of it may reach the callback.
  EXPECT_FALSE(testing::PumpUntil([&] { return called; }, std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace quorb
