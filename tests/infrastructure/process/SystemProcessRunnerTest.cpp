// The process runner against real child processes: captures, time limit, cancellation, environment, input.
#include "infrastructure/process/SystemProcessRunner.h"

#include "core/concurrency/Cancellation.h"

#include <gtest/gtest.h>

#include <cctype>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorb {
namespace {

// Starts real programs through SystemProcessRunner and checks what comes back as a result, as
// callback lines or as an exception. Request and Shell build the input, and a test then changes
// the fields it is about. LineLog gathers callback lines under a lock, because they arrive on
// another thread than the one that reads them. For the kill tests, scripts print their process
// ids, Pids parses them and ProcessEnds polls /proc until each is gone, so these tests need a
// Linux-style /proc as well as sh and the usual command line tools.
ProcessRequest Request(std::string fileName, std::vector<std::string> arguments = {}) {
  ProcessRequest request;
  request.FileName = std::move(fileName);
  request.Arguments = std::move(arguments);
  // A safety net only: no test below expects to come near it.
  request.TimeoutMilliseconds = 60000;
  return request;
}

// The script travels as one argument after -c, so the shell is the direct child and $$ in a script
// is that child's pid.
ProcessRequest Shell(const std::string& script) { return Request("sh", {"-c", script}); }

// Collects the lines the runner hands out, from its reader thread.
struct LineLog {
  std::mutex mutex;
  std::vector<std::pair<OutputStream, std::string>> lines;

