// The flow file service on real files: round trips in both syntaxes, saves that keep the old file whole (also
// when the saving process is killed), saves in place that keep a file's identity, read-only files, new files
// that never replace one, refused folders, special files and huge files.
#include "app/shell/FlowFileService.h"

#include "core/abstractions/IFileSystem.h"
#include "core/graph/FlowFormatException.h"
#include "core/project/ProjectTestKit.h"
#include "kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace quorb {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

constexpr const char* kYamlFlow = R"(schemaVersion: "0.1"
id: f_one
name: One
nodes:
  - id: a
    typeId: merge.join
    parameters:
      inputCount: "2"
    ui:
      x: 10
      y: 20
connections: []
)";

class FlowFileServiceTest : public ::testing::Test {
protected:
  std::shared_ptr<NodeRegistry> registry_ = testkit::MakeKitRegistry();
  std::shared_ptr<GraphSerializer> serializer_ = std::make_shared<GraphSerializer>();
  FlowFileService service_{serializer_};
  TempFolder folder_;

  FlowDocument Parse(const std::string& text) const { return serializer_->Deserialize(text, registry_); }

  FlowDocument Named(const std::string& name, FlowFormat format = FlowFormat::Yaml) const {
    FlowDocument document = Parse(kYamlFlow);
    document.Metadata.Name = name;
    document.Format = format;
    return document;
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) names.insert(entry.path().filename().string());
    return names;
  }

  std::errc ErrorOf(const std::function<void()>& action) const {
    try {
      action();
    } catch (const FileAccessException& error) {
      return static_cast<std::errc>(error.Cause().value());
    }
    ADD_FAILURE() << "no FileAccessException";
    return std::errc{};
  }
};

// The user the permission cases run as: this one, or nobody when the tests run as root (who may write
// everywhere, so a refusal would never show).
uid_t CaseUid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
gid_t CaseGid() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

// Hands `path` to the case user with `mode`.
void Give(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), CaseUid(), CaseGid()), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Runs `action` in a child process as the case user and returns what came of it: "done" when it returned,
// else the message of the FileAccessException it raised.
std::string AsCaseUser(const std::function<void()>& action) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    std::string outcome = "done";
    if (::geteuid() == 0 && (::setgid(CaseGid()) != 0 || ::setuid(CaseUid()) != 0)) {
      outcome = "cannot become the case user";
    } else {
      try {
        action();
      } catch (const FileAccessException& error) {
        outcome = error.what();
      } catch (const std::exception& error) {
        outcome = std::string("unexpected: ") + error.what();
      }
    }
    (void)!::write(pipe[1], outcome.data(), outcome.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string outcome;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    outcome.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return outcome;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(FlowFileServiceTest, SavesEachSyntaxAsItselfWithoutByteOrderMarkAndLoadsItBack) {
  struct Case {
    FlowFormat format;
    char first;
  };
  for (const Case& c : {Case{FlowFormat::Yaml, 's'}, Case{FlowFormat::Json, '{'}}) {
    const std::string path = folder_ / (c.format == FlowFormat::Json ? "j.quorbflow" : "y.quorbflow");
    service_.SaveAsync(path, Named("Saved", c.format), {});
    const std::string text = ReadFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], c.first);
    const FlowDocument loaded = service_.LoadAsync(path, registry_, {});
    EXPECT_EQ(loaded.Format, c.format);
    EXPECT_EQ(loaded.Metadata.Name, "Saved");
    EXPECT_EQ(loaded.Graph->FindNode("a")->X, 10);
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"j.quorbflow", "y.quorbflow"}));
}

