// The real quorb executable against what can go wrong around a run: interrupts while it loads and while it
// winds down, flow paths that are no file to read, and a memory limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A folder of its own for each test, removed afterwards.
class Scratch {
public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "quorb-signals-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

private:
  fs::path path_;
};

// One quorb started with `arguments` (after the program), standard output and error in files of `scratch`;
// standard input empty, or with `holdInput` a pipe that stays open until the runner is gone.
class Runner {
public:
  Runner(const Scratch& scratch, std::vector<std::string> arguments, bool holdInput = false)
      : out_(scratch / "out"), err_(scratch / "err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int input[2] = {-1, -1};
    if (holdInput && ::pipe2(input, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
      inputWrite_ = input[1];
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    arguments.insert(arguments.begin(), QUORB_BINARY_DIR "/bin/quorb");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (input[0] >= 0) ::close(input[0]);
  }
  ~Runner() {
    if (pid_ != 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (inputWrite_ >= 0) ::close(inputWrite_);
  }

  pid_t Pid() const { return pid_; }
  std::string Out() const { return ReadAll(out_); }
  std::string Err() const { return ReadAll(err_); }

  // The exit code, or -1 when the runner did not exit on its own within 30 s (it is killed then) or ended by
  // a signal.
  int Wait() {
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return -1;
  }

private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = 0;
  int inputWrite_ = -1;
  bool exited_ = false;
};

// Waits (at most 30 s) until the runner's main thread blocks SIGTERM, which it does before anything else
// that takes time: a signal sent earlier would end it the default way.
bool SignalsTaken(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

constexpr const char* kCanceled = "{\"error\":\"The operation was canceled.\"}\n";

// A JSON flow file of `count` chained text.format nodes.
void WriteChainFlow(const fs::path& path, int count) {
  std::ofstream file(path);
  file << R"({"schemaVersion": "0.1", "id": "f_chain", "nodes": [)";
  for (int i = 0; i < count; ++i) {
    file << (i == 0 ? "" : ",") << "\n {\"id\": \"n" << i
         << R"(", "typeId": "text.format", "parameters": {"inputCount": "1", "template": "x{in1}"}})";
  }
  file << "],\n\"connections\": [";
  for (int i = 1; i < count; ++i) {
    file << (i == 1 ? "" : ",") << "\n {\"id\": \"c" << i << "\", \"fromNode\": \"n" << (i - 1)
         << R"(", "fromPort": "result", "toNode": "n)" << i << R"(", "toPort": "in1"})";
  }
  file << "]}\n";
}

// The ids of the processes in process group `group` that have not ended (zombies count as ended).
std::vector<pid_t> LiveMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadAll(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    pid_t processGroup = 0;
    fields >> state >> parent >> processGroup;
    if (processGroup == group && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
  }
  return members;
}

// Before the run starts there is nothing to wind down: an interrupt ends the runner at once, with its document.
TEST(RunnerSignals, TerminationBeforeTheRunStartsEndsTheRunnerWithTheFailureDocument) {
  Scratch scratch;
  const fs::path chain = scratch / "chain.quorbflow";
  WriteChainFlow(chain, 160000);
  const struct {
    const char* name;
    std::string flow;
    bool holdInput;
  } cases[] = {
      // Loading this flow takes more than a second; the signal comes well before its end.
      {"while a large flow loads", chain.string(), false},
      {"while the input is still open", std::string(QUORB_SOURCE_DIR) + "/examples/hello.quorbflow", true},
  };
  for (const auto& c : cases) {
    Runner runner(scratch, {"run", c.flow, "--output-format", "json"}, c.holdInput);
    ASSERT_NE(runner.Pid(), 0);
    ASSERT_TRUE(SignalsTaken(runner.Pid())) << c.name;
    std::this_thread::sleep_for(200ms);
    ::kill(runner.Pid(), SIGTERM);
    EXPECT_EQ(runner.Wait(), 1) << c.name << ": " << runner.Err();
    EXPECT_EQ(runner.Out(), kCanceled) << c.name;
  }
}