  // The callback holds a pointer to this log, so the log must outlive the run that uses it.
  OutputLineCallback Callback() {
    return [this](OutputStream stream, const std::string& line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(stream, line);
    };
  }
  // Returns a copy made under the lock, so the caller can iterate without holding it.
  std::vector<std::pair<OutputStream, std::string>> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// True once the process is gone or a zombie (killed, waiting for a parent that may never reap it); waits at most
// ten seconds.
bool ProcessEnds(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) {
      return true;
    }
    // The command name sits in parentheses and may itself hold blanks or ')', so the search runs
    // from the end. The state letter is two further on: in "12 (sh) Z 1" the last ')' is at 6 and
    // 'Z' at 8.
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<pid_t> Pids(const std::string& text) {
  std::istringstream in(text);
  std::vector<pid_t> pids;
  pid_t pid = 0;
  // Stops at the first thing that is not a number, so empty or unexpected output gives a short or
  // empty list. Callers check for that before trusting their loops.
  while (in >> pid) {
    pids.push_back(pid);
  }
  return pids;
}

class SystemProcessRunnerTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so no runner state passes from one test to the
  // next.
  SystemProcessRunner runner;
};

TEST_F(SystemProcessRunnerTest, SilentChildGivesEmptyResult) {
  const ProcessResult result = runner.RunAsync(Request("true"), {});
  EXPECT_EQ(result, ProcessResult{});
}

TEST_F(SystemProcessRunnerTest, CapturesStandardOutputExactly) {
  struct Case {
    std::string written;
    std::string captured;
  };
  // What cat reads it writes back, so one case covers both the input and the capture path. The
  // last text is larger than the 64 KiB a Linux pipe holds by default, so feeding input and
  // draining output have to overlap.
  const Case cases[] = {
      {"a\r\nb", "a\nb\n"},
      {"", ""},
      {"\n", "\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\n\nb\n", "a\n\nb\n"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80\n", "caf\xC3\xA9 \xF0\x9F\x98\x80\n"},
      {"bad\xFF", "bad\xEF\xBF\xBD\n"},
      {std::string(200000, 'x'), std::string(200000, 'x') + "\n"},  // one line over many reads
  };
  for (const Case& c : cases) {
    ProcessRequest request = Request("cat");
    request.StandardInput = c.written;
    const ProcessResult result = runner.RunAsync(request, {});
    // Only the first 20 bytes are printed, which keeps a failure of the 200000-byte case readable.
    EXPECT_EQ(result.StdOut, c.captured) << ::testing::PrintToString(c.written.substr(0, 20));
    EXPECT_EQ(result.ExitCode, 0);
  }
}

TEST_F(SystemProcessRunnerTest, TagsLinesOfBothStreams) {
  LineLog log;
  // The doubled backslashes leave the escapes for the shell's printf to expand. Both streams end
  // without a line break, so the last line of each comes out only at end of output.
  ProcessRequest request = Shell("printf 'o1\\no2'; printf 'e1\\r\\ne2' >&2; exit 3");
  request.OnOutputLine = log.Callback();
  const ProcessResult result = runner.RunAsync(request, {});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.StdOut, "o1\no2\n");
  EXPECT_EQ(result.StdErr, "e1\ne2\n");
  std::vector<std::string> out;
  std::vector<std::string> err;
  // Lines are sorted by stream before comparing, since two separate pipes give no dependable order
  // between them; only the order within a stream is checked.
  for (const auto& [stream, line] : log.Lines()) {
    (stream == OutputStream::StdOut ? out : err).push_back(line);
  }
  EXPECT_EQ(out, (std::vector<std::string>{"o1", "o2"}));
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
}

TEST_F(SystemProcessRunnerTest, TruncatesEachStreamButCallbackSeesEveryLine) {
  LineLog log;
  ProcessRequest request = Shell("printf 'abcde\\nf\\ng\\n'; printf 'x\\n' >&2");
  // The limit holds for each stream separately: "abcde" plus its line break uses all 6 bytes of
  // standard output, while "x" uses 2 of standard error's own 6.
  request.MaxCaptureBytes = 6;
  request.OnOutputLine = log.Callback();
  const ProcessResult result = runner.RunAsync(request, {});
  EXPECT_EQ(result.StdOut, "abcde\n");
  EXPECT_TRUE(result.StdOutTruncated);
  EXPECT_EQ(result.StdErr, "x\n");
  EXPECT_FALSE(result.StdErrTruncated);
  const auto lines = log.Lines();
  // "g" comes after the line that overflowed the capture, so finding it shows that the callback is
  // not tied to what is kept. The four lines are three from standard output and one from standard
  // error.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::pair{OutputStream::StdOut, std::string("g")}), 1);
  EXPECT_EQ(lines.size(), 4u);

  // A new request replaces the old one, callback included. Only a stream that lost something
  // counts as truncated, so the silent standard output stays unmarked even with a limit of 0.
  request = Shell("printf 'e\\n' >&2");
  request.MaxCaptureBytes = 0;
  const ProcessResult nothingKept = runner.RunAsync(request, {});
  EXPECT_EQ(nothingKept.StdErr, "");
  EXPECT_TRUE(nothingKept.StdErrTruncated);
  EXPECT_FALSE(nothingKept.StdOutTruncated);
}

TEST_F(SystemProcessRunnerTest, ReportsExitCodesAndSignals) {
  EXPECT_EQ(runner.RunAsync(Shell("exit 7"), {}).ExitCode, 7);
  // The shell kills itself, so there is no exit status to pass on; the signal is reported the way
  // shells do it, here 128 + 9 = 137.
  EXPECT_EQ(runner.RunAsync(Shell("kill -9 $$"), {}).ExitCode, 128 + SIGKILL);
}

TEST_F(SystemProcessRunnerTest, PassesArgumentsVerbatimWithoutShell) {
  // printf repeats its format for each remaining argument, so every argument shows up followed by
  // a bar and the empty one as "||". A shell in between would have expanded $HOME and * and
  // removed the quotes.
  const ProcessResult result =
      runner.RunAsync(Request("printf", {"%s|", "a b", "", "$HOME", "*", "'q'"}), {});
  EXPECT_EQ(result.StdOut, "a b||$HOME|*|'q'|\n");

  ProcessRequest raw = Request("printf");
  raw.Arguments = {"ignored"};
  // The raw line takes the place of Arguments, so "ignored" does not appear. It splits into the
  // format, "a b" and c"d.
  raw.RawArgumentLine = "\"%s|\" \"a b\" c\\\"d";
  EXPECT_EQ(runner.RunAsync(raw, {}).StdOut, "a b|c\"d|\n");
}

TEST_F(SystemProcessRunnerTest, StartsInTheWorkingDirectory) {
  ProcessRequest request = Request("pwd");
  // The root directory is no symbolic link, so pwd has just one way to print it.
  request.WorkingDirectory = "/";
  EXPECT_EQ(runner.RunAsync(request, {}).StdOut, "/\n");
}

TEST_F(SystemProcessRunnerTest, UnknownProgramFailsToStart) {
  LineLog log;
  ProcessRequest request = Request("quorb-no-such-program", {"x"});
  request.OnOutputLine = log.Callback();
  try {
    runner.RunAsync(request, {});
    FAIL() << "expected ProcessStartException";
  } catch (const ProcessStartException& e) {
    EXPECT_EQ(e.FileName(), "quorb-no-such-program");
    EXPECT_STREQ(e.what(), "command not found or could not be started: quorb-no-such-program");
    // The system error behind the failed start must stay available to the caller, here ENOENT for
    // a name not found.
    EXPECT_EQ(e.Cause(), std::error_code(ENOENT, std::system_category()));
  }
  // A run that never started must not have reported any output.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_THROW(runner.RunAsync(Request("/etc/hostname"), {}), ProcessStartException);  // not executable
}

TEST_F(SystemProcessRunnerTest, RefusesNulCharactersAndAnEmptyProgram) {
  struct Case {
    const char* what;
    ProcessRequest request;
    std::string message;
  };
  std::vector<Case> cases;
  // The explicit length is needed because a string built from the bare literal would end at the
  // NUL. Arguments are counted from 1 in the message, so index 1 is "argument 2".
  cases.push_back({"argument", Request("true", {"ok", std::string("a\0b", 3)}), "argument 2 holds a NUL character"});
  cases.push_back({"program", Request(std::string("tr\0ue", 5)), "the program name holds a NUL character"});
  ProcessRequest value = Request("true");
  // The message names the variable but leaves out its value, which may be a secret.
  value.EnvironmentOverlay = std::map<std::string, std::string>{{"SECRETISH", std::string("x\0y", 3)}};
  cases.push_back({"env value", value, "environment variable 'SECRETISH' holds a NUL character"});
  ProcessRequest name = Request("true");
  // The expected message shows the name only up to its NUL, so the four bytes appear as "AB".
  name.EnvironmentOverlay = std::map<std::string, std::string>{{std::string("AB\0C", 4), "v"}};
  cases.push_back({"env name", name, "environment variable 'AB' holds a NUL character"});
  ProcessRequest equals = Request("true");
  // The first '=' of an environment entry ends the name, so "A=B" with value "v" would reach the
  // child as A with value "B=v".
  equals.EnvironmentOverlay = std::map<std::string, std::string>{{"A=B", "v"}};
  cases.push_back({"env name with =", equals, "environment variable name 'A=B' is not valid"});
  ProcessRequest directory = Request("true");
  directory.WorkingDirectory = std::string("/\0tmp", 5);
  cases.push_back({"directory", directory, "the working directory holds a NUL character"});
  cases.push_back({"empty program", Request(""), "the program to start is empty"});
  for (const Case& c : cases) {
    try {
      runner.RunAsync(c.request, {});
      ADD_FAILURE() << c.what << ": expected InvalidArgumentError";
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
}

TEST_F(SystemProcessRunnerTest, EmptyInputIsClosedAbsentInputIsInherited) {
  // readlink looks at its own descriptor 0, so its output tells what the runner gave the child as
  // standard input.
  const auto fd0 = [&](std::optional<std::string> input) {
    ProcessRequest request = Request("readlink", {"/proc/self/fd/0"});
    request.StandardInput = std::move(input);
    return runner.RunAsync(request, {}).StdOut;
  };
  // An empty input is a pipe closed at once: the child reads end of input.
  ProcessRequest request = Request("wc", {"-c"});
  request.StandardInput = "";
  EXPECT_EQ(runner.RunAsync(request, {}).StdOut, "0\n");
  // The link text ends in an inode number that differs from run to run, so only its start is
  // compared.
  EXPECT_EQ(fd0("").rfind("pipe:", 0), 0u);

  std::error_code error;
  // With no standard input in this process there is nothing to compare against; the empty-input
  // checks have already run by then.
  const auto own = std::filesystem::read_symlink("/proc/self/fd/0", error);
  if (error) {
    GTEST_SKIP() << "this test process has no standard input to hand down";
  }
  EXPECT_EQ(fd0(std::nullopt), own.string() + "\n");
}

TEST_F(SystemProcessRunnerTest, ChildThatIgnoresLargeInputDoesNotFailTheRun) {
  ProcessRequest request = Request("true");
  // 4 << 20 is 4 MiB, more than a pipe holds by default, and the child exits without reading. The
  // write therefore breaks off midway, which must neither end this process through SIGPIPE nor
  // turn the child's exit code 0 into a failure.
  request.StandardInput = std::string(4 << 20, 'x');
  const ProcessResult result = runner.RunAsync(request, {});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(result.TimedOut);
}

TEST_F(SystemProcessRunnerTest, StripsCredentialVariablesAndAppliesTheOverlay) {
  ::setenv("QUORB_CREDENTIAL_PROCESS_TEST", "upper", 1);
  ::setenv("quorb_credential_process_test_lower", "lower", 1);
  ::setenv("QUORB_PROCESS_TEST_KEEP", "kept", 1);
  ::setenv("QUORB_PROCESS_TEST_REPLACE", "old", 1);
  const auto childEnvironment = [&](bool strip) {
    ProcessRequest request = Request("env");
    request.StripCredentialEnvironment = strip;
    // The overlay name also matches the credential pattern, yet it is expected in both results:
    // stripping concerns inherited variables, not those the caller asks for. An empty value sets
    // the variable to empty and does not remove it.
    request.EnvironmentOverlay = std::map<std::string, std::string>{
        {"Quorb_Credential_From_Overlay", "mine"}, {"QUORB_PROCESS_TEST_REPLACE", "new"}, {"QUORB_PROCESS_EMPTY", ""}};
    std::istringstream lines(runner.RunAsync(request, {}).StdOut);
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) {
      // Only this test's own variables: the caller's environment may hold other QUORB_ settings.
      std::string lower = line.substr(0, line.find('='));
      // The unsigned char parameter matters: std::tolower is undefined for negative values, which
      // a plain char can hold.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower.rfind("quorb_", 0) == 0 &&
          (lower.find("process") != std::string::npos || lower.find("credential") != std::string::npos)) {
        entries.push_back(line);
      }
    }
    // env prints in no promised order. Sorting is by byte, so "QUORB" comes before "Quorb" and
    // "quorb" last, as in the lists below.
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  EXPECT_EQ(childEnvironment(true), (std::vector<std::string>{
                                        "QUORB_PROCESS_EMPTY=",
                                        "QUORB_PROCESS_TEST_KEEP=kept",
                                        "QUORB_PROCESS_TEST_REPLACE=new",
                                        "Quorb_Credential_From_Overlay=mine",
                                    }));
  EXPECT_EQ(childEnvironment(false), (std::vector<std::string>{
                                         "QUORB_CREDENTIAL_PROCESS_TEST=upper",
                                         "QUORB_PROCESS_EMPTY=",
                                         "QUORB_PROCESS_TEST_KEEP=kept",
                                         "QUORB_PROCESS_TEST_REPLACE=new",
                                         "Quorb_Credential_From_Overlay=mine",
                                         "quorb_credential_process_test_lower=lower",
                                     }));
  // These were set in the test process itself, so they are removed again to keep them from
  // children of later tests.
  for (const char* name : {"QUORB_CREDENTIAL_PROCESS_TEST", "quorb_credential_process_test_lower",
                           "QUORB_PROCESS_TEST_KEEP", "QUORB_PROCESS_TEST_REPLACE"}) {
    ::unsetenv(name);
  }
}

TEST_F(SystemProcessRunnerTest, TimeLimitKillsTheWholeTree) {
  struct Case {
    const char* what;
    std::string script;  // prints the pids to check, then keeps the run going
  };
  // $$ is the shell and $! its background process. setsid takes the grandchild out of the child's
  // process group, so a signal to that group alone would miss it. In the third case the shell
  // exits at once, but sleep still holds the output pipe open, which keeps the run going until the
  // limit.
  const Case cases[] = {
      {"child and background grandchild", "sleep 300 & echo $$ $!; wait"},
      {"grandchild in a session of its own", "setsid sleep 300 & echo $$ $!; wait"},
      {"grandchild holding the output after the child left", "sleep 300 & echo $!"},
  };
  for (const Case& c : cases) {
    ProcessRequest request = Shell(c.script);
    // Long enough for the script to print its pids first, which are then read from the output kept
    // despite the timeout.
    request.TimeoutMilliseconds = 500;
    const ProcessResult result = runner.RunAsync(request, {});
    EXPECT_TRUE(result.TimedOut) << c.what;
    // A timeout reports -1, not the 137 that a plain SIGKILL would give.
    EXPECT_EQ(result.ExitCode, -1) << c.what;
    const std::vector<pid_t> pids = Pids(result.StdOut);
    // Without this check, missing output would leave the loop below empty and the test would pass
    // having checked nothing.
    EXPECT_FALSE(pids.empty()) << c.what << ": " << result.StdOut;
    for (const pid_t pid : pids) {
      EXPECT_TRUE(ProcessEnds(pid)) << c.what << ": process " << pid << " survived";
    }
  }
}

TEST_F(SystemProcessRunnerTest, NoTimeLimitWhenZeroOrNegative) {
  for (const std::int32_t limit : {0, -5}) {
    // The short sleep makes the difference visible: a limit of 0 taken literally would end the run
    // before "done" is printed.
    ProcessRequest request = Shell("sleep 0.1; echo done");
    request.TimeoutMilliseconds = limit;
    const ProcessResult result = runner.RunAsync(request, {});
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.StdOut, "done\n");
  }
}

TEST_F(SystemProcessRunnerTest, CallerCancellationKillsTheTreeAndThrows) {
  std::stop_source stop;
  // A cancelled run throws and returns no result, so the pids leave through this promise. It can
  // be set once only, which suits a script that prints a single line.
  std::promise<std::string> pidsLine;
  ProcessRequest request = Shell("sleep 300 & echo $$ $!; wait");
  // Stop as soon as the child said who it is; this runs on the runner's reader thread.
  request.OnOutputLine = [&](OutputStream, const std::string& line) {
    // The line is stored before the stop is requested, so it is already there when the run ends by
    // throwing.
    pidsLine.set_value(line);
    stop.request_stop();
  };
  EXPECT_THROW(runner.RunAsync(request, stop.get_token()), OperationCanceledError);
  const std::vector<pid_t> pids = Pids(pidsLine.get_future().get());
  ASSERT_EQ(pids.size(), 2u);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(ProcessEnds(pid)) << "process " << pid << " survived";
  }
}

