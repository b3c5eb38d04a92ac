// Container support: runtime choice, mounts, ids, the environment file and reaping.
#include "nodes/container/ContainerSupport.h"

#include "tests/nodes/container/StandInRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace quorb {
namespace {

namespace fs = std::filesystem;

TEST(ContainerSupport, RuntimeChoice) {
  struct Case {
    // An absent value and a blank one differ: absent falls back to docker, while "" and "  " are
    // refused.
    std::optional<std::string> value;
    std::optional<std::string> error;
    // The out-parameter is filled even when the check fails, with the trimmed text: "  " leaves ""
    // and "Docker" stays as written, since case counts.
    std::string runtime;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "docker"},
      {" podman ", std::nullopt, "podman"},
      {"docker", std::nullopt, "docker"},
      {"Docker", "runtime must be 'docker' or 'podman', got 'Docker'", "Docker"},
      {"", "runtime must be 'docker' or 'podman', got ''", ""},
      {"  ", "runtime must be 'docker' or 'podman', got ''", ""},
  };
  for (const Case& c : cases) {
    std::string runtime;
    EXPECT_EQ(ContainerSupport::CheckRuntime(c.value, runtime), c.error) << c.value.value_or("(absent)");
    EXPECT_EQ(runtime, c.runtime);
  }
  EXPECT_EQ(ContainerSupport::NotFoundMessage("podman"), "podman not found on PATH");
}

TEST(ContainerSupport, ParseVolumes) {
  // Each prefix ends in an open quote. The cases append the offending line exactly as given, outer
  // blanks included, and the closing quote.
  const std::string format = "invalid mount (expected host:container[:ro]): '";
  const std::string bare = "invalid mount: host must be a path, not a bare name (named volumes are not supported): '";
  const std::string colon = "invalid mount: host path must not contain ':' (except a Windows drive letter): '";
  const std::string relative = "invalid mount: container path must be absolute (start with '/'): '";
  struct Case {
    std::optional<std::string> text;
    std::vector<ContainerMount> mounts;
    std::string error;
  };
  // The expected errors fit a split at the last colon, once a lower-case :ro or :rw is taken off.
  // "/data:/srv/data:RO" keeps RO as the container part, leaving a host with a colon in it, and
  // that is reported before the relative container path. "/data:RO" has a plain host, so there the
  // relative path is the error.
  const Case cases[] = {
      {std::nullopt, {}, ""},
      {"\n  \r\n", {}, ""},
      {"/data:/srv/data:ro", {{"/data", "/srv/data", true}}, ""},
      {"/data:/srv/data:rw", {{"/data", "/srv/data", false}}, ""},
      {"/data:/srv/data", {{"/data", "/srv/data", false}}, ""},
      {"  /data:/srv/data  \r\n./cache:/var/cache", {{"/data", "/srv/data", false}, {"./cache", "/var/cache", false}}, ""},
      {"C:\\work:/work", {{"C:\\work", "/work", false}}, ""},
      {"  /data  ", {}, format + "  /data  '"},
      {"/data:/srv/data:RO", {}, colon + "/data:/srv/data:RO'"},
      {"/data:RO", {}, relative + "/data:RO'"},
      {"/a:b:/work", {}, colon + "/a:b:/work'"},
      {"cache:/var/cache", {}, bare + "cache:/var/cache'"},
      {"/data:", {}, format + "/data:'"},
      {":/data", {}, format + ":/data'"},
      {":ro", {}, format + ":ro'"},
      {"/a:/b\n/c:/d\n x:/y ", {}, bare + " x:/y '"},
  };
  for (const Case& c : cases) {
    const ContainerSupport::VolumesResult result = ContainerSupport::ParseVolumes(c.text);
    EXPECT_EQ(result.Success, c.error.empty()) << c.text.value_or("(absent)");
    EXPECT_EQ(result.Error, c.error);
    // One bad line voids the whole result: the last case has two good mounts before " x:/y ", yet
    // no mounts come back.
    EXPECT_EQ(result.Mounts, c.error.empty() ? c.mounts : std::vector<ContainerMount>{});
  }
}

