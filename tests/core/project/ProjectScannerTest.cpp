// Scanning real project folders: the manifest, the four sections, references, broken files and links.
// Flow files are read through a stand-in codec (FakeFlowCodec) so the scan is tested apart from the flow format.
#include "core/project/ProjectScanner.h"

#include "core/concurrency/Cancellation.h"
#include "core/project/DirectoryProjectArtifactProvider.h"
#include "core/project/FlowProjectArtifactProvider.h"
#include "core/project/OpaqueDeploymentArtifactProvider.h"
#include "core/project/ProjectFiles.h"
#include "core/project/ProjectTestKit.h"
#include "infrastructure/filesystem/SystemFileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorb {
namespace {

using testing::FakeFlowCodec;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

// Forwards to the real file service, but removes one file just before it is read, as if another program
// deleted it in the middle of the scan.
class VanishingFileSystem final : public IFileSystem {
public:
  // The path is compared as plain text when a file is read, so it must be spelled exactly as the
  // scanner will pass it. A different spelling of the same file would never be removed.
  explicit VanishingFileSystem(std::string vanishing) : vanishing_(std::move(vanishing)) {}
  bool FileExists(const std::string& path) const override { return real_.FileExists(path); }
  bool DirectoryExists(const std::string& path) const override { return real_.DirectoryExists(path); }
  std::int64_t GetFileLength(const std::string& path) const override { return real_.GetFileLength(path); }
  PathSequence EnumerateFiles(const std::string& d, std::string_view p) const override { return real_.EnumerateFiles(d, p); }
  PathSequence EnumerateDirectories(const std::string& d) const override { return real_.EnumerateDirectories(d); }
  Bytes ReadAllBytesAsync(const std::string& path, std::stop_token token) const override {
    // The listing has already reported the file by now, so the scan holds a path whose file is
    // gone. The real service then raises its own access error instead of an invented one.
    if (path == vanishing_) fs::remove(path);
    return real_.ReadAllBytesAsync(path, token);
  }
  void WriteAllBytesAsync(const std::string& p, std::span<const std::uint8_t> b, bool a, std::stop_token t) const override {
    real_.WriteAllBytesAsync(p, b, a, t);
  }
  void WriteNewFileAsync(const std::string& p, std::span<const std::uint8_t> b, std::stop_token t) const override {
    real_.WriteNewFileAsync(p, b, t);
  }
  void CreateDirectory(const std::string& p) const override { real_.CreateDirectory(p); }

private:
  SystemFileSystem real_;
  std::string vanishing_;
};

// Returns a fixed result, for the scanner's own sorting and merging.
class FixedProvider final : public IProjectArtifactProvider {
public:
  // The heading is built from the member kind_, not from the parameter, which has already been
  // moved from. This relies on kind_ being declared before display_, since members are initialised
  // in declaration order. Kind "k" gives the heading "D-k".
  FixedProvider(std::string kind, std::int32_t order, ProjectArtifactProviderResult result)
      : kind_(std::move(kind)), display_("D-" + kind_), order_(order), result_(std::move(result)) {}
  const std::string& KindId() const override { return kind_; }
  const std::string& DisplayName() const override { return display_; }
  std::int32_t Order() const override { return order_; }
  // Ignores both the folder and the token, so the outcome depends only on what the test passed in,
  // and repeated scans give equal results.
  ProjectArtifactProviderResult ScanAsync(const std::string&, std::stop_token) const override { return result_; }

private:
  std::string kind_;
  std::string display_;
  std::int32_t order_;
  ProjectArtifactProviderResult result_;
};

// All four providers share the one file service passed in. Swapping that service, as the
// vanishing-file test does, therefore changes what every provider sees.
std::vector<std::shared_ptr<const IProjectArtifactProvider>> SystemProviders(std::shared_ptr<const IFileSystem> fs) {
  // Registered out of order on purpose: the scanner orders them.
  return {DirectoryProjectArtifactProvider::Inputs(fs), DirectoryProjectArtifactProvider::Scripts(fs),
          std::make_shared<OpaqueDeploymentArtifactProvider>(fs),
          std::make_shared<FlowProjectArtifactProvider>(fs, std::make_shared<FakeFlowCodec>())};
}

// The scanner itself gets the same file service as its providers, so a single fake covers the
// whole scan.
ProjectScanner MakeScanner(std::shared_ptr<const IFileSystem> fs) {
  return ProjectScanner(fs, std::make_shared<ProjectManifestSerializer>(), SystemProviders(fs));
}

// A set drops order and repeats, so comparisons through it check only which names occur. Tests
// that care about order or count look at Artifacts directly. The section must not be null, and
// Section returns null for an unknown kind.
std::set<std::string> Names(const ProjectSection* section) {
  std::set<std::string> names;
  for (const ProjectArtifact& artifact : section->Artifacts) names.insert(artifact.Name);
  return names;
}

// Paths are matched as exact text. The result points into the snapshot, so it is valid only while
// the snapshot lives, and it is null when no artifact has that path, which callers assert before
// using it. The kind must be one the snapshot has, because its section is dereferenced unchecked.
const ProjectArtifact* Find(const ProjectSnapshot& snapshot, std::string_view kind, const std::string& path) {
  for (const ProjectArtifact& artifact : snapshot.Section(kind)->Artifacts) {
    if (artifact.Path == path) return &artifact;
  }
  return nullptr;
}

// A complete manifest that the serializer accepts. The name "demo" is what the first test reads
// back, and "schemaVersion" is the field whose absence the bad-manifest test reports.
constexpr const char* kManifest =
    "{\"schemaVersion\":\"0.1\",\"id\":\"p_1\",\"name\":\"demo\",\"createdAt\":\"2025-01-02T03:04:05+00:00\"}";

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder of its
// own that is deleted when the test ends.
class ProjectScannerTest : public ::testing::Test {
protected:
  std::shared_ptr<const IFileSystem> fs_ = std::make_shared<SystemFileSystem>();
  // Built from fs_, which must therefore stay declared above it.
  ProjectScanner scanner_ = MakeScanner(fs_);
  TempFolder dir_;
};

// Each file in the tree stands for one listing rule, and the expected name sets below show which
// files pass. Files that must be left out lie beside files that must be found, so a rule that is
// too wide fails as surely as one that is too narrow.
TEST_F(ProjectScannerTest, ListsFourSectionsInOrder) {
  WriteFile(dir_ / "project.quorbproj", kManifest);
  WriteFile(dir_ / "root.quorbflow", "name: Root flow\n");
  // The fake codec cuts the six characters "name: " and leaves a single space as the name. A blank
  // name counts as none, so the artifact falls back to the file name without its extension,
  // "main".
  WriteFile(dir_ / "flows/main.quorbflow", "name:  \n");
  // Flows are found anywhere in the project, even under scripts. The empty text has no name line,
  // so this one is listed as "legacy", and it does not appear among the scripts.
  WriteFile(dir_ / "scripts/old/legacy.quorbflow", "");
  // A .quorb folder is skipped at the root, and the next file shows that this also holds deeper
  // down and in another letter case.
  WriteFile(dir_ / ".quorb/cache.quorbflow", "");
  WriteFile(dir_ / "flows/.QUORB/hidden.quorbflow", "");
  WriteFile(dir_ / "deployments/prod.quorbdeploy", "not read");
  WriteFile(dir_ / "deployments/sub/stage.quorbdeploy", "");
  // Deployments count only below the deployments folder, at any depth there, so this one at the
  // root is left out.
  WriteFile(dir_ / "elsewhere.quorbdeploy", "");
  // The script extension is matched without regard to case, while the .json file below is no
  // script.
  WriteFile(dir_ / "scripts/a.YML", "");
  WriteFile(dir_ / "scripts/b.yaml", "");
  WriteFile(dir_ / "scripts/c.json", "");
  WriteFile(dir_ / "inputs/data/x.csv", "");
  WriteFile(dir_ / "inputs/.quorb/skipped.csv", "");

  const ProjectSnapshot snapshot = scanner_.ScanAsync(dir_.Path(), {});
  EXPECT_EQ(snapshot.Root, dir_.Path());
  ASSERT_TRUE(snapshot.Manifest.has_value());
  EXPECT_EQ(snapshot.Manifest->Name, "demo");
  EXPECT_FALSE(snapshot.ManifestError.has_value());

  std::vector<std::string> kinds;
  std::vector<std::string> headings;
  for (const ProjectSection& section : snapshot.Sections) {
    kinds.push_back(section.KindId);
    headings.push_back(section.DisplayName);
  }
  // The providers were registered as input, script, deployment, flow, so this sequence can only
  // come from sorting them by their order.
  EXPECT_EQ(kinds, (std::vector<std::string>{"flow", "deployment", "script", "input"}));
  EXPECT_EQ(headings, (std::vector<std::string>{"FLOWS", "DEPLOYMENTS", "SCRIPTS", "INPUTS"}));

  EXPECT_EQ(Names(snapshot.Section("flow")), (std::set<std::string>{"Root flow", "main", "legacy"}));
  EXPECT_EQ(Names(snapshot.Section("deployment")), (std::set<std::string>{"prod", "stage"}));
  // Scripts keep their extension in the name, whereas flows and deployments lose it. Inputs are
  // named by their path relative to the inputs folder.
  EXPECT_EQ(Names(snapshot.Section("script")), (std::set<std::string>{"a.YML", "b.yaml"}));
  EXPECT_EQ(Names(snapshot.Section("input")), (std::set<std::string>{"data/x.csv"}));

  const ProjectArtifact* deployment = Find(snapshot, "deployment", dir_ / "deployments/prod.quorbdeploy");
  ASSERT_NE(deployment, nullptr);
  EXPECT_EQ(deployment->Capability, ProjectArtifactCapability::RuntimeRequired);
  EXPECT_EQ(deployment->Summary, "Quorb Runtime required");
  const ProjectArtifact* input = Find(snapshot, "input", dir_ / "inputs/data/x.csv");
  ASSERT_NE(input, nullptr);
  // Compares the whole struct. Fields not named here hold their defaults, so the check also proves
  // that an input carries no error, summary or special capability.
  EXPECT_EQ(*input, (ProjectArtifact{.KindId = "input", .Path = dir_ / "inputs/data/x.csv", .Name = "data/x.csv"}));

  // Deployment files are never opened, so their references are unknown.
  EXPECT_TRUE(snapshot.ContentDiscoveryComplete);
  EXPECT_FALSE(snapshot.ReferenceDiscoveryComplete);
}

// A missing manifest is not an error: both the manifest and its error stay empty. Missing section
// folders likewise give empty sections and leave both completeness flags true.
TEST_F(ProjectScannerTest, AnEmptyFolderStillHasFourCompleteSections) {
  const ProjectSnapshot snapshot = scanner_.ScanAsync(dir_.Path(), {});
  EXPECT_FALSE(snapshot.Manifest.has_value());
  EXPECT_FALSE(snapshot.ManifestError.has_value());
  ASSERT_EQ(snapshot.Sections.size(), 4u);
  for (const ProjectSection& section : snapshot.Sections) EXPECT_TRUE(section.Artifacts.empty()) << section.KindId;
  EXPECT_TRUE(snapshot.ContentDiscoveryComplete);
  EXPECT_TRUE(snapshot.ReferenceDiscoveryComplete);
  EXPECT_EQ(snapshot.Section("nothing"), nullptr);
}

// The manifest "{}" parses as JSON but lacks its first required field. That makes the content
// discovery incomplete, yet reference discovery stays complete, because the flows were all read.
TEST_F(ProjectScannerTest, ABadManifestIsKeptAsTextAndTheScanGoesOn) {
  WriteFile(dir_ / "project.quorbproj", "{}");
  WriteFile(dir_ / "flows/a.quorbflow", "name: A\n");
  const ProjectSnapshot snapshot = scanner_.ScanAsync(dir_.Path(), {});
  EXPECT_FALSE(snapshot.Manifest.has_value());
  EXPECT_EQ(snapshot.ManifestError, "Project format error: missing 'schemaVersion'.");
  EXPECT_FALSE(snapshot.ContentDiscoveryComplete);
  EXPECT_TRUE(snapshot.ReferenceDiscoveryComplete);
  EXPECT_EQ(Names(snapshot.Section("flow")), (std::set<std::string>{"A"}));
}

// Four reference lines cover the cases. The relative n1 starts from the folder of the referring
// file, so "../other" leads from flows to other. The blank n2 is dropped. The missing n3 is kept
// and marked as not existing. The absolute n4 has its "/./" removed and so equals the target of
// n1.
TEST_F(ProjectScannerTest, ResolvesReferencesAgainstTheReferringFile) {
  WriteFile(dir_ / "other/child.quorbflow", "name: child\n");
  WriteFile(dir_ / "flows/parent.quorbflow",
            "name: parent\n"
            "ref: n1 flowPath ../other/child.quorbflow\n"
            "ref: n2 flowPath   \n"
            "ref: n3 flowPath gone.quorbflow\n"
            "ref: n4 flowPath " + (dir_ / "other/./child.quorbflow") + "\n");
  const ProjectSnapshot snapshot = scanner_.ScanAsync(dir_.Path(), {});
  const std::string owner = dir_ / "flows/parent.quorbflow";
  const auto reference = [&](std::string target, std::string node, bool exists) {
    // The locator joins node id and parameter name with the control character 0x1F. The literal is
    // split because a hex escape takes in every hex digit that follows, and the "f" of "flowPath"
    // is one.
    return ProjectReference{.OwnerKindId = "flow", .OwnerPath = owner, .TargetKindId = "flow",
                            .TargetPath = std::move(target), .Locator = node + "\x1F" "flowPath", .Exists = exists};
  };
  // Two references to one target are both kept, since their locators differ.
  EXPECT_EQ(snapshot.References,
            (std::vector<ProjectReference>{reference(dir_ / "other/child.quorbflow", "n1", true),
                                           reference(dir_ / "flows/gone.quorbflow", "n3", false),
                                           reference(dir_ / "other/child.quorbflow", "n4", true)}));
  // A target that does not exist is still a known reference, so it does not make the discovery
  // incomplete.
  EXPECT_TRUE(snapshot.ReferenceDiscoveryComplete);
}

// One flow fails to parse, one disappears before it is read, and one is fine. Each failure must
// stay with its own artifact and must not stop the others. The fake codec throws on "broken"
// before it looks at any line, so the reference in bad.quorbflow is never collected.
TEST_F(ProjectScannerTest, BrokenAndVanishedFlowsBecomeTheirOwnErrors) {
  WriteFile(dir_ / "flows/bad.quorbflow", "broken\nref: n1 p other.quorbflow\n");
  WriteFile(dir_ / "flows/gone.quorbflow", "name: Gone\n");
  WriteFile(dir_ / "flows/good.quorbflow", "name: Good\nref: n1 p bad.quorbflow\n");
  ProjectScanner scanner = MakeScanner(std::make_shared<VanishingFileSystem>(dir_ / "flows/gone.quorbflow"));
  const ProjectSnapshot snapshot = scanner.ScanAsync(dir_.Path(), {});

  const ProjectArtifact* bad = Find(snapshot, "flow", dir_ / "flows/bad.quorbflow");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->Name, "bad");
  EXPECT_EQ(bad->Error, "Flow format error: malformed YAML: fake");
  const ProjectArtifact* gone = Find(snapshot, "flow", dir_ / "flows/gone.quorbflow");
  ASSERT_NE(gone, nullptr);
  // The name is the file's stem and not the "Gone" written inside it, because the content was
  // never read.
  EXPECT_EQ(gone->Name, "gone");
  // The slash binds tighter than the plus, so the full path is built first and then appended to
  // the text.
  EXPECT_EQ(gone->Error, "file access failed: " + dir_ / "flows/gone.quorbflow");
  const ProjectArtifact* good = Find(snapshot, "flow", dir_ / "flows/good.quorbflow");
  ASSERT_NE(good, nullptr);
  EXPECT_FALSE(good->Error.has_value());
  EXPECT_EQ(snapshot.Section("flow")->Artifacts.size(), 3u);
  // Only the readable flow contributes references.
  ASSERT_EQ(snapshot.References.size(), 1u);
  EXPECT_EQ(snapshot.References[0].OwnerPath, dir_ / "flows/good.quorbflow");
  EXPECT_FALSE(snapshot.ContentDiscoveryComplete);
  // An unread flow may hold references nobody has seen, so both flags turn false here, unlike with
  // a bad manifest.
  EXPECT_FALSE(snapshot.ReferenceDiscoveryComplete);
}

