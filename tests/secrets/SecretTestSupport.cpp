// Test support for the secret store: temporary folders, small tool runs, and a private secret service.
#include "tests/secrets/SecretTestSupport.h"

#include "infrastructure/process/SystemProcessRunner.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The secret service library leaks a few bytes of its own in two places; they are the library's, not ours:
// - GIO's asynchronous construction when it searches a locked collection;
// - the proxy of every keyring prompt it makes (_secret_prompt_instance): the proxy subscribes to its signals
//   with a weak reference whose release GIO posts to the main context the proxy was made on, and the
//   library's blocking calls make that context for one call and drop it unrun, so the two references of each
//   prompt are never freed.
// The suppressions need whole allocation stacks, which the private session's children collect (see
// RunCurrentTestInChildSession).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:g_async_initable_new_valist_async\n"
         "leak:_secret_prompt_instance\n";
}

// GLib synchronizes its own threads (the D-Bus worker, the service call's context) with primitives the thread
// sanitizer cannot see; what the libraries do among themselves is theirs, what our code does is still checked.
// The same goes for the toolkit's posted events, which the view models' tests in the same binaries use: the
// toolkit hands them between threads under its own futex-based lock.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libsecret-1.so.0\n";
}

namespace quorb::secrettest {
namespace {

constexpr const char* kSessionVariable = "QUORB_TEST_SECRET_SESSION";
// The keyring's password: only for the throw-away keyring of one test process.
constexpr const char* kKeyringPassword = "quorb-test-keyring";

bool OnSearchPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find(':', start), rest.size());
    const std::string dir = rest.substr(start, end - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string SelfExecutable() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw std::runtime_error("cannot find the test executable: " + error.message());
  }
  return self.string();
}

std::string AsanOptionsWith(const std::string& option) {
  const char* current = std::getenv("ASAN_OPTIONS");
  return current != nullptr && *current != '\0' ? std::string(current) + ":" + option : option;
}

constexpr const char* kFreshVariable = "QUORB_TEST_SECRET_FRESH";
constexpr const char* kPrompterService = "/usr/share/dbus-1/services/org.gnome.keyring.SystemPrompter.service";

// An X server of its own for a child session, on the display number it picks itself; ended with the object.
class PrivateDisplay {
public:
  PrivateDisplay() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string number;
    pollfd ready{ends[0], POLLIN, 0};
    char c = 0;
    while (pid_ != 0 && ::poll(&ready, 1, 20000) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ends[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& Name() const noexcept { return name_; }

private:
  pid_t pid_ = 0;
  std::string name_;
};

std::optional<std::string> RunCurrentTestInChildSession(bool withPrompts = false) {
  for (const char* tool : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon", "secret-tool"}) {
    if (!OnSearchPath(tool)) {
      return std::string("the secret service tools are not installed (") + tool +
             " is missing; scripts/install-deps installs dbus, gnome-keyring and libsecret-tools)";
    }
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string fullName = std::string(test->test_suite_name()) + "." + test->name();

  TempDir temp;
  const std::string home = temp.Path() + "/home";
  const std::string runtime = temp.Path() + "/run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  ProcessRequest request;
  request.FileName = "dbus-run-session";
  request.Arguments = {"--", SelfExecutable(), "--gtest_filter=" + fullName, "--gtest_color=no"};
  std::unique_ptr<PrivateDisplay> display;
  if (withPrompts) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!OnSearchPath(tool)) {
        return std::string(tool) + " is missing (scripts/install-deps installs it)";
      }
    }
    if (::access(kPrompterService, R_OK) != 0) {
      return std::string("the keyring's prompter is not installed (") + kPrompterService + ")";
    }
    display = std::make_unique<PrivateDisplay>();
    if (display->Name().empty()) {
      return std::string("Xvfb did not start");
    }
  }
  request.EnvironmentOverlay = std::map<std::string, std::string>{
      {kSessionVariable, "1"},
      {"HOME", home},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_RUNTIME_DIR", runtime},
      {"GNOME_KEYRING_CONTROL", ""},
      // Whole allocation stacks through the uninstrumented libraries, so leak reports name their origin.
      {"ASAN_OPTIONS", AsanOptionsWith("fast_unwind_on_malloc=0")},
  };
  if (display) {
    // The session's bus starts the prompter on this display.
    request.EnvironmentOverlay->emplace("DISPLAY", display->Name());
    request.EnvironmentOverlay->emplace(kFreshVariable, "1");
  }
  request.StandardInput = std::string();
  request.TimeoutMilliseconds = 180000;
  SystemProcessRunner runner;
  const ProcessResult result = runner.RunAsync(request, {});
  const std::string output = "--- standard output ---\n" + result.StdOut + "--- standard error ---\n" + result.StdErr;
  if (result.StdOut.find("[  SKIPPED ] 1 test") != std::string::npos) {
    return "skipped inside the private session:\n" + output;
  }
  if (result.TimedOut || result.ExitCode != 0 || result.StdOut.find("[  PASSED  ] 1 test") == std::string::npos) {
    ADD_FAILURE() << fullName << " failed in its private secret service session (exit " << result.ExitCode
                  << (result.TimedOut ? ", timed out" : "") << ")\n"
                  << output;
  }
  return std::nullopt;
}

