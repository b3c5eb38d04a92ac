// Test support for the secret store: temporary folders, small tool runs, and a private secret service.
#include "tests/secrets/SecretTestSupport.h"

#include "infrastructure/process/SystemProcessRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSessionVariable = "QUORB_TEST_SECRET_SESSION";
// Every process of one private session carries this variable, with a value of that session's own, in its
// environment: the session's end finds them all by it, daemons that left their parent included.
constexpr const char* kMarkVariable = "QUORB_TEST_SECRET_SESSION_MARK";
// The keyring's password: only for the throw-away keyring of one test process.
constexpr const char* kKeyringPassword = "quorb-test-keyring";
constexpr const char* kSecretsName = "org.freedesktop.secrets";
// The keyring daemon asks its prompts of this service, which the session's bus starts on demand.
constexpr const char* kServiceFolder = "/usr/share/dbus-1/services/";
constexpr const char* kPrompterService = "org.gnome.keyring.SystemPrompter.service";
constexpr const char* kPrivatePrompterService = "org.gnome.keyring.PrivatePrompter.service";

// Bounds of the waits for the session, generous for a loaded machine under the sanitizers; every wait polls and
// ends as soon as its condition holds. A whole real-service test has 300 s (see cmake/Quorb.cmake).
constexpr auto kStartBound = std::chrono::milliseconds(30s);  // for the display, the bus or the daemon
constexpr auto kTestBound = std::chrono::milliseconds(200s);  // for the test in its session
constexpr auto kTermBound = std::chrono::milliseconds(5s);    // after SIGTERM, before SIGKILL
constexpr auto kEndBound = std::chrono::milliseconds(20s);    // for every process of the session to end
constexpr auto kPromptBound = std::chrono::milliseconds(60s);  // for the keyring's prompt to show or to go
constexpr auto kPoll = 50ms;

// Process descriptors, called directly: not every C library declares them.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void PidfdSignal(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// A file descriptor, closed with the object.
class Fd {
public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const noexcept { return fd_; }
  void Reset() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

private:
  int fd_;
};

// How one process of a private session starts. Its standard streams are files, never pipes of this process:
// whatever a daemon it starts keeps open, nothing here waits on it.
struct Spawn {
  std::vector<std::string> words;
  std::vector<std::string> environment;
  std::string input = "/dev/null";
  std::string output = "/dev/null";  // standard output, appended to
  std::string errors = "/dev/null";  // standard error, appended to
  pid_t group = 0;                   // the process group to join; 0 for a new one the process leads
  int passFd = -1;                   // handed over as descriptor 3
};

// Starts the process; its id. Throws std::system_error when it cannot start.
pid_t SpawnProcess(const Spawn& spawn) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, spawn.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, spawn.output.c_str(), kAppend, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, spawn.errors.c_str(), kAppend, 0600);
  if (spawn.passFd >= 0) posix_spawn_file_actions_adddup2(&actions, spawn.passFd, 3);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, spawn.group);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  std::vector<std::string> words = spawn.words;
  std::vector<std::string> environment = spawn.environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (std::string& word : words) argv.push_back(word.data());
  for (std::string& entry : environment) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start " + spawn.words.front());
  }
  return pid;
}

// Whether the child `pid` still runs; reaps it, with its wait status in `status`, when it has ended.
bool ChildRuns(pid_t pid, int* status = nullptr) {
  int ignored = 0;
  const pid_t result = ::waitpid(pid, status != nullptr ? status : &ignored, WNOHANG);
  return result == 0;
}

