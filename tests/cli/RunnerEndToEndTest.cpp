// The real quorb executable on flow files: documents on standard output, exit codes, diagnostics on standard error.
#include "cli/FlowFile.h"
#include "cli/FlowRunner.h"
#include "cli/QuorbProcess.h"
#include "core/concurrency/WorkerPool.h"
#include "core/execution/GraphExecutor.h"
#include "core/serialization/GraphSerializer.h"
#include "infrastructure/process/SystemProcessRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <map>
#include <string>
#include <vector>

namespace quorb {
namespace {

// Runs `run FLOW --output-format json`, FLOW relative to the source tree.
Outcome RunFlow(const std::string& flow, const std::string& input = "",
                std::map<std::string, std::string> environment = {}) {
  // The path is made absolute here, so the result does not depend on the directory the tests are
  // started from.
  return Quorb({"run", std::string(QUORB_SOURCE_DIR) + "/" + flow, "--output-format", "json"}, input,
               std::move(environment));
}

// The hello flow is given its input in three ways: none, which yields the default "world", plain
// text, and an object with a name member. The trailing newline belongs to the expected output.
TEST(RunnerEndToEnd, ExamplesPrintTheirResults) {
  const struct {
    const char* flow;
    const char* input;
    const char* document;
  } cases[] = {
      {"examples/hello.quorbflow", "", R"({"greeting":"Hello, world!"})"},
      {"examples/hello.quorbflow", "Ada", R"({"greeting":"Hello, Ada!"})"},
      {"examples/hello.quorbflow", R"({"name": "Grace"})", R"({"greeting":"Hello, Grace!"})"},
      {"examples/branch.quorbflow", "urgent: disk full",
       R"({"escalated":"paging the on-call engineer: urgent: disk full"})"},
      {"examples/branch.quorbflow", "printer low on toner", R"({"queued":"filed for the morning: printer low on toner"})"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunFlow(c.flow, c.input);
    EXPECT_EQ(outcome.exitCode, 0) << c.flow << " < " << c.input << ": " << outcome.err;
    EXPECT_EQ(outcome.out, std::string(c.document) + "\n") << c.flow << " < " << c.input;
  }
}

// The exclamation marks count the passes: "Go" comes back as "Go!!!" after three. Empty input
// makes the flow start from "Go".
TEST(RunnerEndToEnd, LoopExampleRunsItsBodyThreeTimes) {
  const struct {
    const char* input;
    const char* document;
  } cases[] = {{"", R"({"shout":"Go!!!"})"}, {"Stop", R"({"shout":"Stop!!!"})"}};
  for (const auto& c : cases) {
    const Outcome outcome = RunFlow("examples/loop.quorbflow", c.input);
    EXPECT_EQ(outcome.exitCode, 0) << c.input << ": " << outcome.err;
    EXPECT_EQ(outcome.out, std::string(c.document) + "\n") << c.input;
  }
}

// The first input to arrive wins; the other one, arriving while the node runs, must not keep the run alive.
TEST(RunnerEndToEnd, CoalesceWithBothInputsArrivingEnds) {
  // With text given, that text must win; with empty input the result is "nobody".
  const struct {
    const char* input;
    const char* document;
  } cases[] = {{"Ada", R"({"name":"Ada"})"}, {"", R"({"name":"nobody"})"}};
  for (const auto& c : cases) {
    const Outcome outcome = RunFlow("tests/cli/flows/coalesce-two-arrivals.quorbflow", c.input);
    EXPECT_EQ(outcome.exitCode, 0) << c.input << ": " << outcome.err;
    EXPECT_EQ(outcome.out, std::string(c.document) + "\n") << c.input;
  }
}

// The loop sits on the branch the condition does not take: the run ends at once with the other branch's value,
// and the loop, which never gets a seed, is among the skipped nodes.
TEST(RunnerEndToEnd, ALoopOnTheBranchNotTakenIsSkipped) {
  const std::string flow = "tests/cli/flows/loop-seed-routed-away.quorbflow";
  // The seed "x" avoids the loop and comes back unchanged as f2, while "Go" passes through it and
  // gains a dash on each of three passes.
  const struct {
    const char* input;
    const char* document;
  } cases[] = {{R"({"seed":"x"})", R"({"f2":"x"})"}, {R"({"seed":"Go"})", R"({"f1":"Go---"})"}};
  for (const auto& c : cases) {
    const Outcome outcome = RunFlow(flow, c.input);
    EXPECT_EQ(outcome.exitCode, 0) << c.input << ": " << outcome.err;
    EXPECT_EQ(outcome.out, std::string(c.document) + "\n") << c.input;
  }

  // The runner prints only the result; the skipped nodes come from the same file run with the runner's node types.
  const std::shared_ptr<NodeRegistry> registry = FlowRunner::BuiltinRegistry(std::make_shared<SystemProcessRunner>());
  const FlowDocument document =
      GraphSerializer().Deserialize(FlowFile::Read(std::string(QUORB_SOURCE_DIR) + "/" + flow), registry);
  // Declared before the executor that uses it, so it is destroyed after it.
  WorkerPool pool;
  GraphExecutor executor(registry, pool);
  std::stop_source stop;
  // Runs on another thread so that the test can limit its wait. The lambda refers to the locals
  // above, which outlive the future because it is declared after them.
  auto running = std::async(std::launch::async, [&] {
    return executor.ExecuteAsync(*document.Graph, FlowInvocation::FromValues({{"seed", Value("x")}}),
                                 ExecutionOptions::Default(), stop.get_token());
  });
  const bool ended = running.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The destructor of a future from std::async waits for its task. A stop must therefore be
  // requested before the assertion below leaves the test, or a run that hangs would hang the test
  // too.
  if (!ended) stop.request_stop();
  ASSERT_TRUE(ended);
  const ExecutionResult result = running.get();
  EXPECT_EQ(result.Status, ExecutionStatus::Success);
  // Checked first because the list is optional and is dereferenced below.
  ASSERT_TRUE(result.SkippedNodeIds.has_value());
  EXPECT_THAT(*result.SkippedNodeIds, ::testing::Contains("loop4"));
}

TEST(RunnerEndToEnd, ArtifactsFromAJsonObject) {
  const Outcome outcome = RunFlow("tests/cli/flows/two-artifacts.quorbflow",
                              R"({"name": "Ada", "order": {"item": "tea", "quantity": 2}})");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "{\"summary\":\"Ada ordered {\\u0022item\\u0022: \\u0022tea\\u0022, \\u0022quantity\\u0022: 2}\","
            "\"item\":\"tea\",\"quantity\":2}\n");
}

TEST(RunnerEndToEnd, FailuresPrintTheFailureObject) {
  const struct {
    const char* name;
    const char* flow;
    const char* input;
    const char* document;
  } cases[] = {
      {"a failing node", "tests/cli/flows/assert-fails.quorbflow", R"("")",
       R"({"error":"assertion failed: requireThat isNotEmpty","failedNodeId":"check"})"},
      {"no official result", "tests/cli/flows/strict-branch.quorbflow", "urgent",
       R"({"error":"flow.result did not resolve \u2014 no official result","failedNodeId":"result"})"},
      {"a missing artifact", "tests/cli/flows/two-artifacts.quorbflow", R"({"name": "Ada"})",
       R"({"error":"Missing required flow artifact \u0027order\u0027."})"},
      {"an unknown artifact", "tests/cli/flows/two-artifacts.quorbflow", R"({"name": "Ada", "order": 1, "extra": 2})",
       R"({"error":"Unknown flow artifact \u0027extra\u0027."})"},
      {"input that is not an object", "tests/cli/flows/two-artifacts.quorbflow", "[1, 2]",
       R"({"error":"flow input must be a JSON object whose members are the flow\u0027s artifacts"})"},
      {"input to a flow without a contract", "tests/cli/flows/no-contract.quorbflow", "anything",
       R"({"error":"Artifacts were supplied to a flow without a flow.input contract."})"},
      {"a file the reader refuses", "tests/cli/flows/missing-nodes.quorbflow", "",
       R"({"error":"Flow format error: missing \u0027nodes\u0027."})"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunFlow(c.flow, c.input);
    EXPECT_EQ(outcome.exitCode, 1) << c.name;
    EXPECT_EQ(outcome.out, std::string(c.document) + "\n") << c.name;
    // Standard error must say something, but its wording is left open.
    EXPECT_FALSE(outcome.err.empty()) << c.name;
  }
}

TEST(RunnerEndToEnd, AMissingFileIsAFailureWithoutNode) {
  const Outcome outcome = RunFlow("tests/cli/flows/no-such-file.quorbflow");
  EXPECT_EQ(outcome.exitCode, 1);
  // rfind with position 0 tests for a prefix. The message contains the path, which depends on the
  // source tree, so only its start and the system's reason are compared.
  EXPECT_EQ(outcome.out.rfind(R"({"error":"cannot read flow file )", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.out.find("No such file or directory"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("failedNodeId"), std::string::npos);
}

TEST(RunnerEndToEnd, AFlowWithoutResultPrintsNull) {
  // Whitespace alone counts as no input. Real text would be refused here, because this flow has no
  // contract.
  const Outcome outcome = RunFlow("tests/cli/flows/no-contract.quorbflow", " \n");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "null\n");
}

TEST(RunnerEndToEnd, LiveOutputGoesToStandardErrorOnly) {
  // The flow file is in the JSON syntax.
  const Outcome outcome = RunFlow("tests/cli/flows/live-output.quorbflow");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "{\"out\":\"first\\nsecond\"}\n");
  // Each line is looked for separately, so their order on standard error is not fixed. The "oops"
  // line appears there and not in the result above.
  for (const char* line : {"[say] first\n", "[say] second\n", "[say] oops\n"}) {
    EXPECT_NE(outcome.err.find(line), std::string::npos) << outcome.err;
  }
}

TEST(RunnerEndToEnd, NestingVariablesReachTheNodesOfTheRun) {
  // The overlay sets 1, 3 and 2, and the flow prints them back in that order, followed by "unset".
  const Outcome outcome = RunFlow("tests/cli/flows/nesting.quorbflow", "",
                                  {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_FLOW_MAX_DEPTH", "3"}, {"QUORB_CONTAINER_DEPTH", "2"}});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "{\"depths\":\"1/3/2/unset\"}\n");
}

// Opens the file afresh on each call, so a polling loop sees what has been written so far. A file
// that is not there yet reads as empty.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The child of a shell.run node sits in a process group of its own, so only the runner can end it.
TEST(RunnerEndToEnd, TerminationStopsTheRunAndEndsItsChildren) {
  // The process id in the name keeps test processes running at the same time apart.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quorb-cli-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "out").string();
  const std::string err = (dir / "err").string();
  const std::string flow = std::string(QUORB_SOURCE_DIR) + "/tests/cli/flows/sleeps.quorbflow";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Quorb returns only once the program has ended, so this test spawns it directly to have a pid
  // to signal. Reading /dev/null ends at once, which the runner sees as blank input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> arguments{QUORB_BINARY_DIR "/bin/quorb", "run", flow, "--output-format", "json"};
  std::vector<char*> argv;
  // argv points into the strings of arguments, so the loop takes them by reference and the vector
  // must stay unchanged until the spawn. The list has to end with a null pointer.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t runner = 0;
  // posix_spawn returns an error number directly, with 0 for success.
  ASSERT_EQ(posix_spawn(&runner, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait (bounded) for the child to report its pid on the live output.
  pid_t child = 0;
  // At most 300 waits of 100 ms, about 30 seconds. sscanf leaves child at 0 until the pid line can
  // be read.
  for (int i = 0; i < 300 && child == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::sscanf(ReadAll(err).c_str(), "[sleeper] pid %d", &child);
  }
  ASSERT_NE(child, 0) << ReadAll(err);
  // Signal 0 delivers nothing and only asks whether the process exists. This shows the child was
  // alive before the runner is stopped.
  ASSERT_EQ(kill(child, 0), 0);

  // Goes to the runner alone, so the child can end only through what the runner does.
  kill(runner, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  // A normal exit shows that the runner handled the signal and was not killed by it, which also
  // lets it print the cancellation document.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadAll(out), "{\"error\":\"The operation was canceled.\"}\n");
  bool gone = false;
  // The child may take a moment to disappear after the runner has exited, so it is polled for
  // about 10 seconds.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = kill(child, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "child " << child << " outlived the runner";
  // Keeps a surviving child from running on after a failed test.
  if (!gone) kill(child, SIGKILL);
  std::filesystem::remove_all(dir);
}

// A bad command line gets exit code 2 and the usage line on standard error, with no JSON document,
// unlike a flow that fails with 1.
TEST(RunnerEndToEnd, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"run"},
      {"walk", "examples/hello.quorbflow"},
      {"run", "examples/hello.quorbflow", "--output-format", "yaml"},
      {"run", "examples/hello.quorbflow", "--quiet"},
  };
  for (const auto& arguments : cases) {
    const Outcome outcome = Quorb(arguments);
    EXPECT_EQ(outcome.exitCode, 2) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "usage: quorb run FLOW --output-format json\n");
  }
}

}  // namespace
}  // namespace quorb