std::optional<std::string> StartDaemonOnce() {
  static std::once_flag once;
  static std::optional<std::string> failure;
  std::call_once(once, [] {
    const char* fresh = std::getenv(kFreshVariable);
    // A fresh desktop has no keyring: the first store asks the person to make one.
    const ProcessResult result =
        fresh != nullptr && std::string(fresh) == "1"
            ? RunTool("gnome-keyring-daemon", {"--start", "--components=secrets"})
            : RunTool("gnome-keyring-daemon", {"--unlock", "--components=secrets"}, kKeyringPassword);
    if (result.ExitCode != 0) {
      failure = "the keyring daemon did not start (exit " + std::to_string(result.ExitCode) + "): " + result.StdErr;
    }
  });
  return failure;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorb-secrets-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may leave a folder without rights; give them back so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

ProcessResult RunTool(const std::string& program, std::vector<std::string> arguments, std::string input) {
  ProcessRequest request;
  request.FileName = program;
  request.Arguments = std::move(arguments);
  request.StandardInput = std::move(input);
  request.TimeoutMilliseconds = 30000;
  SystemProcessRunner runner;
  return runner.RunAsync(request, {});
}

void WriteScript(const std::string& path, const std::string& body) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

bool PrivateSecretService::InSession() {
  const char* value = std::getenv(kSessionVariable);
  return value != nullptr && std::string(value) == "1";
}

std::optional<std::string> PrivateSecretService::Enter() {
  return InSession() ? StartDaemonOnce() : RunCurrentTestInChildSession();
}

pid_t PrivateSecretService::DaemonPid() {
  const ProcessResult result =
      RunTool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
  const std::size_t at = result.StdOut.find("uint32 ");
  if (result.ExitCode != 0 || at == std::string::npos) {
    throw std::runtime_error("cannot find the keyring daemon: " + result.StdErr);
  }
  return static_cast<pid_t>(std::stol(result.StdOut.substr(at + 7)));
}

ProcessResult PrivateSecretService::SecretTool(std::vector<std::string> arguments, std::string input) {
  return RunTool("secret-tool", std::move(arguments), std::move(input));
}

std::optional<std::string> PrivateSecretService::EnterWithPrompts() {
  return InSession() ? StartDaemonOnce() : RunCurrentTestInChildSession(/*withPrompts=*/true);
}

bool PrivateSecretService::AnswerPrompt(Answer answer, std::chrono::milliseconds think, const std::string& password) {
  const auto prompt = [] {
    return RunTool("xdotool", {"search", "--onlyvisible", "--class", "gcr-prompter"}).ExitCode == 0;
  };
  const auto until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  };
  if (!until(prompt)) return false;
  std::this_thread::sleep_for(think);
  // The prompt holds the keyboard: the keys reach its focused field.
  switch (answer) {
    case Answer::ChooseNewPassword:
      RunTool("xdotool", {"type", "--delay", "20", password});
      RunTool("xdotool", {"key", "Tab"});
      RunTool("xdotool", {"type", "--delay", "20", password});
      RunTool("xdotool", {"key", "Return"});
      break;
    case Answer::Unlock:
      RunTool("xdotool", {"type", "--delay", "20", password});
      RunTool("xdotool", {"key", "Return"});
      break;
    case Answer::Cancel:
      RunTool("xdotool", {"key", "Escape"});
      break;
  }
  return until([&] { return !prompt(); });
}

void PrivateSecretService::LockCollection(const std::string& path) {
  const ProcessResult result = RunTool(
      "dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service.Lock", "array:objpath:" + path});
  if (result.ExitCode != 0) {
    throw std::runtime_error("cannot lock the collection: " + result.StdErr);
  }
}

}  // namespace quorb::secrettest
