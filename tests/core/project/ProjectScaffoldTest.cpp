// New projects on real folders: the name table, the exact files, refusals, and writes that never replace.
#include "core/project/ProjectScaffold.h"

#include "core/abstractions/Ulid.h"
#include "core/concurrency/Cancellation.h"
#include "core/project/ProjectFormatException.h"
#include "core/project/ProjectTestKit.h"
#include "infrastructure/filesystem/SystemFileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace quorb {
namespace {

using testing::FakeFlowCodec;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Turns a refusal into its text for direct comparison. Only ProjectFormatException counts as one;
// a file access error passes through, so tests expecting that catch it themselves.
std::string Refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProjectFormatException& e) {
    return e.what();
  }
  return "(accepted)";
}

// Every entry under the folder, as paths relative to it.
std::set<std::string> Entries(const std::string& folder) {
  // Folders are listed as well as files, hidden ones included. The iterator doesn't descend into
  // linked folders by default.
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.insert(fs::relative(entry.path(), folder).string());
  }
  return entries;
}

TEST(ProjectNames, ValidateNameTable) {
  struct Case {
    // A std::string, not a char pointer, because one case has a zero byte in the middle and would
    // otherwise end after its first letter.
    std::string name;
    std::string outcome;  // the trimmed name, or the refusal
  };
  // Names are trimmed before the checks, so ` .. ` is refused as `..`. A colon counts as a
  // separator. Reserved names are compared without case and without the extension, so `con.txt`
  // fails while `CONSOLE`, `con_x` and `COM0` pass. The zero byte appears in the message as
  // U+FFFD.
  const Case cases[] = {
      {"", "Project format error: project name must be non-empty."},
      {"   ", "Project format error: project name must be non-empty."},
      {".", "Project format error: project name '.' is not allowed."},
      {" .. ", "Project format error: project name '..' is not allowed."},
      {"a/b", "Project format error: project name 'a/b' must not contain a path separator."},
      {"a\\b", "Project format error: project name 'a\\b' must not contain a path separator."},
      {"c:", "Project format error: project name 'c:' must not contain a path separator."},
      {"a\0b"s, "Project format error: project name 'a\uFFFDb' contains an invalid filename character."},
      {"NUL", "Project format error: project name 'NUL' is a reserved Windows name."},
      {"com1.txt", "Project format error: project name 'com1.txt' is a reserved Windows name."},
      {"con.txt", "Project format error: project name 'con.txt' is a reserved Windows name."},
      {"Aux", "Project format error: project name 'Aux' is a reserved Windows name."},
      {"lpt9.data", "Project format error: project name 'lpt9.data' is a reserved Windows name."},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"con_x", "con_x"},
      {"  demo  ", "demo"},
      {"a..b", "a..b"},
      {".hidden", ".hidden"},
  };
  for (const Case& c : cases) {
    std::string outcome;
    try {
      outcome = ProjectScaffold::ValidateName(c.name, "project");
    } catch (const ProjectFormatException& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
  // The second argument only supplies the word used in the message.
  EXPECT_EQ(Refusal([] { ProjectScaffold::ValidateName("", "flow"); }), "Project format error: flow name must be non-empty.");
}

class ProjectScaffoldTest : public ::testing::Test {
protected:
  std::shared_ptr<const IFileSystem> fs_ = std::make_shared<SystemFileSystem>();
  std::shared_ptr<const ProjectManifestSerializer> manifests_ = std::make_shared<ProjectManifestSerializer>();
  // The fake codec keeps the stub flow's text short and predictable, while the file system is
  // real. It takes manifests_ and fs_, so both must be declared above it.
  ProjectScaffold scaffold_{manifests_, std::make_shared<FakeFlowCodec>(), fs_};
  TempFolder dir_;
};

TEST_F(ProjectScaffoldTest, CreatesTheExactLayoutInAMissingFolder) {
  // Neither `parent` nor `demo` exists yet, so the scaffold has to create both levels.
  const std::string root = dir_ / "parent/demo";
  const ScaffoldResult result = scaffold_.CreateProjectAsync(root, "  demo  ", {});

  EXPECT_EQ(result.ProjectRoot, root);
  EXPECT_EQ(result.ManifestPath, root + "/project.quorbproj");
  EXPECT_EQ(result.StubFlowPath, root + "/flows/main.quorbflow");
  // An assertion, so that substr(2) below really drops the `p_` prefix and leaves only the ULID,
  // which DecodeTime then has to accept.
  ASSERT_TRUE(result.ProjectId.starts_with("p_"));
  EXPECT_NO_THROW(Ulid::DecodeTime(result.ProjectId.substr(2)));

  // The full set is compared, so a leftover temporary file would fail the test as surely as a
  // missing folder.
  EXPECT_EQ(Entries(root), (std::set<std::string>{"flows", "deployments", "scripts", "inputs", ".quorb",
                                                  "project.quorbproj", "README.md", ".gitignore",
                                                  "flows/main.quorbflow"}));
  // The heading uses the trimmed name, though the call passed `  demo  `.
  EXPECT_EQ(ReadFile(root + "/README.md"), "# demo\n");
  EXPECT_EQ(ReadFile(root + "/.gitignore"), ".quorb/\n");

  const std::string manifestText = ReadFile(result.ManifestPath);
  const ProjectManifest manifest = manifests_->Deserialize(manifestText);
  EXPECT_EQ(manifest.Id, result.ProjectId);
  EXPECT_EQ(manifest.Name, "demo");
  EXPECT_EQ(manifest.Description, "");
  // An empty description is written as an empty string, whereas defaults, which the scaffold
  // doesn't set, leave no member behind. Deserializing alone wouldn't show the difference for
  // defaults, as an empty object also reads as absent.
  EXPECT_NE(manifestText.find("\"description\": \"\""), std::string::npos);
  EXPECT_EQ(manifestText.find("defaults"), std::string::npos);
  // Both times come out identical, and the zero offsets below mean they are stored in UTC.
  EXPECT_EQ(manifest.CreatedAt.ticks, manifest.ModifiedAt.ticks);
  EXPECT_EQ(manifest.CreatedAt.offsetMinutes, 0);
  EXPECT_EQ(manifest.ModifiedAt.offsetMinutes, 0);

  const std::string stub = ReadFile(result.StubFlowPath);
  EXPECT_TRUE(stub.starts_with("name: main\nid: f_")) << stub;
  EXPECT_NE(stub.find("contract: yes"), std::string::npos);
}

TEST_F(ProjectScaffoldTest, RefusesBeforeWritingAnything) {
  WriteFile(dir_ / "withgit/.git", "");
  WriteFile(dir_ / "existing/project.quorbproj", "{}");
  WriteFile(dir_ / "existing/other.txt", "");
  fs::create_directories(dir_ / "linked");
  fs::create_directories(dir_ / "target");
  // The link is the only entry in `linked`. Creating a project there would put
  // `flows/main.quorbflow` into `target`.
  fs::create_directory_symlink(dir_ / "target", dir_ / "linked/flows");
  struct Case {
    std::string root;
    std::string name;
    std::string message;
  };
  // In the messages `/` binds tighter than `+`, so each path is complete before it is joined to
  // the text.
  const Case cases[] = {
      {"  ", "demo", "Project format error: project root must be non-empty."},
      {dir_ / "fresh", "a/b", "Project format error: project name 'a/b' must not contain a path separator."},
      {dir_ / "withgit", "demo", "Project format error: project directory must be empty: '" + dir_ / "withgit" + "'."},
      {dir_ / "existing", "demo",
       "Project format error: a project already exists at '" + dir_ / "existing" + "' (project.quorbproj)."},
      // A folder holding only a link to a folder elsewhere is not empty either: the stub would land there.
      {dir_ / "linked", "demo", "Project format error: project directory must be empty: '" + dir_ / "linked" + "'."},
  };
  // The `existing` folder breaks two rules, as it holds a manifest and another file; the message
  // about the existing project must win.
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] { scaffold_.CreateProjectAsync(c.root, c.name, {}); }), c.message) << c.root;
  }
  // The name is checked before the root is created, so a bad name leaves no folder behind.
  EXPECT_FALSE(fs::exists(dir_ / "fresh"));
  EXPECT_EQ(Entries(dir_ / "withgit"), (std::set<std::string>{".git"}));
  EXPECT_EQ(Entries(dir_ / "existing"), (std::set<std::string>{"project.quorbproj", "other.txt"}));
  // Nothing may have been written through the link either.
  EXPECT_TRUE(fs::is_empty(dir_ / "target"));
}

