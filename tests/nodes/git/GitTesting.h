// Shared pieces of the git node tests: a private git configuration, real repositories in a temporary folder,
// a recording wrapper in front of git, and a smart-HTTP server with Basic authentication on 127.0.0.1.
#pragma once

#include "infrastructure/process/SystemProcessRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorb::testing {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets a variable for the test's lifetime and puts back what was there.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A temporary folder, removed with everything in it.
class TemporaryFolder {
public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorb-git-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

private:
  fs::path path_;
};

// The full path of `program` on the search path, or empty.
inline std::string FindOnPath(const std::string& program) {
  const char* path = ::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return {};
}

// git with an identity and defaults of the test's own, whatever the machine's configuration says.
class GitSandbox {
public:
  GitSandbox()
      : global_("GIT_CONFIG_GLOBAL", (folder_ / "gitconfig").string()),
        noSystem_("GIT_CONFIG_NOSYSTEM", "1") {
    WriteText(folder_ / "gitconfig",
              "[user]\n\tname = Quorb Test\n\temail = test@quorb.invalid\n"
              "[init]\n\tdefaultBranch = main\n[protocol \"file\"]\n\tallow = always\n"
              "[advice]\n\tdetachedHead = false\n");
  }

  ~GitSandbox() {
    // A test may have moved into the folder that is about to go.
    std::error_code ignored;
    fs::current_path(previousDirectory_, ignored);
  }
  GitSandbox(const GitSandbox&) = delete;
  GitSandbox& operator=(const GitSandbox&) = delete;

  const TemporaryFolder& Folder() const { return folder_; }

  // Runs git with `args` in `directory`; fails the test unless it exits with 0. Returns its standard output.
  std::string Git(const std::vector<std::string>& args, const fs::path& directory = {}) {
    ProcessRequest request;
    request.FileName = realGit_;
    request.Arguments = args;
    if (!directory.empty()) request.WorkingDirectory = directory.string();
    request.StandardInput = "";
    request.TimeoutMilliseconds = 60000;
    const ProcessResult result = runner_.RunAsync(request, {});
    EXPECT_EQ(result.ExitCode, 0) << "git " << (args.empty() ? "" : args[0]) << ": " << result.StdErr;
    return result.StdOut;
  }

  // A repository at `path` with one commit holding README.
  void InitRepository(const fs::path& path) {
    fs::create_directories(path);
    Git({"init", "-q"}, path);
    WriteText(path / "README", "hello\n");
    Git({"add", "README"}, path);
    Git({"commit", "-q", "-m", "initial"}, path);
  }

  // A bare repository at `path` whose main branch holds one commit.
  void InitBareRepository(const fs::path& path) {
    const fs::path work = folder_ / ("seed-" + path.filename().string());
    InitRepository(work);
    Git({"clone", "-q", "--bare", work.string(), path.string()});
  }

  const std::string& RealGit() const { return realGit_; }

private:
  fs::path previousDirectory_ = fs::current_path();
  TemporaryFolder folder_;
  ScopedVariable global_;
  ScopedVariable noSystem_;
  std::string realGit_ = FindOnPath("git");
  SystemProcessRunner runner_;
};

// A program called git first on the search path that appends its arguments, one per line, a few variables
// of its environment and a "----" line to a log, then runs the real git with the same arguments.
class RecordingGit {
public:
  explicit RecordingGit(const std::string& realGit)
      : log_(folder_ / "git.log"),
        logVariable_("QUORB_TEST_GIT_LOG", log_.string()),
        path_("PATH", (folder_.Path() / "bin").string() + ":" + (::getenv("PATH") ? ::getenv("PATH") : "")) {
    fs::create_directories(folder_ / "bin");
    const fs::path script = folder_ / "bin" / "git";
    WriteText(script, "#!/bin/sh\n"
                      "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                      "  printf 'ENV GIT_TERMINAL_PROMPT=%s GIT_PAGER=%s GIT_ASKPASS=%s\\n' "
                      "\"${GIT_TERMINAL_PROMPT-unset}\" \"${GIT_PAGER-unset}\" \"${GIT_ASKPASS-unset}\"\n"
                      "  env | grep '^QUORB_CREDENTIAL_' | sed 's/^/ENV /'\n"
                      "  printf -- '----\\n'; } >> \"$QUORB_TEST_GIT_LOG\"\n"
                      "exec " + realGit + " \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  std::string Log() const { return ReadText(log_); }

private:
  TemporaryFolder folder_;
  fs::path log_;
  ScopedVariable logVariable_;
  ScopedVariable path_;
};

// git's smart HTTP protocol for the bare repositories under a root folder, behind Basic authentication,
// served by a small Python program on 127.0.0.1 that ends when this object goes.
class GitHttpServer {
public:
  GitHttpServer(const fs::path& root, const std::string& user, const std::string& password) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string script = std::string(QUORB_SOURCE_DIR) + "/tests/nodes/git/git_http_server.py";
    std::vector<std::string> args{"python3", script, root.string(), user, password};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    if (error != 0) {
      ::close(fromChild[0]);
      pid_ = -1;
      throw std::runtime_error("could not start python3");
    }
    std::string line;
    pollfd poll{fromChild[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&poll, 1, 1000) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fromChild[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the git HTTP server did not start");
  }

  ~GitHttpServer() {
    ::close(input_);  // the server ends when its input does
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  GitHttpServer(const GitHttpServer&) = delete;
  GitHttpServer& operator=(const GitHttpServer&) = delete;

  // "http://127.0.0.1:<port>/" + `repository`.
  std::string Url(const std::string& repository) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + repository;
  }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

}  // namespace quorb::testing