// What a runner about to end at once does: every child started through the runner, with its group and a
// descendant that left the group, ends without any run being stopped; a child started afterwards is killed
// as it starts.
TEST(SystemProcessRunnerGroupsTest, KillAllEndsEveryLiveChildAtOnce) {
  // The test keeps its own share of the groups object, so it can call KillAll while the runs are
  // blocked on other threads.
  const auto groups = std::make_shared<ChildGroups>();
  SystemProcessRunner grouped(groups);
  constexpr int kRuns = 4;
  std::vector<std::promise<std::string>> said(kRuns);
  std::vector<std::future<ProcessResult>> runs;
  for (int i = 0; i < kRuns; ++i) {
    // RunAsync returns only when its run is over, so each run gets a thread of its own.
    runs.push_back(std::async(std::launch::async, [&grouped, &said, i] {
      // Two background processes are started, one in the child's group and one outside it. $!
      // names the latest, so the printed pids are the shell and the one that left the group.
      ProcessRequest request = Shell("sleep 300 & setsid sleep 300 & echo $$ $! ; wait");
      bool first = true;
      // The flag lives inside the callback and changes there, hence mutable; it keeps a second
      // line from setting the promise again, which would throw.
      request.OnOutputLine = [&said, i, first](OutputStream, const std::string& line) mutable {
        if (std::exchange(first, false)) said[i].set_value(line);
      };
      return grouped.RunAsync(request, {});
    }));
  }
  // Waiting for a line from every run makes sure all children and their descendants exist before
  // the kill. The time bound turns a hang into a failure.
  std::vector<pid_t> pids;
  for (auto& line : said) {
    auto future = line.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    for (const pid_t pid : Pids(future.get())) pids.push_back(pid);
  }
  groups->KillAll();
  for (auto& run : runs) {
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // No run was stopped or timed out, so each ends normally with the signal's exit code, 128 + 9
    // = 137, and not with -1 or an exception.
    EXPECT_EQ(run.get().ExitCode, 128 + SIGKILL);
  }
  for (const pid_t pid : pids) {
    EXPECT_TRUE(ProcessEnds(pid)) << "process " << pid << " survived";
  }
  // KillAll has a lasting effect: the same runner still accepts a run, but its child dies by
  // SIGKILL and not after 300 seconds.
  EXPECT_EQ(grouped.RunAsync(Shell("sleep 300"), {}).ExitCode, 128 + SIGKILL);
}

