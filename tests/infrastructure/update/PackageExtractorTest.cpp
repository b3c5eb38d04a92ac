// Tests of unpacking packages: execute bits kept, and nothing ever written outside the target folder.
#include "infrastructure/update/PackageExtractor.h"
#include "infrastructure/update/UpdateError.h"
#include "infrastructure/update/UpdateTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace quorb::update {
namespace {
namespace fs = std::filesystem;
using updatetest::MakeZip;
using updatetest::TempFolder;
using updatetest::ZipEntry;

// The temporary stream is destroyed at the end of its statement, so the bytes are flushed and the
// file is closed before the path is handed back. The file name is fixed: a second call with the
// same folder replaces the earlier package, so each package must be used before the next one is
// written.
fs::path WritePackage(const TempFolder& folder, const std::string& bytes) {
  const fs::path path = folder.Path() / "package.zip";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The mask drops the file type and keeps the permission bits. If `stat` fails, the zeroed struct
// gives 0, which matches no expected mode.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(PackageExtractor, UnpacksFilesWithTheirExecuteBits) {
  TempFolder folder;
  // `lib/deep/` has no entry of its own, so its folders must be created for the file inside it.
  const fs::path package = WritePackage(folder, MakeZip({
                                                    {"bin/", "", 040755},
                                                    {"bin/tool", "#!/bin/sh\n", 0100700},
                                                    {"lib/deep/data.txt", "data", 0100600},
                                                    {"plain.txt", "no unix mode", 0},
                                                }));
  const fs::path target = folder.Path() / "out";
  PackageExtractor::Extract(package, target);
  // Just the execute bit carries over: 0700 comes out as 0755 and 0600 as 0644.
  EXPECT_EQ(ModeOf(target / "bin/tool"), 0755u);
  EXPECT_EQ(ModeOf(target / "lib/deep/data.txt"), 0644u);
  EXPECT_EQ(ModeOf(target / "plain.txt"), 0644u);
  std::ifstream in(target / "lib/deep/data.txt");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "data");
}

TEST(PackageExtractor, EntryNamesMustStayInsideTheFolder) {
  struct Case {
    const char* Name;
    bool Safe;
  };
  // Two dots are refused as a whole path part, not inside a name such as `a..b`. `a/..` is refused
  // although it would end at the target itself.
  const Case cases[] = {
      {"bin/quorb-desktop", true}, {"a/b/", true},      {"a..b/c", true},   {"/etc/passwd", false},
      {"../escape", false},        {"a/../../x", false}, {"a/..", false},    {"./a", false},
      {"a//b", false},             {"a\\..\\x", false},  {"", false},       {"/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PackageExtractor::IsSafeEntryName(c.Name), c.Safe) << c.Name;
}

TEST(PackageExtractor, RefusesUnsafePackagesBeforeWritingAnything) {
  struct Case {
    const char* What;
    std::vector<ZipEntry> Entries;
  };
  // Each package starts with a harmless `ok.txt`, so an extractor that checked entries while
  // writing would leave the target behind. The modes 0120777 and 010644 carry the file type bits
  // of a symbolic link and a FIFO.
  const std::vector<Case> cases = {
      {"absolute path", {{"ok.txt", "x"}, {"/tmp/quorb-absolute", "x"}}},
      {"parent folder", {{"ok.txt", "x"}, {"../outside.txt", "x"}}},
      {"parent folder inside", {{"ok.txt", "x"}, {"a/../../outside.txt", "x"}}},
      {"symbolic link", {{"ok.txt", "x"}, {"link", "/etc/passwd", 0120777}}},
      {"device", {{"ok.txt", "x"}, {"fifo", "", 010644}}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path package = WritePackage(folder, MakeZip(c.Entries));
    // With the target one level down, both `../outside.txt` and `a/../../outside.txt` would land
    // in `nested`, inside the temporary folder.
    const fs::path target = folder.Path() / "nested" / "out";
    fs::create_directories(target.parent_path());
    EXPECT_THROW(PackageExtractor::Extract(package, target), UpdateError) << c.What;
    EXPECT_FALSE(fs::exists(target)) << c.What;
    EXPECT_FALSE(fs::exists(folder.Path() / "nested" / "outside.txt")) << c.What;
    EXPECT_FALSE(fs::exists(folder.Path() / "outside.txt")) << c.What;
  }
  EXPECT_FALSE(fs::exists("/tmp/quorb-absolute"));
}

TEST(PackageExtractor, RefusesClashesOversizeAndDamage) {
  TempFolder folder;
  // `a` would have to be a file and a folder at once; the next package has the same clash in the
  // opposite order.
  const fs::path duplicate = WritePackage(folder, MakeZip({{"a", "one"}, {"a/b.txt", "two"}}));
  EXPECT_THROW(PackageExtractor::Extract(duplicate, folder.Path() / "dup"), UpdateError);
  const fs::path folderThenFile = WritePackage(folder, MakeZip({{"d/", "", 040755}, {"d", "file"}}));
  EXPECT_THROW(PackageExtractor::Extract(folderThenFile, folder.Path() / "dir"), UpdateError);

  // Unpacked, this is 5000 + 1 = 5001 bytes in two entries. A byte limit of 5001 still passes,
  // 4096 does not, and an entry limit of 1 fails whatever the size.
  const fs::path big = WritePackage(folder, MakeZip({{"a.bin", std::string(5000, 'a')}, {"b.bin", "b"}}));
  EXPECT_THROW(PackageExtractor::Extract(big, folder.Path() / "big", ExtractLimits{4096, 10}), UpdateError);
  EXPECT_NO_THROW(PackageExtractor::Extract(big, folder.Path() / "fits", ExtractLimits{5001, 10}));
  EXPECT_THROW(PackageExtractor::Extract(big, folder.Path() / "many", ExtractLimits{1 << 20, 1}), UpdateError);

  const fs::path damaged = WritePackage(folder, "PK\x03\x04 not really a zip");
  EXPECT_THROW(PackageExtractor::Extract(damaged, folder.Path() / "damaged"), UpdateError);
  EXPECT_FALSE(fs::exists(folder.Path() / "damaged"));
}

}  // namespace
}  // namespace quorb::update