TEST_F(ProjectScannerTest, ASpecialFileNamedLikeAFlowIsNotRead) {
  // A FIFO would hold a blocking reader forever; the listing shows only regular files.
  fs::create_directories(dir_ / "flows");
  // Asserted, because without the FIFO the section would be empty anyway and the test would prove
  // nothing.
  ASSERT_EQ(::mkfifo((dir_ / "flows/pipe.quorbflow").c_str(), 0600), 0);
  const ProjectSnapshot snapshot = scanner_.ScanAsync(dir_.Path(), {});
  EXPECT_TRUE(snapshot.Section("flow")->Artifacts.empty());
}

TEST_F(ProjectScannerTest, ASymlinkLoopInsideTheProjectEndsTheScan) {
  WriteFile(dir_ / "flows/a.quorbflow", "name: A\n");
  // A relative link target is resolved from the folder that holds the link, so ".." here is the
  // project root. Following the link would lead back into flows without end.
  fs::create_directory_symlink("..", dir_ / "flows/loop");
  fs::create_directory_symlink(dir_.Path(), dir_ / "inputs-link");
  fs::create_directories(dir_ / "inputs");
  // This link also leads to the root. The input section must stay empty, so nothing reached
  // through the link may be listed as an input.
  fs::create_directory_symlink("..", dir_ / "inputs/up");
  const ProjectSnapshot snapshot = scanner_.ScanAsync(dir_.Path(), {});
  EXPECT_EQ(Names(snapshot.Section("flow")), (std::set<std::string>{"A"}));
  EXPECT_TRUE(snapshot.Section("input")->Artifacts.empty());
}

