// The file service on real temporary folders: existence, listings, reads, writes and no-overwrite new files.
#include "infrastructure/filesystem/SystemFileSystem.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/filesystem/Wildcard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with everything in it afterwards.
class TempFolder {
public:
  // Process id and random number together keep test programs that run at the same time out of each
  // other's folders.
  TempFolder() {
    std::random_device device;
    path_ = fs::temp_directory_path() / ("quorb-fs-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The cleanup uses the non-throwing overloads throughout, because an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    // Restore permissions a test took away so the folder can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      // is_directory follows links, so links are excluded explicitly. Otherwise a link to a
      // directory would have the permissions of its target changed, which may lie outside this
      // folder.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  // Returns a string because the file service takes its paths as strings. The name may contain
  // separators, as in "sub/deep.quorbflow".
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

// Replaces existing content. The stream closes on return, so the service under test sees the whole
// file.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A file that cannot be opened reads as an empty string, so comparisons against expected text
// still fail clearly.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads the sequence to its end. Listings are read on demand, so errors of the directory surface
// here and not in the call that made the sequence.
std::vector<std::string> Collect(PathSequence sequence) {
  std::vector<std::string> paths;
  for (const std::string& path : sequence) paths.push_back(path);
  return paths;
}

// The system returns directory entries in no particular order, so lists have to be sorted before
// they are compared.
std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Names beside `path` that look like its temporary files.
std::vector<std::string> TemporaryFilesIn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The size check leaves out a file called just ".tmp", since a temporary file has its target's
    // name in front.
    if (name.size() > 4 && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

TEST(Wildcard, MatchesTable) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // Matching is case-sensitive, and "*" also matches nothing and a leading dot. "?" takes exactly
  // one character, not one byte, so the two-byte é counts once. In the long row the name has no
  // "c" at its end, and a matcher that retried every way of splitting the run of letters would
  // take extremely long to find that out. An empty pattern matches only an empty name.
  const Case cases[] = {
      {"a.quorbflow", "*.quorbflow", true},
      {".quorbflow", "*.quorbflow", true},
      {"a.QUORBFLOW", "*.quorbflow", false},
      {"a.quorbflow.bak", "*.quorbflow", false},
      {"anything", "*", true},
      {"", "*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"aéc", "a?c", true},
      {"abcbd", "a*b?", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"x", "", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

// The framework builds a new fixture for each test, so every test starts with an empty folder of
// its own.
class SystemFileSystemTest : public ::testing::Test {
protected:
  SystemFileSystem fs_;
  TempFolder dir_;
};

TEST_F(SystemFileSystemTest, ExistenceTellsFilesFromDirectories) {
  WriteFile(dir_ / "f", "x");
  fs::create_directory(dir_ / "d");
  fs::create_symlink(dir_ / "f", dir_ / "link-to-f");
  EXPECT_TRUE(fs_.FileExists(dir_ / "f"));
  EXPECT_FALSE(fs_.FileExists(dir_ / "d"));
  EXPECT_FALSE(fs_.FileExists(dir_ / "missing"));
  EXPECT_FALSE(fs_.FileExists(""));
  // The explicit length keeps the zero byte inside the string. Without it the text would end after
  // "f". A path with such a byte must simply count as not existing.
  EXPECT_FALSE(fs_.FileExists(std::string("f\0x", 3)));
  // Links are followed here, so a link to a file exists as a file. Listings and new files below
  // treat links differently.
  EXPECT_TRUE(fs_.FileExists(dir_ / "link-to-f"));
  EXPECT_TRUE(fs_.DirectoryExists(dir_ / "d"));
  EXPECT_FALSE(fs_.DirectoryExists(dir_ / "f"));
  EXPECT_FALSE(fs_.DirectoryExists(dir_ / "missing"));
  EXPECT_FALSE(fs_.DirectoryExists(""));
}

TEST_F(SystemFileSystemTest, FileLengthAndItsErrors) {
  WriteFile(dir_ / "f", "12345");
  EXPECT_EQ(fs_.GetFileLength(dir_ / "f"), 5);
  EXPECT_THROW(fs_.GetFileLength(dir_ / "missing"), fs::filesystem_error);
  fs::create_directory(dir_ / "d");
  // A directory has no file length, so this is an error like a missing file and not a size of
  // zero.
  EXPECT_THROW(fs_.GetFileLength(dir_ / "d"), fs::filesystem_error);
}

TEST_F(SystemFileSystemTest, ListingsSeparateKindsAndMatchPatterns) {
  WriteFile(dir_ / "a.quorbflow", "");
  WriteFile(dir_ / ".hidden.quorbflow", "");
  WriteFile(dir_ / "b.QUORBFLOW", "");
  WriteFile(dir_ / "c.txt", "");
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / ".state");
  WriteFile(dir_ / "sub/deep.quorbflow", "");
  fs::create_symlink(dir_ / "a.quorbflow", dir_ / "linked.quorbflow");
  // A link back to the folder itself. It must not appear as a subdirectory, or code that walks
  // down the tree would never finish.
  fs::create_directory_symlink(dir_.Path(), dir_ / "loop");

  // Hidden files are included. The upper-case extension does not match, the linked file is left
  // out although its name does, and the file in "sub" shows that listings do not descend.
  EXPECT_EQ(Sorted(Collect(fs_.EnumerateFiles(dir_.Path().string(), "*.quorbflow"))),
            (std::vector<std::string>{dir_ / ".hidden.quorbflow", dir_ / "a.quorbflow"}));
  // The four are the two matching files above, "b.QUORBFLOW" and "c.txt". Neither the links nor
  // the directories count.
  EXPECT_EQ(Collect(fs_.EnumerateFiles(dir_.Path().string(), "*")).size(), 4u);
  EXPECT_EQ(Sorted(Collect(fs_.EnumerateDirectories(dir_.Path().string()))),
            (std::vector<std::string>{dir_ / ".state", dir_ / "sub"}));
  // A trailing separator on the directory is not doubled.
  EXPECT_EQ(Collect(fs_.EnumerateFiles(dir_.Path().string() + "/", "c.*")), (std::vector<std::string>{dir_ / "c.txt"}));
}

TEST_F(SystemFileSystemTest, ListingsOfMissingDirectoriesAreEmpty) {
  WriteFile(dir_ / "file", "");
  // A missing path, a plain file and an empty string all give an empty listing without an error,
  // so callers need no check beforehand.
  for (const std::string& missing : {dir_ / "missing", dir_ / "file", std::string()}) {
    EXPECT_TRUE(Collect(fs_.EnumerateFiles(missing, "*")).empty()) << missing;
    EXPECT_TRUE(Collect(fs_.EnumerateDirectories(missing)).empty()) << missing;
  }
}

TEST_F(SystemFileSystemTest, ListingIsLazyAndFailsWhileRead) {
  // A link to itself cannot be opened as a directory (too many levels of links): an error other than "not
  // there", so the listing must report it — when it is read, not when it is made.
  fs::create_symlink("loop", dir_ / "loop");
  // This call must not throw yet. The directory is opened when the first entry is asked for.
  PathSequence files = fs_.EnumerateFiles(dir_ / "loop", "*");
  // begin() fetches the first entry, so the failure appears here. Next() does the same for the
  // other listing below.
  EXPECT_THROW(files.begin(), fs::filesystem_error);
  PathSequence directories = fs_.EnumerateDirectories(dir_ / "loop");
  EXPECT_THROW(directories.Next(), fs::filesystem_error);
}

TEST_F(SystemFileSystemTest, AskingForOneEntryReadsOne) {
  for (int i = 0; i < 50; ++i) WriteFile(dir_ / ("f" + std::to_string(i)), "");
  PathSequence sequence = fs_.EnumerateFiles(dir_.Path().string(), "*");
  // begin() has already read one entry, and Next() must still deliver another from the same
  // sequence.
  EXPECT_NE(sequence.begin(), sequence.end());
  EXPECT_TRUE(sequence.Next().has_value());
}

TEST_F(SystemFileSystemTest, ReadsWholeFiles) {
  WriteFile(dir_ / "empty", "");
  // An empty file is a success with no bytes, not a failure.
  EXPECT_TRUE(fs_.ReadAllBytesAsync(dir_ / "empty", {}).empty());
  // Three mebibytes and 17 bytes: large enough for several reads, with an end that does not fall
  // on a round block size.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // 31 has no common factor with 256, so the bytes run through all 256 values, zero included.
  // Position 9, for example, gives 279, which is stored as 23. Text handling that stopped at a
  // zero byte would be noticed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  WriteFile(dir_ / "big", big);
  EXPECT_EQ(Text(fs_.ReadAllBytesAsync(dir_ / "big", {})), big);
}

TEST_F(SystemFileSystemTest, ReadFailuresNameThePathAsGiven) {
  fs::create_directory(dir_ / "d");
  const std::string relative = "no/such/file.txt";
  // The relative path matters most here: the error must repeat it as the caller wrote it, not made
  // absolute. A directory fails in the same way as a missing file.
  for (const std::string& path : {dir_ / "missing", dir_ / "d", relative}) {
    try {
      fs_.ReadAllBytesAsync(path, {});
      ADD_FAILURE() << path;
    } catch (const FileAccessException& e) {
      EXPECT_EQ(std::string(e.what()), "file access failed: " + path);
      EXPECT_EQ(e.Path(), path);
      // The system's error code travels with the exception, so callers can tell one reason from
      // another.
      EXPECT_TRUE(e.Cause());
    }
  }
}

TEST_F(SystemFileSystemTest, ReadingAFifoDoesNotWaitForAWriter) {
  // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
  // here, so a blocking open would hang the test. The expected result is empty content.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  EXPECT_TRUE(fs_.ReadAllBytesAsync(dir_ / "pipe", {}).empty());
}

TEST_F(SystemFileSystemTest, ReadHonoursAStoppedToken) {
  WriteFile(dir_ / "f", "x");
  std::stop_source stop;
  // The stop is requested before the call, so even a file of one byte must not be read to the end
  // and returned.
  stop.request_stop();
  EXPECT_THROW(fs_.ReadAllBytesAsync(dir_ / "f", stop.get_token()), OperationCanceledError);
}

TEST_F(SystemFileSystemTest, WriteAllBytesAppendsOrReplaces) {
  const std::string path = dir_ / "f";
  fs_.WriteAllBytesAsync(path, AsBytes("one"), true, {});  // append creates a missing file
  fs_.WriteAllBytesAsync(path, AsBytes("two"), true, {});
  EXPECT_EQ(ReadFile(path), "onetwo");
  // Without append the old content is cut off first. Merely writing over the start would leave
  // "3netwo".
  fs_.WriteAllBytesAsync(path, AsBytes("3"), false, {});
  EXPECT_EQ(ReadFile(path), "3");
  EXPECT_THROW(fs_.WriteAllBytesAsync(dir_ / "missing/f", AsBytes("x"), false, {}), FileAccessException);
  // A failed write must not create the missing parent folder on the way.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(SystemFileSystemTest, NewFileIsWrittenCompleteWithoutLeftovers) {
  const std::string path = dir_ / "new.txt";
  fs_.WriteNewFileAsync(path, AsBytes("content"), {});
  EXPECT_EQ(ReadFile(path), "content");
  // The content goes through a temporary file beside the target, which must be gone once the write
  // has succeeded.
  EXPECT_TRUE(TemporaryFilesIn(dir_.Path()).empty());
}

TEST_F(SystemFileSystemTest, NewFileNeverReplacesAnExistingOne) {
  const std::string path = dir_ / "existing.txt";
  WriteFile(path, "keep me");
  try {
    fs_.WriteNewFileAsync(path, AsBytes("other"), {});
    ADD_FAILURE() << "an existing file was replaced";
  } catch (const FileAccessException& e) {
    EXPECT_EQ(std::string(e.what()), "file access failed: " + path);
    // The cause names the precise reason, so a caller can offer another name for an existing file
    // and report other failures as they are.
    EXPECT_EQ(e.Cause(), std::errc::file_exists);
  }
  EXPECT_EQ(ReadFile(path), "keep me");
  // The refusal has to clean up as well: the temporary file must not stay behind when the target
  // name is taken.
  EXPECT_TRUE(TemporaryFilesIn(dir_.Path()).empty());
}

TEST_F(SystemFileSystemTest, NewFileDoesNotReplaceADirectoryOrALink) {
  fs::create_directory(dir_ / "d");
  WriteFile(dir_ / "target", "t");
  fs::create_symlink(dir_ / "target", dir_ / "link");
  // This link points to nothing. A check that follows links would call the name free, and a plain
  // write would then create "nowhere" through it.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const std::string& path : {dir_ / "d", dir_ / "link", dir_ / "dangling"}) {
    EXPECT_THROW(fs_.WriteNewFileAsync(path, AsBytes("x"), {}), FileAccessException) << path;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "d"));
  // Neither link was written through: the existing target keeps its content, and the missing one
  // is still missing.
  EXPECT_EQ(ReadFile(dir_ / "target"), "t");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_TRUE(TemporaryFilesIn(dir_.Path()).empty());
}

TEST_F(SystemFileSystemTest, NewFileInAMissingDirectoryNamesTheDestination) {
  const std::string path = dir_ / "missing/new.txt";
  try {
    fs_.WriteNewFileAsync(path, AsBytes("x"), {});
    ADD_FAILURE();
  } catch (const FileAccessException& e) {
    // The error names the path the caller asked for. The temporary file's name would mean nothing
    // to them.
    EXPECT_EQ(e.Path(), path);
  }
}

TEST_F(SystemFileSystemTest, CancelledNewFileLeavesNothing) {
  const std::string path = dir_ / "new.txt";
  std::stop_source stop;
  stop.request_stop();
  // With the token already stopped, neither the target nor a temporary file may be left.
  EXPECT_THROW(fs_.WriteNewFileAsync(path, AsBytes("x"), stop.get_token()), OperationCanceledError);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(TemporaryFilesIn(dir_.Path()).empty());
}

TEST_F(SystemFileSystemTest, CancelledDuringTheWriteRemovesTheTemporaryFile) {
  // A write of many slices, stopped from another thread as soon as a temporary file shows up.
  const std::string path = dir_ / "big.bin";
  // 64 mebibytes, so the write lasts long enough for the watcher to notice the temporary file
  // while it is still being filled.
  const std::vector<std::uint8_t> bytes(64u << 20, 0x5A);
  std::stop_source stop;
  std::atomic<bool> seen{false};
  std::jthread watcher([&](std::stop_token done) {
    // The loop ends in two ways: the temporary file was seen, or the main thread asks for an end
    // because the write is over.
    while (!done.stop_requested() && !seen) {
      if (!TemporaryFilesIn(dir_.Path()).empty()) {
        seen = true;
        stop.request_stop();
      }
      std::this_thread::yield();
    }
  });
  bool canceled = false;
  try {
    fs_.WriteNewFileAsync(path, bytes, stop.get_token());
  } catch (const OperationCanceledError&) {
    canceled = true;
  }
  // If the write ended without the file being seen, the watcher is still polling, and join would
  // wait forever without this request.
  watcher.request_stop();
  watcher.join();
  // Whether the stop arrives in time depends on scheduling. A write that finished first is a
  // correct outcome, so the test is skipped and not failed.
  if (!canceled) GTEST_SKIP() << "the write finished before the stop arrived";
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(TemporaryFilesIn(dir_.Path()).empty());
}

TEST_F(SystemFileSystemTest, ConcurrentWritersOfOneFileLeaveOneWinner) {
  const std::string path = dir_ / "contended.txt";
  constexpr int kWriters = 8;
  std::atomic<int> wins{0};
  std::atomic<int> refusals{0};
  // Holds the threads back until all have been created, so that they compete for the name instead
  // of running one after another.
  std::atomic<bool> go{false};
  {
    // The threads join when this block ends, so the counters are final before they are checked.
    // They must not outlive the variables they capture by reference.
    std::vector<std::jthread> writers;
    for (int i = 0; i < kWriters; ++i) {
      // i is captured by value because the loop changes it while the threads run. The rest is
      // shared on purpose.
      writers.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        const std::string content = "writer " + std::to_string(i);
        try {
          fs_.WriteNewFileAsync(path, AsBytes(content), {});
          ++wins;
        } catch (const FileAccessException&) {
          ++refusals;
        }
      });
    }
    go = true;
  }
  EXPECT_EQ(wins.load(), 1);
  // Of eight writers one wins and the other seven get an error. None may succeed silently and lose
  // its content.
  EXPECT_EQ(refusals.load(), kWriters - 1);
  EXPECT_TRUE(ReadFile(path).starts_with("writer "));
  EXPECT_TRUE(TemporaryFilesIn(dir_.Path()).empty());
}

TEST_F(SystemFileSystemTest, TemporaryNameSitsBesideTheTarget) {
  const std::string path = dir_ / "x.quorbflow";
  const std::string temporary = SystemFileSystem::TemporaryPathFor(path);
  // The name is the target plus a dot, 32 characters and ".tmp", 37 more in all. The length is
  // asserted first because the cut below relies on it. Sharing the target's folder keeps both on
  // one file system.
  ASSERT_EQ(temporary.size(), path.size() + 1 + 32 + 4);
  EXPECT_TRUE(temporary.starts_with(path + "."));
  EXPECT_TRUE(temporary.ends_with(".tmp"));
  const std::string hex = temporary.substr(path.size() + 1, 32);
  EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  // A second call for the same target gives another name, so writers competing for one file do not
  // write into each other's temporary file.
  EXPECT_NE(SystemFileSystem::TemporaryPathFor(path), temporary);
}

TEST_F(SystemFileSystemTest, CreateDirectoryMakesParentsAndAcceptsExisting) {
  const std::string nested = dir_ / "a/b/c";
  fs_.CreateDirectory(nested);
  EXPECT_TRUE(fs::is_directory(nested));
  // Creating a directory that exists is a success, so callers need not check first.
  EXPECT_NO_THROW(fs_.CreateDirectory(nested));
  WriteFile(dir_ / "file", "");
  // In the first path a plain file stands where a parent is needed, and in the second it has the
  // requested name itself. Both fail and name the path that was asked for.
  for (const std::string& path : {dir_ / "file/sub", dir_ / "file"}) {
    try {
      fs_.CreateDirectory(path);
      ADD_FAILURE() << path;
    } catch (const FileAccessException& e) {
      EXPECT_EQ(std::string(e.what()), "file access failed: " + path);
    }
  }
}

}  // namespace
}  // namespace quorb
