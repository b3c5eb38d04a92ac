// The recursive project walk on real folders: order, state folders, links and loops, full paths.
#include "core/project/ProjectFiles.h"

#include "infrastructure/filesystem/SystemFileSystem.h"
#include "core/project/ProjectTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quorb {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Collects the paths from EnumerateRecursive into a vector, keeping their order and any repeats,
// so tests can index, count and compare them. State folders are skipped unless a test passes
// false.
std::vector<std::string> Walk(const IFileSystem& fs, const std::string& root, std::string_view pattern,
                              bool skipStateFolder = true) {
  std::vector<std::string> paths;
  for (const std::string& path : ProjectFiles::EnumerateRecursive(fs, root, pattern, skipStateFolder)) {
    paths.push_back(path);
  }
  return paths;
}

// Drops the order, for checks that care only about which files were found.
std::set<std::string> AsSet(const std::vector<std::string>& paths) { return {paths.begin(), paths.end()}; }

class ProjectFilesTest : public ::testing::Test {
protected:
  SystemFileSystem fs_;
  TempFolder dir_;
};

TEST_F(ProjectFilesTest, WalksDepthFirstWithOwnFilesFirst) {
  for (const char* name : {"r1.f", "r2.f", "a/a1.f", "a/a2.f", "a/x/ax.f", "a/y/ay.f", "b/b1.f", "b/z/bz.f"}) {
    WriteFile(dir_ / name, "");
  }
  const std::vector<std::string> paths = Walk(fs_, dir_.Path(), "*.f");
  ASSERT_EQ(paths.size(), 8u);
  const auto position = [&](const std::string& name) {
    // An absent name gives paths.size(), which is 8 here, not an error.
    return std::find(paths.begin(), paths.end(), dir_ / name) - paths.begin();
  };
  // The root's own files lead; every folder's own files come before its subfolders' files, and every
  // subtree is one unbroken run.
  EXPECT_LT(std::max(position("r1.f"), position("r2.f")), 2);
  for (const char* folder : {"a/", "b/"}) {
    std::vector<long> run;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i].starts_with(dir_ / folder)) run.push_back(static_cast<long>(i));
    }
    // A subtree is unbroken when its index span equals its file count. Four files of `a/` at
    // indices 2 to 5 give 5 - 2 + 1 = 4; a foreign path among them would widen the span to 5.
    EXPECT_EQ(run.back() - run.front() + 1, static_cast<long>(run.size())) << folder;
  }
  // Comparing the larger index with the smaller one leaves the order between siblings open.
  EXPECT_LT(std::max(position("a/a1.f"), position("a/a2.f")), std::min(position("a/x/ax.f"), position("a/y/ay.f")));
  EXPECT_LT(position("b/b1.f"), position("b/z/bz.f"));
}

TEST_F(ProjectFilesTest, SkipsStateFoldersAtAnyDepthInAnyCase) {
  for (const char* name : {"top.quorbflow", ".quorb/a.quorbflow", "x/.QUORB/b.quorbflow", "x/y/.Quorb/z/c.quorbflow",
                           "x/.quorbish/d.quorbflow"}) {
    WriteFile(dir_ / name, "");
  }
  // `.quorbish` only starts like a state folder, so its file stays; the whole folder name must
  // match, in any case.
  EXPECT_EQ(AsSet(Walk(fs_, dir_.Path(), "*.quorbflow")),
            (std::set<std::string>{dir_ / "top.quorbflow", dir_ / "x/.quorbish/d.quorbflow"}));
  EXPECT_EQ(Walk(fs_, dir_.Path(), "*.quorbflow", false).size(), 5u);
}

TEST_F(ProjectFilesTest, LinkLoopsEndAndLinksNeverLeadOutside) {
  TempFolder outside;
  WriteFile(outside / "elsewhere.quorbflow", "");
  WriteFile(dir_ / "in/own.quorbflow", "");
  // Relative targets resolve from the folder holding the link: `in/up` leads back to the root and
  // `in/self` to `in`, so following either would never end.
  testing::fs::create_directory_symlink("..", dir_ / "in/up");
  testing::fs::create_directory_symlink(".", dir_ / "in/self");
  testing::fs::create_directory_symlink(outside.Path(), dir_ / "in/out");
  testing::fs::create_symlink(outside / "elsewhere.quorbflow", dir_ / "in/linked.quorbflow");
  // A vector, not a set: reaching the file again through `in/self` would show as a second entry.
  EXPECT_EQ(Walk(fs_, dir_.Path(), "*"), (std::vector<std::string>{dir_ / "in/own.quorbflow"}));
}

TEST_F(ProjectFilesTest, MissingRootsAreEmptyAndPathsAreFull) {
  WriteFile(dir_ / "file", "");
  EXPECT_TRUE(Walk(fs_, dir_ / "missing", "*").empty());
  EXPECT_TRUE(Walk(fs_, dir_ / "file", "*").empty());
  WriteFile(dir_ / "a/b.txt", "");
  // The root is normalised before the walk, so the `..` and `.` parts don't reach the results.
  EXPECT_EQ(Walk(fs_, dir_ / "a/../a/./", "*"), (std::vector<std::string>{dir_ / "a/b.txt"}));
}

TEST(ProjectPaths, NormaliseAndSplit) {
  EXPECT_EQ(ProjectFiles::FullPath("/a/./b/../c/"), "/a/c");
  // Going above the root stays at the root.
  EXPECT_EQ(ProjectFiles::FullPath("/.."), "/");
  EXPECT_EQ(ProjectFiles::FullPath("//a//b"), "/a/b");
  EXPECT_TRUE(ProjectFiles::FullPath("rel").starts_with("/"));
  EXPECT_EQ(ProjectFiles::Resolve("/p/flows", "../other/child.quorbflow"), "/p/other/child.quorbflow");
  // An absolute reference ignores the base folder but is still normalised.
  EXPECT_EQ(ProjectFiles::Resolve("/p/flows", "/abs/./x.quorbflow"), "/abs/x.quorbflow");
  // Only the last extension is removed.
  EXPECT_EQ(ProjectFiles::FileNameWithoutExtension("/p/a.b.quorbflow"), "a.b");
  EXPECT_EQ(ProjectFiles::FileNameWithoutExtension("/p/noext"), "noext");
  EXPECT_EQ(ProjectFiles::DirectoryOf("/p/a.quorbflow"), "/p");
  EXPECT_EQ(ProjectFiles::DirectoryOf("/a.quorbflow"), "/");
}

}  // namespace
}  // namespace quorb