// Polls `done` until it holds or `bound` has passed; whether it held.
bool PollUntil(std::chrono::milliseconds bound, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// A process of the machine found by its mark, held by a descriptor that keeps naming it even if its id is
// reused.
struct MarkedProcess {
  pid_t pid;
  Fd handle;
  std::string command;
};

// The live processes other than this one whose environment holds `markEntry` ("NAME=value").
std::vector<MarkedProcess> FindMarked(const std::string& markEntry) {
  std::vector<MarkedProcess> found;
  const std::string needle = std::string(1, '\0') + markEntry + std::string(1, '\0');
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    // The descriptor first: what is read after it is of this very process or of none.
    Fd handle(PidfdOpen(pid));
    if (handle.Get() < 0) continue;
    const std::string environment = std::string(1, '\0') + ReadFile(entry.path().string() + "/environ") + '\0';
    if (environment.find(needle) == std::string::npos) continue;  // not ours, gone, or a zombie
    std::string command = ReadFile(entry.path().string() + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    found.push_back({pid, std::move(handle), std::move(command)});
  }
  return found;
}

// The processes of one private session, each started with the session's mark and in the process group of the
// first; ended together, deterministically, with the object.
class SessionProcesses {
public:
  explicit SessionProcesses(std::string markEntry) : markEntry_(std::move(markEntry)) {}
  ~SessionProcesses() { EndAll(); }
  SessionProcesses(const SessionProcesses&) = delete;
  SessionProcesses& operator=(const SessionProcesses&) = delete;

  // Starts a process of the session (see Spawn; the mark is added to its environment). Throws
  // std::system_error.
  pid_t Start(Spawn spawn) {
    spawn.environment.push_back(markEntry_);
    spawn.group = group_;
    const pid_t pid = SpawnProcess(spawn);
    if (group_ == 0) group_ = pid;
    children_.push_back(pid);
    return pid;
  }

  // Ends every process of the session: SIGTERM (with SIGCONT, for one a test stopped), SIGKILL to whatever is
  // left after kTermBound, until none is left or kEndBound has passed; this process's own children are reaped.
  // Returns a description of the processes that outlived it all (empty when none did).
  std::string EndAll() {
    const auto start = Clock::now();
    std::string survivors;
    while (true) {
      std::erase_if(children_, [](pid_t pid) { return !ChildRuns(pid); });
      std::vector<MarkedProcess> marked = FindMarked(markEntry_);
      if (children_.empty() && marked.empty()) return {};
      const auto spent = Clock::now() - start;
      if (spent >= kEndBound) {
        for (const MarkedProcess& process : marked) {
          survivors += std::to_string(process.pid) + " " + process.command + "\n";
        }
        for (pid_t pid : children_) survivors += std::to_string(pid) + " (a child)\n";
        return survivors;
      }
      const int signal = spent < kTermBound ? SIGTERM : SIGKILL;
      for (pid_t pid : children_) {
        ::kill(pid, signal);
        ::kill(pid, SIGCONT);
      }
      for (const MarkedProcess& process : marked) {
        PidfdSignal(process.handle.Get(), signal);
        PidfdSignal(process.handle.Get(), SIGCONT);
      }
      std::this_thread::sleep_for(kPoll);
    }
  }

private:
  std::string markEntry_;
  pid_t group_ = 0;
  std::vector<pid_t> children_;
};

// The environment of a session's process: this process's own without what ties it to the person's own session
// (their bus, display and keyring), and `session` on top.
std::vector<std::string> SessionEnvironment(const std::map<std::string, std::string>& session) {
  static const std::set<std::string, std::less<>> kDropped = {
      "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "DISPLAY",
      "WAYLAND_DISPLAY",          "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"};
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (kDropped.contains(name) || session.contains(std::string(name))) continue;
    result.emplace_back(text);
  }
  for (const auto& [name, value] : session) result.push_back(name + "=" + value);
  return result;
}

// Asks the bus at `address` a question of its own (dbus-send arguments after the destination and object).
ProcessResult AskBus(const std::string& address, std::vector<std::string> question) {
  std::vector<std::string> arguments = {"--bus=" + address, "--print-reply", "--reply-timeout=5000",
                                        "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus"};
  arguments.insert(arguments.end(), question.begin(), question.end());
  return RunTool("dbus-send", std::move(arguments));
}