// Covers a root that exists but is a file, and one that does not exist. The exception is caught by
// hand because its text is checked too: it shows the path as FullPath gives it, not as the caller
// wrote it.
TEST_F(ProjectScannerTest, RefusesARootThatIsNoFolder) {
  WriteFile(dir_ / "file", "");
  for (const std::string& root : {dir_ / "file", dir_ / "missing/../missing"}) {
    try {
      scanner_.ScanAsync(root, {});
      ADD_FAILURE() << root;
    } catch (const DirectoryNotFoundException& e) {
      EXPECT_EQ(std::string(e.what()), "Project folder not found: " + ProjectFiles::FullPath(root));
    }
  }
}

TEST_F(ProjectScannerTest, AStoppedTokenEndsTheScan) {
  WriteFile(dir_ / "flows/a.quorbflow", "name: A\n");
  std::stop_source stop;
  // Stopping before the scan begins makes the outcome independent of timing.
  stop.request_stop();
  EXPECT_THROW(scanner_.ScanAsync(dir_.Path(), stop.get_token()), OperationCanceledError);
}

TEST_F(ProjectScannerTest, SortsEachSectionByNameIgnoringCaseAndKeepsFoundOrder) {
  const auto artifact = [](std::string name) {
    // Braced initialisers are evaluated from left to right, so Path copies the name before Name
    // moves it away.
    return ProjectArtifact{.KindId = "k", .Path = "/p/" + name, .Name = std::move(name)};
  };
  ProjectArtifactProviderResult found;
  // "Alpha" and "alpha" are equal when case is ignored and must keep this order, which calls for a
  // stable sort. "Émile" ends up after "eve" because É is compared by its code, which lies above
  // the ASCII letters, and not as a variant of e.
  found.Artifacts = {artifact("beta"), artifact("Alpha"), artifact("alpha"), artifact("Émile"), artifact("eve")};
  // One provider with unknown references is enough to turn the flag of the whole snapshot false.
  found.ReferenceDiscoveryComplete = false;
  ProjectScanner scanner(fs_, std::make_shared<ProjectManifestSerializer>(),
                         {std::make_shared<FixedProvider>("late", 5, ProjectArtifactProviderResult{}),
                          std::make_shared<FixedProvider>("k", 1, found)});
  const ProjectSnapshot snapshot = scanner.ScanAsync(dir_.Path(), {});
  ASSERT_EQ(snapshot.Sections.size(), 2u);
  EXPECT_EQ(snapshot.Sections[0].KindId, "k");
  EXPECT_EQ(snapshot.Sections[0].DisplayName, "D-k");
  EXPECT_EQ(snapshot.Sections[0].Order, 1);
  std::vector<std::string> names;
  for (const ProjectArtifact& a : snapshot.Sections[0].Artifacts) names.push_back(a.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "eve", "Émile"}));
  EXPECT_TRUE(snapshot.ContentDiscoveryComplete);
  EXPECT_FALSE(snapshot.ReferenceDiscoveryComplete);
}

// Both kinds occur twice, and the error names "b" because going through the list it is the first
// kind met again. The constructor itself refuses, so no scan can start with an ambiguous kind.
TEST_F(ProjectScannerTest, RefusesTwoProvidersOfOneKind) {
  try {
    ProjectScanner scanner(fs_, std::make_shared<ProjectManifestSerializer>(),
                           {std::make_shared<FixedProvider>("b", 2, ProjectArtifactProviderResult{}),
                            std::make_shared<FixedProvider>("a", 1, ProjectArtifactProviderResult{}),
                            std::make_shared<FixedProvider>("b", 3, ProjectArtifactProviderResult{}),
                            std::make_shared<FixedProvider>("a", 4, ProjectArtifactProviderResult{})});
    ADD_FAILURE();
  } catch (const InvalidArgumentError& e) {
    EXPECT_EQ(std::string(e.what()), "Duplicate project artifact provider kind 'b'.");
  }
}

}  // namespace
}  // namespace quorb
