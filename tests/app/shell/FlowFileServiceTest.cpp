// The flow file service on real files: round trips in both syntaxes, saves that keep the old file whole (also
// when the saving process is killed), new files that never replace one, refused folders and unreadable files.
#include "app/shell/FlowFileService.h"

#include "core/abstractions/IFileSystem.h"
#include "core/graph/FlowFormatException.h"
#include "core/project/ProjectTestKit.h"
#include "kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

// Runs `action` in a child process that cannot write into folders owned by someone else (the test may run as
// root, which writes everywhere) and returns the errno of the FileAccessException it raised, 0 for none.
int ErrnoAsUnprivileged(const std::function<void()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(250);
    try {
      action();
    } catch (const FileAccessException& error) {
      ::_exit(error.Cause().value() & 0xFF);
    } catch (...) {
      ::_exit(251);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST_F(FlowFileServiceTest, AFolderThatRefusesNewFilesFailsWithTheAccessErrorAndLeavesNoTemporaryFile) {
  const std::string path = folder_ / "flow.quorbflow";
  WriteFile(path, kYamlFlow);
  ::chmod(path.c_str(), 0666);
  ::chmod(folder_.Path().c_str(), 0555);
  const FlowDocument document = Named("Refused");
  EXPECT_EQ(ErrnoAsUnprivileged([&] { service_.WriteNewAsync(folder_ / "new.quorbflow", document, {}); }), EACCES);
  EXPECT_EQ(ErrnoAsUnprivileged([&] { service_.SaveAsync(path, document, {}); }), EACCES);
  ::chmod(folder_.Path().c_str(), 0755);
  EXPECT_EQ(ReadFile(path), kYamlFlow);
  EXPECT_EQ(Entries(), (std::set<std::string>{"flow.quorbflow"}));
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