TEST_F(ProjectScaffoldTest, AnExistingFlowIsNeverOverwritten) {
  // The last argument turns the contract off; the returned path is that of the file just written.
  const std::string first = scaffold_.CreateFlowAsync(dir_.Path(), "work", {}, false);
  EXPECT_EQ(first, dir_ / "flows/work.quorbflow");
  const std::string before = ReadFile(first);
  try {
    // Trimming makes this the same name, and so the same path, as the first flow.
    scaffold_.CreateFlowAsync(dir_.Path(), " work ", {}, true);
    ADD_FAILURE() << "the second flow was written";
  } catch (const FileAccessException& e) {
    // The refusal comes from the file access itself and names the path, so it isn't a
    // ProjectFormatException.
    EXPECT_EQ(std::string(e.what()), "file access failed: " + first);
  }
  EXPECT_EQ(ReadFile(first), before);
  // The failed write must not leave a partial or temporary file next to the first flow.
  EXPECT_EQ(Entries(dir_ / "flows"), (std::set<std::string>{"work.quorbflow"}));
  EXPECT_EQ(Refusal([&] { scaffold_.CreateFlowAsync(dir_.Path(), "..", {}, true); }),
            "Project format error: flow name '..' is not allowed.");
}

TEST_F(ProjectScaffoldTest, AStoppedTokenWritesNoFile) {
  std::stop_source stop;
  // Requested before the call, so the token is already stopped when the scaffold first looks at
  // it.
  stop.request_stop();
  EXPECT_THROW(scaffold_.CreateProjectAsync(dir_ / "p", "demo", stop.get_token()), OperationCanceledError);
  // Folders may exist by the time the stop is noticed, but no file may. Entries throws on a
  // missing folder, so `p` itself has to have been created.
  for (const std::string& entry : Entries(dir_ / "p")) EXPECT_TRUE(fs::is_directory(fs::path(dir_ / "p") / entry)) << entry;
}

}  // namespace
}  // namespace quorb