TEST(ContainerSupport, HostColonAndContainerIds) {
  // Only a single letter followed by a colon at the very start counts as a drive. A digit there, a
  // second colon or a colon alone is refused.
  EXPECT_FALSE(ContainerSupport::HostHasUnsupportedColon("C:\\work"));
  EXPECT_FALSE(ContainerSupport::HostHasUnsupportedColon("/plain"));
  EXPECT_TRUE(ContainerSupport::HostHasUnsupportedColon("C:\\a:b"));
  EXPECT_TRUE(ContainerSupport::HostHasUnsupportedColon("1:/x"));
  EXPECT_TRUE(ContainerSupport::HostHasUnsupportedColon(":"));

  struct Case {
    std::string text;
    bool id;
  };
  // An id is 12 to 64 hex digits in either case, with both bounds tested from each side. A
  // trailing newline disqualifies it, so text read from a file must be trimmed first, as
  // ReadIdFile does.
  const Case cases[] = {
      {std::string(11, 'a'), false},  {std::string(12, 'a'), true},   {std::string(64, 'f'), true},
      {std::string(65, '0'), false},  {"0123456789ABCDEFabcdef", true}, {"0123456789abcdeg", false},
      {"0123456789ab cd", false},     {"", false},                      {"0123456789ab\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainerSupport::IsContainerId(c.text), c.id) << c.text;
  }
}

// Lines end at \n or \r\n, and a lone \r stays inside its line. Blank lines are dropped, but kept
// lines are not trimmed, so " a " retains both blanks.
TEST(ContainerSupport, SplitNonBlankLines) {
  EXPECT_EQ(ContainerSupport::SplitNonBlankLines(" a \r\n\r\n \t\nb\rc\n"),
            (std::vector<std::string>{" a ", "b\rc"}));
}

class ContainerSupportFiles : public ::testing::Test {
protected:
  // The process id keeps test processes running side by side apart. Tests within one process reuse
  // the same folder name, so each relies on TearDown having emptied it.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quorb-cs-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const char* old = std::getenv("TMPDIR");
    // Copied into a string because the setenv that follows may invalidate the pointer getenv
    // returned.
    if (old != nullptr) oldTmp_ = old;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1); else ::unsetenv("TMPDIR");
    fs::remove_all(folder_);
  }
  static std::string Content(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  fs::path folder_;
  // Empty when TMPDIR was not set at all, in which case TearDown must unset it rather than set it
  // to "".
  std::optional<std::string> oldTmp_;
};

// Only a name is reserved. That matters for an id file, because docker refuses to start when the
// file given to --cidfile already exists.
TEST_F(ContainerSupportFiles, TempPathsAreUniqueAndCreateNothing) {
  const std::string a = ContainerSupport::ReserveTempPath("cid");
  const std::string b = ContainerSupport::ReserveTempPath("cid");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), folder_);
  // The prefix has 10 characters, so the whole name has 36.
  EXPECT_EQ(fs::path(a).filename().string().size(), std::string("quorb-cid-").size() + 26);
  EXPECT_EQ(fs::path(a).filename().string().rfind("quorb-cid-", 0), 0u);
  EXPECT_FALSE(fs::exists(a));
}