TEST_F(FlowFileServiceTest, LoadDropsAByteOrderMarkAndReportsFileAndFormatProblemsUnchanged) {
  WriteFile(folder_ / "bom.quorbflow", std::string("\xEF\xBB\xBF") + kYamlFlow);
  EXPECT_EQ(service_.LoadAsync(folder_ / "bom.quorbflow", registry_, {}).Metadata.Id, "f_one");

  EXPECT_EQ(ErrorOf([&] { service_.LoadAsync(folder_ / "missing.quorbflow", registry_, {}); }),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(ErrorOf([&] { service_.LoadAsync(folder_.Path(), registry_, {}); }), std::errc::is_a_directory);

  WriteFile(folder_ / "bad.quorbflow", "{ not json");
  try {
    service_.LoadAsync(folder_ / "bad.quorbflow", registry_, {});
    FAIL() << "loaded a broken flow";
  } catch (const FlowFormatException& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Flow format error: ", 0), 0u) << error.what();
  }
}

TEST_F(FlowFileServiceTest, SaveReplacesTheContentKeepsTheModeAndWritesThroughASymbolicLink) {
  const std::string path = folder_ / "flow.quorbflow";
  WriteFile(path, "old content that is longer than nothing");
  ::chmod(path.c_str(), 0640);
  service_.SaveAsync(path, Named("First"), {});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(service_.LoadAsync(path, registry_, {}).Metadata.Name, "First");

  const std::string link = folder_ / "link.quorbflow";
  fs::create_symlink(path, link);
  service_.SaveAsync(link, Named("Through the link"), {});
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(service_.LoadAsync(path, registry_, {}).Metadata.Name, "Through the link");
  EXPECT_EQ(Entries(), (std::set<std::string>{"flow.quorbflow", "link.quorbflow"}));
}

TEST_F(FlowFileServiceTest, AFlowTooLargeToWriteLeavesTheFileAsItWas) {
  const std::string path = folder_ / "flow.quorbflow";
  WriteFile(path, kYamlFlow);
  FlowDocument huge = Named("Huge");
  huge.Metadata.Description = std::string(9u << 20, 'x');
  EXPECT_THROW(service_.SaveAsync(path, huge, {}), FlowFormatException);
  EXPECT_THROW(service_.WriteNewAsync(folder_ / "new.quorbflow", huge, {}), FlowFormatException);
  EXPECT_EQ(ReadFile(path), kYamlFlow);
  EXPECT_EQ(Entries(), (std::set<std::string>{"flow.quorbflow"}));
}

TEST_F(FlowFileServiceTest, WriteNewCreatesTheFileAndNeverReplacesOne) {
  const std::string path = folder_ / "inner.quorbflow";
  EXPECT_FALSE(service_.Exists(path));
  service_.WriteNewAsync(path, Named("New"), {});
  EXPECT_TRUE(service_.Exists(path));
  EXPECT_EQ(service_.LoadAsync(path, registry_, {}).Metadata.Name, "New");

  const std::string before = ReadFile(path);
  EXPECT_EQ(ErrorOf([&] { service_.WriteNewAsync(path, Named("Other"), {}); }), std::errc::file_exists);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Entries(), (std::set<std::string>{"inner.quorbflow"}));
  EXPECT_FALSE(service_.Exists(folder_.Path()));
}

TEST_F(FlowFileServiceTest, TheTemporaryNameIsThePathWithThirtyTwoHexDigits) {
  const std::string name = FlowFileService::TemporaryPathFor("/a/b.quorbflow");
  ASSERT_EQ(name.size(), std::string("/a/b.quorbflow.tmp-").size() + 32);
  EXPECT_EQ(name.rfind("/a/b.quorbflow.tmp-", 0), 0u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", std::string("/a/b.quorbflow.tmp-").size()),
            std::string::npos);
  EXPECT_NE(name, FlowFileService::TemporaryPathFor("/a/b.quorbflow"));
}

TEST_F(FlowFileServiceTest, AFlowFileTheUserMayNotWriteIsRefusedAndLeftUntouched) {
  const std::string folder = folder_ / "mine";
  const std::string path = folder + "/flow.quorbflow";
  WriteFile(path, kYamlFlow);
  Give(folder, 0755);
  Give(path, 0444);
  EXPECT_EQ(AsCaseUser([&] { service_.SaveTextAsync(path, "schemaVersion: \"0.1\"\n", {}); }),
            "'flow.quorbflow' is read-only");
  EXPECT_EQ(ReadFile(path), kYamlFlow);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "flow.quorbflow");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Where the folder will not take the temporary file, or will not let it replace the file, a file the user may