TEST_F(SystemProcessRunnerTest, AlreadyCancelledTokenStartsNothing) {
  // The pid in the name keeps test processes running side by side apart, and the removal clears a
  // file left by an earlier process with the same pid.
  const auto marker = std::filesystem::temp_directory_path() / ("quorb-process-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  std::stop_source stop;
  stop.request_stop();
  // touch would create the marker if it ran at all, so its absence shows that the cancelled token
  // was honoured before the start.
  EXPECT_THROW(runner.RunAsync(Request("touch", {marker.string()}), stop.get_token()), OperationCanceledError);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(SystemProcessRunnerTest, CallbackErrorsAreSwallowed) {
  ProcessRequest request = Shell("echo one; echo two");
  // The callback throws on every line, so finding "two" in the capture shows that reading went on
  // after the first error.
  request.OnOutputLine = [](OutputStream, const std::string&) { throw std::runtime_error("receiver broke"); };
  EXPECT_EQ(runner.RunAsync(request, {}).StdOut, "one\ntwo\n");
}

TEST_F(SystemProcessRunnerTest, ConcurrentRunsDoNotWaitOnEachOther) {
  const auto flag = std::filesystem::temp_directory_path() / ("quorb-process-flag-" + std::to_string(::getpid()));
  std::filesystem::remove(flag);
  // The first run can only finish after the second has run, so runs that waited on each other would make the
  // first one reach its time limit.
  ProcessRequest first = Shell("while [ ! -e '" + flag.string() + "' ]; do sleep 0.01; done; echo first");
  // The async policy is essential: a deferred call would start only at get(), when the flag
  // already exists, and would prove nothing.
  auto pending = std::async(std::launch::async, [&] { return runner.RunAsync(first, {}); });
  const ProcessResult second = runner.RunAsync(Request("touch", {flag.string()}), {});
  EXPECT_EQ(second.ExitCode, 0);
  // The first run must finish before the flag is removed, or its loop might never see the file.
  const ProcessResult result = pending.get();
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.StdOut, "first\n");
  std::filesystem::remove(flag);
}

}  // namespace
}  // namespace quorb