TEST(RunnerSignals, FlowPathsThatAreNoRegularFileAreRefusedBeforeReading) {
  Scratch scratch;
  const fs::path fifo = scratch / "fifo.quorbflow";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path directory = scratch / "folder.quorbflow";
  fs::create_directory(directory);
  const fs::path socketPath = scratch / "socket.quorbflow";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  socketPath.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo.string(),
                                 directory.string(), socketPath.string()}) {
    Runner runner(scratch, {"run", path, "--output-format", "json"});
    // A read without end or a blocking open would not exit by itself: Wait then reports -1.
    EXPECT_EQ(runner.Wait(), 1) << path;
    EXPECT_EQ(runner.Out(), "{\"error\":\"cannot read flow file \\u0027" + path + "\\u0027: not a regular file\"}\n");
    EXPECT_EQ(runner.Err(), "quorb: cannot read flow file '" + path + "': not a regular file\n");
  }
  ::close(listener);
}

// The tree is 200 sleeps in the process group of one shell.run child. SIGINT starts the wind-down; SIGTERM a
// millisecond later must end every child group at once and still print the failure document.
TEST(RunnerSignals, ASecondSignalWhileWindingDownKillsEveryChildAndPrintsTheFailure) {
  const std::string flow = std::string(QUORB_SOURCE_DIR) + "/tests/cli/flows/sleep-tree.quorbflow";
  for (int trial = 0; trial < 20; ++trial) {
    Scratch scratch;
    Runner runner(scratch, {"run", flow, "--output-format", "json"});
    ASSERT_NE(runner.Pid(), 0);
    pid_t group = 0;
    for (int i = 0; i < 3000 && (group == 0 || LiveMembers(group).size() < 201); ++i) {
      std::this_thread::sleep_for(10ms);
      if (group == 0) std::sscanf(runner.Err().c_str(), "[tree] group %d", &group);
    }
    ASSERT_NE(group, 0) << runner.Err();
    ASSERT_EQ(LiveMembers(group).size(), 201u) << "trial " << trial;

    ASSERT_TRUE(SignalsTaken(runner.Pid()));
    ::kill(runner.Pid(), SIGINT);
    std::this_thread::sleep_for(1ms);
    ::kill(runner.Pid(), SIGTERM);
    EXPECT_EQ(runner.Wait(), 1) << "trial " << trial;
    EXPECT_EQ(runner.Out(), kCanceled) << "trial " << trial;
    // SIGKILL is sent before the runner exits, but a killed process takes a moment to end.
    std::vector<pid_t> survivors = LiveMembers(group);
    for (int i = 0; i < 500 && !survivors.empty(); ++i) {
      std::this_thread::sleep_for(10ms);
      survivors = LiveMembers(group);
    }
    EXPECT_TRUE(survivors.empty()) << survivors.size() << " survivors in trial " << trial;
    ::killpg(group, SIGKILL);
  }
}

TEST(RunnerSignals, AnExhaustedMemoryLimitIsTheFailureDocument) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators reserve more address space than the limit allows";
#endif
  Scratch scratch;
  const fs::path flow = scratch / "chain.quorbflow";
  WriteChainFlow(flow, 160000);
  // 100 MB of address space start the runner but do not hold the loaded flow.
  const std::string script = "ulimit -v 100000 && exec \"$0\" run \"$1\" --output-format json";
  Scratch outputs;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string out = (outputs / "out").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> arguments{"/bin/sh", "-c", script, QUORB_BINARY_DIR "/bin/quorb", flow.string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t shell = 0;
  ASSERT_EQ(posix_spawn(&shell, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadAll(out), "{\"error\":\"out of memory: an allocation failed\"}\n");
}

}  // namespace
}  // namespace quorb