// write is still saved, in place: same file, no stray temporary file.
TEST_F(FlowFileServiceTest, AWritableFlowFileIsSavedInPlaceWhereItsFolderRefusesTheReplacement) {
  struct Case {
    const char* name;
    mode_t folderMode;
    bool fileOfRoot;  // a file of another user in a sticky folder: only its owner may rename over it
  };
  for (const Case& c : {Case{"a folder that refuses new files", 0555, false},
                        Case{"a sticky folder and another user's file", 01777, true}}) {
    if (c.fileOfRoot && ::geteuid() != 0) {
      std::cout << "skipping '" << c.name << "': only root can hand a file to another user\n";
      continue;
    }
    const std::string folder = folder_ / c.name;
    const std::string path = folder + "/flow.quorbflow";
    WriteFile(path, kYamlFlow);
    if (c.fileOfRoot) {
      // Both stay root's: the owner of a sticky folder may rename over anything in it.
      ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    } else {
      Give(path, 0644);
      Give(folder, c.folderMode);
    }
    const ino_t inode = InodeOf(path);
    const std::string text = serializer_->Serialize(Named("In place"));
    EXPECT_EQ(AsCaseUser([&] { service_.SaveTextAsync(path, text, {}); }), "done") << c.name;
    EXPECT_EQ(ReadFile(path), text) << c.name;
    EXPECT_EQ(InodeOf(path), inode) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.name;
  }

  // What cannot be written at all says why, and leaves nothing behind.
  const std::string refused = folder_ / "a folder that refuses new files/new.quorbflow";
  EXPECT_EQ(AsCaseUser([&] { service_.WriteNewTextAsync(refused, "schemaVersion: \"0.1\"\n", {}); }),
            "cannot write flow file '" + refused + "': Permission denied");
  EXPECT_EQ(AsCaseUser([&] { service_.SaveTextAsync(refused, "schemaVersion: \"0.1\"\n", {}); }),
            "cannot write flow file '" + refused + "': Permission denied");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "a folder that refuses new files"),
                          fs::directory_iterator()),
            1);
  ::chmod((folder_ / "a folder that refuses new files").c_str(), 0755);  // so that the folder can go
}

TEST_F(FlowFileServiceTest, AFlowFileWithASecondHardLinkStaysOneFileUnderBothNames) {
  const std::string path = folder_ / "flow.quorbflow";
  const std::string other = folder_ / "other-name.quorbflow";
  WriteFile(path, kYamlFlow);
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  service_.SaveAsync(path, Named("Through the first name"), {});
  EXPECT_EQ(service_.LoadAsync(other, registry_, {}).Metadata.Name, "Through the first name");
  service_.SaveAsync(other, Named("Through the second name"), {});
  EXPECT_EQ(service_.LoadAsync(path, registry_, {}).Metadata.Name, "Through the second name");
  EXPECT_EQ(InodeOf(path), InodeOf(other));
  EXPECT_EQ(Entries(), (std::set<std::string>{"flow.quorbflow", "other-name.quorbflow"}));
}

// Nothing but a regular file is read: a device or a FIFO would never end (or never open), a folder or a
// socket has no text.
TEST_F(FlowFileServiceTest, LoadRefusesWhatIsNotARegularFileWithoutReadingIt) {
  const std::string fifo = folder_ / "fifo.quorbflow";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = folder_ / "zero.quorbflow";
  fs::create_symlink("/dev/zero", zero);
  const std::string socketPath = folder_ / "socket.quorbflow";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string folder = folder_ / "folder.quorbflow";
  fs::create_directory(folder);

  for (const std::string& path : {fifo, zero, socketPath, folder}) {
    try {
      service_.LoadAsync(path, registry_, {});
      ADD_FAILURE() << "loaded " << path;
    } catch (const FileAccessException& error) {
      EXPECT_EQ(std::string(error.what()), "cannot read flow file '" + path + "': not a regular file");
    }
  }
  ::close(listener);
}

// A huge sparse file costs no memory: reading stops one byte past the limit.
TEST_F(FlowFileServiceTest, AFileOverTheLimitIsRefusedAfterReadingOneByteMore) {
  const std::string path = folder_ / "huge.quorbflow";
  WriteFile(path, kYamlFlow);
  ASSERT_EQ(::truncate(path.c_str(), off_t{3} << 30), 0);
  rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  try {
    service_.LoadAsync(path, registry_, {});
    ADD_FAILURE() << "loaded a 3 GiB flow";
  } catch (const FlowFormatException& error) {
    EXPECT_STREQ(error.what(), "Flow format error: document exceeds the 8 MiB limit.");
  }
  rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak resident set grew by KiB";
}

// A child process saves two large flows in turn over and over and is killed at varying moments: the file is
// always one of the two whole texts, never a mix or a cut.
TEST_F(FlowFileServiceTest, ASaveKilledMidwayLeavesTheOldFileWhole) {
  const std::string path = folder_ / "big.quorbflow";
  FlowDocument first = Named("First");
  FlowDocument second = Named("Second");
  for (int i = 0; i < 3000; ++i) {
    first.Graph->AddNode("merge.join", std::nullopt, i, i);
    second.Graph->AddNode("merge.join", std::nullopt, -i, i);
  }
  const std::string firstText = serializer_->Serialize(first);
  const std::string secondText = serializer_->Serialize(second);
  service_.SaveAsync(path, first, {});

  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (int i = 0;; ++i) service_.SaveAsync(path, i % 2 == 0 ? second : first, {});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string text = ReadFile(path);
    ASSERT_TRUE(text == firstText || text == secondText) << "round " << round << ": " << text.size() << " bytes";
  }
}

}  // namespace
}  // namespace quorb