TEST_F(ContainerSupportFiles, WriteEnvFileExactTextAndOwnerOnlyMode) {
  const std::string path = ContainerSupport::WriteEnvFile({{"A", "1"}, {"B", "x=y"}});
  // The map yields its keys in order, so A comes before B. The "=" inside the second value is
  // written as it is.
  EXPECT_EQ(Content(path), "A=1\nB=x=y\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving just the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::path(path).filename().string().rfind("quorb-cenv-", 0), 0u);
  ContainerSupport::TryDelete(path);
  EXPECT_FALSE(fs::exists(path));

  const std::string empty = ContainerSupport::WriteEnvFile({});
  EXPECT_EQ(Content(empty), "");
  ContainerSupport::TryDelete(empty);
  ContainerSupport::TryDelete(empty);  // a second delete is quiet
}

TEST_F(ContainerSupportFiles, WriteEnvFileFailureRaisesAndLeavesNothing) {
  ::setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
  // TMPDIR now names a subfolder that was never created, so the file cannot be opened.
  EXPECT_THROW(ContainerSupport::WriteEnvFile({{"A", "1"}}), std::system_error);
  // Neither a partial file nor the absent subfolder may appear as a side effect.
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(ContainerSupportFiles, ReadIdFile) {
  const fs::path file = folder_ / "cid";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(file) << "  0123456789abcdef\n";
  EXPECT_EQ(ContainerSupport::ReadIdFile(file.string()), "0123456789abcdef");
  // A path that does not exist and a path that is a folder both read as "", so a caller sees "no
  // id" instead of an exception.
  EXPECT_EQ(ContainerSupport::ReadIdFile((folder_ / "none").string()), "");
  EXPECT_EQ(ContainerSupport::ReadIdFile(folder_.string()), "");
}

TEST(ContainerSupport, ControlCharacterRefusalNamesTheEntryNeverTheValue) {
  EXPECT_TRUE(ContainerSupport::HasEnvFileControlChar("a\nb"));
  EXPECT_TRUE(ContainerSupport::HasEnvFileControlChar("a\rb"));
  // The explicit length is needed, as a string built from the bare literal would end at the NUL.
  EXPECT_TRUE(ContainerSupport::HasEnvFileControlChar(std::string("a\0b", 3)));
  EXPECT_FALSE(ContainerSupport::HasEnvFileControlChar("a\tb=c"));

  struct Case {
    // A sorted map makes the reported entry predictable: with both A and B bad, A is named.
    std::map<std::string, std::string> environment;
    std::optional<std::string> error;
  };
  const std::string tail = "' contains a newline or control character and cannot be passed to the container";
  const Case cases[] = {
      {{{"A", "1"}, {"B", "x=y"}}, std::nullopt},
      {{{"A", "1"}, {"TOKEN", "sec\nret"}}, "environment entry 'TOKEN" + tail},
      {{{"BAD\rNAME", "v"}}, "environment entry 'BAD\rNAME" + tail},
      {{{"A", std::string("s\0x", 3)}, {"B", "p\nq"}}, "environment entry 'A" + tail},
  };
  for (const Case& c : cases) {
    const auto error = ContainerSupport::FindEnvFileControlChar(c.environment);
    EXPECT_EQ(error, c.error);
    if (error) {
      // "sec" begins the TOKEN value, so finding it would mean the message leaks the value. The
      // entry's name does appear, even when the name itself is what holds the control character.
      EXPECT_EQ(error->find("sec"), std::string::npos);
    }
  }
}

TEST(ContainerSupport, ReapChoosesIdThenNameThenNothingWithStandInRuntime) {
  testing::StandInRuntime runtime;
  testing::StandInRunner runner(runtime.Program());
  const std::string id(64, 'a');
  // Five calls give three commands. A valid id wins over the name, an absent or malformed id falls
  // back to the name, and with neither, or with both empty, no process is started.
  ContainerSupport::ReapAsync("docker", id, "by-name", runner, {});
  ContainerSupport::ReapAsync("podman", std::nullopt, "by-name", runner, {});
  ContainerSupport::ReapAsync("podman", "not-an-id", "by-name", runner, {});
  ContainerSupport::ReapAsync("docker", std::nullopt, std::nullopt, runner, {});
  ContainerSupport::ReapAsync("docker", "", "", runner, {});
  EXPECT_EQ(runtime.Calls(), (std::vector<std::string>{"rm -f " + id, "rm -f by-name", "rm -f by-name"}));
  const auto requests = runner.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The runner records the request before it swaps in the script, so the name passed by the caller
  // is still visible here.
  EXPECT_EQ(requests[0].FileName, "docker");
  EXPECT_EQ(requests[0].TimeoutMilliseconds, 30000);
  // 10485760 bytes is 10 MiB (10 * 1024 * 1024).
  EXPECT_EQ(requests[0].MaxCaptureBytes, 10485760);
  // Standard input is present but empty, which differs from an unset optional.
  EXPECT_EQ(requests[0].StandardInput, std::optional<std::string>(""));
  EXPECT_TRUE(requests[0].StripCredentialEnvironment);
  EXPECT_FALSE(requests[0].WorkingDirectory || requests[0].EnvironmentOverlay);
}

TEST(ContainerSupport, ReapNeverFails) {
  SystemProcessRunner runner;
  // The program does not exist, so the start itself fails, and that must not reach the caller.
  EXPECT_NO_THROW(ContainerSupport::ReapAsync("/nonexistent/quorb-runtime", std::string(12, 'b'), "n", runner, {}));
  std::stop_source stopped;
  stopped.request_stop();
  // The token is already stopped when the call begins, so cancellation must not surface as an
  // exception either.
  EXPECT_NO_THROW(ContainerSupport::ReapAsync("sh", std::string(12, 'b'), "n", runner, stopped.get_token()));
}

}  // namespace
}  // namespace quorb