// Reads one line from `fd`, waiting at most `bound` for it.
std::string ReadLine(int fd, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  std::string line;
  char c = 0;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

// An X server of its own for a child session, on the display number it picks itself; ended with the object.
class PrivateDisplay {
public:
  explicit PrivateDisplay(const std::string& log) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    Fd reading(ends[0]);
    Fd writing(ends[1]);
    try {
      pid_ = SpawnProcess({.words = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                           .environment = SessionEnvironment({}),
                           .output = log,
                           .errors = log,
                           .passFd = writing.Get()});
    } catch (const std::system_error&) {
      return;
    }
    writing.Reset();
    const std::string number = ReadLine(reading.Get(), kStartBound);
    if (number.empty()) return;
    // The server answers a client before the session uses it.
    ProcessRequest request;
    request.FileName = "xdotool";
    request.Arguments = {"getdisplaygeometry"};
    request.EnvironmentOverlay = std::map<std::string, std::string>{{"DISPLAY", ":" + number}};
    request.StandardInput = std::string();
    request.TimeoutMilliseconds = 30000;
    if (PollUntil(kStartBound, [&] { return !Runs() || SystemProcessRunner().RunAsync(request, {}).ExitCode == 0; }) &&
        Runs()) {
      name_ = ":" + number;
    }
  }
  ~PrivateDisplay() {
    if (!Runs()) return;
    ::kill(pid_, SIGTERM);
    if (!PollUntil(kTermBound, [this] { return !Runs(); })) {
      ::kill(pid_, SIGKILL);
      PollUntil(kEndBound, [this] { return !Runs(); });
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N", or empty when the server did not start or did not answer.
  const std::string& Name() const noexcept { return name_; }

  // Whether the server still runs; reaps it once it has ended.
  bool Runs() {
    if (pid_ > 0 && !ended_ && !ChildRuns(pid_, &status_)) ended_ = true;
    return pid_ > 0 && !ended_;
  }
  // Its wait status, once it has ended.
  int Status() const noexcept { return status_; }

private:
  pid_t pid_ = 0;
  bool ended_ = false;
  int status_ = 0;
  std::string name_;
};

// The private session's bus: a message bus of its own whose only services started on demand are the keyring's
// prompters, so that no second keyring daemon can start behind the harness's back. Returns the bus's address,
// once the bus answers; empty (with `failure` set) when it does not.
std::string StartBus(SessionProcesses& processes, const std::string& folder, const std::vector<std::string>& env,
                     const std::string& log, std::string& failure) {
  const std::string services = folder + "/services";
  const std::string runtime = folder + "/run";
  std::filesystem::create_directories(services);
  for (const char* service : {kPrompterService, kPrivatePrompterService}) {
    std::error_code ignored;
    std::filesystem::copy_file(std::string(kServiceFolder) + service, services + "/" + service, ignored);
  }
  const std::string config = folder + "/bus.conf";
  WriteFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=" + runtime + "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <servicedir>" + services + "</servicedir>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  Fd reading(ends[0]);
  Fd writing(ends[1]);
  const pid_t bus = processes.Start({.words = {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                               "--print-address=3"},
                                     .environment = env,
                                     .output = log,
                                     .errors = log,
                                     .passFd = writing.Get()});
  writing.Reset();
  const std::string address = ReadLine(reading.Get(), kStartBound);
  if (address.empty()) {
    failure = "the session's bus did not start";
    return {};
  }
  // The bus answers before anything uses it.
  if (!PollUntil(kStartBound, [&] { return AskBus(address, {"org.freedesktop.DBus.GetId"}).ExitCode == 0; }) ||
      !ChildRuns(bus)) {
    failure = "the session's bus at " + address + " did not answer";
    return {};
  }
  return address;
}

// Starts the keyring daemon in the foreground (so the session holds it by its id) and waits until it owns the
// secret service's name on the bus. A fresh desktop's daemon has no keyring; another's has its login keyring,
// unlocked with the throw-away password. Returns false, with `failure` set, when it does not come up.
bool StartKeyringDaemon(SessionProcesses& processes, const std::string& folder, const std::string& address,
                        const std::vector<std::string>& env, const std::string& log, bool fresh,
                        std::string& failure) {
  Spawn daemon{.words = {"gnome-keyring-daemon", "--foreground", "--components=secrets"},
               .environment = env,
               .output = log,
               .errors = log};
  if (!fresh) {
    daemon.words.push_back("--unlock");
    daemon.input = folder + "/password";
    WriteFile(daemon.input, kKeyringPassword);
  }
  const pid_t pid = processes.Start(daemon);
  const auto owned = [&] {
    const ProcessResult answer =
        AskBus(address, {"org.freedesktop.DBus.NameHasOwner", std::string("string:") + kSecretsName});
    return answer.ExitCode == 0 && answer.StdOut.find("boolean true") != std::string::npos;
  };
  int status = 0;
  bool ended = false;
  const bool up = PollUntil(kStartBound, [&] {
    if (!ChildRuns(pid, &status)) {
      ended = true;
      return true;
    }
    return owned();
  });
  if (!up || ended) {
    failure = ended ? "the keyring daemon ended (status " + std::to_string(status) + ") before it owned " + kSecretsName
                    : std::string("the keyring daemon did not own ") + kSecretsName + " in time";
    return false;
  }
  return true;
}

// Outside a session: runs the current test again as a process of a private session (its own bus, keyring
// daemon, temporary HOME and, with prompts, display), reports its outcome as this test's, and ends every
// process of the session. Returns the reason to skip when the tools are missing or the test skipped inside.
std::optional<std::string> RunCurrentTestInChildSession(bool withPrompts = false) {
  for (const char* tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool"}) {
    if (!OnSearchPath(tool)) {
      return std::string("the secret service tools are not installed (") + tool +
             " is missing; scripts/install-deps installs dbus, gnome-keyring and libsecret-tools)";
    }
  }
  if (withPrompts) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!OnSearchPath(tool)) {
        return std::string(tool) + " is missing (scripts/install-deps installs it)";
      }
    }
    if (::access((std::string(kServiceFolder) + kPrompterService).c_str(), R_OK) != 0) {
      return std::string("the keyring's prompter is not installed (") + kServiceFolder + kPrompterService + ")";
    }
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string fullName = std::string(test->test_suite_name()) + "." + test->name();

  TempDir temp;
  const std::string home = temp.Path() + "/home";
  const std::string runtime = temp.Path() + "/run";
  const std::string log = temp.Path() + "/session.log";
  const std::string output = temp.Path() + "/test.out";
  const std::string errors = temp.Path() + "/test.err";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  std::unique_ptr<PrivateDisplay> display;
  if (withPrompts) {
    display = std::make_unique<PrivateDisplay>(log);
    if (display->Name().empty()) {
      ADD_FAILURE() << "Xvfb did not start or did not answer\n--- session log ---\n" << ReadFile(log);
      return std::nullopt;
    }
  }
  std::map<std::string, std::string> session = {
      {"HOME", home},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_RUNTIME_DIR", runtime},
      // The prompter's toolkit would look for an accessibility bus the session does not have.
      {"NO_AT_BRIDGE", "1"},
  };
  // The session's bus starts the prompter on this display.
  if (display) session.emplace("DISPLAY", display->Name());

  std::string failure;
  std::string survivors;
  int status = 0;
  bool finished = false;
  {
    SessionProcesses processes(std::string(kMarkVariable) + "=" + std::to_string(::getpid()) + "-" +
                               std::filesystem::path(temp.Path()).filename().string());
    const std::string address = StartBus(processes, temp.Path(), SessionEnvironment(session), log, failure);
    if (!address.empty()) {
      session.emplace("DBUS_SESSION_BUS_ADDRESS", address);
      if (StartKeyringDaemon(processes, temp.Path(), address, SessionEnvironment(session), log,
                             /*fresh=*/withPrompts, failure)) {
        session.emplace(kSessionVariable, "1");
        // Whole allocation stacks through the uninstrumented libraries, so leak reports name their origin.
        session.emplace("ASAN_OPTIONS", AsanOptionsWith("fast_unwind_on_malloc=0"));
        const pid_t child =
            processes.Start({.words = {SelfExecutable(), "--gtest_filter=" + fullName, "--gtest_color=no"},
                             .environment = SessionEnvironment(session),
                             .output = output,
                             .errors = errors});
        finished = PollUntil(kTestBound, [&] { return !ChildRuns(child, &status); });
      }
    }
    survivors = processes.EndAll();
  }
  if (display && !display->Runs()) {
    failure += (failure.empty() ? "" : "; ") +
               std::string("the display's X server ended during the test (wait status ") +
               std::to_string(display->Status()) + ")";
  }
  const std::string stdOut = ReadFile(output);
  const std::string report = "--- standard output ---\n" + stdOut + "--- standard error ---\n" + ReadFile(errors) +
                             "--- session log (bus, keyring daemon, prompter, display) ---\n" + ReadFile(log);
  if (!survivors.empty()) {
    ADD_FAILURE() << "processes of the private session outlived its end:\n" << survivors;
  }
  if (!failure.empty()) {
    ADD_FAILURE() << fullName << ": " << failure << "\n" << report;
    return std::nullopt;
  }
  if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      stdOut.find("[  SKIPPED ] 1 test") != std::string::npos) {
    return "skipped inside the private session:\n" + report;
  }
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      stdOut.find("[  PASSED  ] 1 test") == std::string::npos) {
    const std::string outcome =
        !finished             ? "did not end within " + std::to_string(kTestBound.count() / 1000) + " s"
        : WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                              : "exit " + std::to_string(WEXITSTATUS(status));
    ADD_FAILURE() << fullName << " failed in its private secret service session (" << outcome << ")\n" << report;
  }
  return std::nullopt;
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
  return InSession() ? std::nullopt : RunCurrentTestInChildSession();
}

pid_t PrivateSecretService::DaemonPid() {
  const ProcessResult result =
      RunTool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID", std::string("string:") + kSecretsName});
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
  return InSession() ? std::nullopt : RunCurrentTestInChildSession(/*withPrompts=*/true);
}

bool PrivateSecretService::AnswerPrompt(Answer answer, std::chrono::milliseconds think, const std::string& password) {
  // The prompt's window, once it shows: its X window id.
  const auto window = [] {
    const ProcessResult found = RunTool("xdotool", {"search", "--onlyvisible", "--class", "gcr-prompter"});
    return found.ExitCode == 0 ? found.StdOut.substr(0, found.StdOut.find('\n')) : std::string();
  };
  std::string id;
  if (!PollUntil(kPromptBound, [&] { return !(id = window()).empty(); })) return false;
  std::this_thread::sleep_for(think);
  // The keys go to the prompt's focused field once the prompt has the input focus.
  RunTool("xdotool", {"windowfocus", "--sync", id});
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
  return PollUntil(kPromptBound, [&] { return window().empty(); });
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
