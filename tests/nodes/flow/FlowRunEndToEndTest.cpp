// Sub-flows through the real quorb executable: a parent flow's flow.run starts quorb again on a child flow file.
#include "infrastructure/process/SystemProcessRunner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

namespace fs = std::filesystem;

const std::string kFlows = QUORB_SOURCE_DIR "/tests/nodes/flow/flows";

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `quorb run <flows>/FLOW --output-format json` in the flows folder (so that flow.run's relative flow
// paths resolve there at every level), with `input` on standard input and `environment` over the test's own.
Outcome RunFlow(const std::string& flow, const std::string& input = "",
                std::map<std::string, std::string> environment = {}) {
  ProcessRequest request;
  request.FileName = QUORB_BINARY_DIR "/bin/quorb";
  request.Arguments = {"run", kFlows + "/" + flow, "--output-format", "json"};
  request.WorkingDirectory = kFlows;
  request.EnvironmentOverlay = std::move(environment);
  request.StandardInput = input;
  request.TimeoutMilliseconds = 60000;
  const ProcessResult result = SystemProcessRunner().RunAsync(request, {});
  EXPECT_FALSE(result.TimedOut);
  return Outcome{result.ExitCode, result.StdOut, result.StdErr};
}

// The runner's JSON writer escapes apostrophes.
std::string JsonText(std::string text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\'') {
      escaped += "\\u0027";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Whether process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(FlowRunEndToEnd, AParentGetsItsChildsResult) {
  const Outcome outcome = RunFlow("parent.quorbflow", "Ada");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  // The child's document, passed on as its JSON text.
  EXPECT_EQ(outcome.out, R"({"child":"{\u0022greeting\u0022:\u0022Hello, Ada!\u0022}"})" "\n");
  // The child's output reaches the parent's live output.
  EXPECT_NE(outcome.err.find("[sub] {\"greeting\":\"Hello, Ada!\"}\n"), std::string::npos) << outcome.err;
}

TEST(FlowRunEndToEnd, NestingStopsAtTheCap) {
  const std::string cap = " reached the cap of ";
  const std::string hint = " (raise maxDepth on the outermost flow or break the nesting)";
  const std::string atAgain = "inner flow failed (exit 1) at node 'again': ";
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string error;
  } cases[] = {
      // Depth 0 starts 1, 1 starts 2, 2 starts 3, and the flow at depth 3 is refused its next level.
      {"the default cap", {}, atAgain + atAgain + atAgain + "flow depth 3" + cap + "3" + hint},
      {"an inherited cap", {{"QUORB_FLOW_MAX_DEPTH", "1"}}, atAgain + "flow depth 1" + cap + "1" + hint},
      {"an inherited depth", {{"QUORB_FLOW_DEPTH", "2"}}, atAgain + "flow depth 3" + cap + "3" + hint},
      {"the deeper container chain", {{"QUORB_CONTAINER_DEPTH", "3"}}, "flow depth 3" + cap + "3" + hint},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunFlow("recurse.quorbflow", "", c.environment);
    EXPECT_EQ(outcome.exitCode, 1) << c.name;
    EXPECT_EQ(outcome.out, "{\"error\":\"" + JsonText(c.error) + "\",\"failedNodeId\":\"again\"}\n") << c.name;
  }
}

TEST(FlowRunEndToEnd, AFailingChildNamesItsNode) {
  const std::string childError = "command exited with code 3\n--- stderr (tail) ---\nbroken";
  const Outcome strict = RunFlow("run-failing-strict.quorbflow");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(strict.out, "{\"error\":\"" + JsonText("inner flow failed (exit 1) at node 'n_x': " + childError) +
                            "\",\"failedNodeId\":\"sub\"}\n");

  // Tolerated: the child's failure document is the result, with its exit code and a warning.
  const Outcome tolerant = RunFlow("run-failing-tolerant.quorbflow");
  EXPECT_EQ(tolerant.exitCode, 0) << tolerant.err;
  EXPECT_EQ(tolerant.out, R"({"inner":"{\u0022error\u0022:\u0022command exited with code 3\\n--- stderr (tail) ---)"
                          R"(\\nbroken\u0022,\u0022failedNodeId\u0022:\u0022n_x\u0022}","exitCode":"1"})"
                          "\n");
  EXPECT_NE(tolerant.err.find("[sub] warning: subflow exited with code 1\n"), std::string::npos) << tolerant.err;
}

TEST(FlowRunEndToEnd, ATimeOutLeavesNoProcessBehind) {
  const std::string pidFile = (fs::temp_directory_path() / ("quorb-subflow-" + std::to_string(::getpid()))).string();
  std::remove(pidFile.c_str());
  const Outcome outcome = RunFlow("run-sleeper.quorbflow", "", {{"QUORB_TEST_PID_FILE", pidFile}});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "{\"error\":\"subflow run timed out after 1s\",\"failedNodeId\":\"sub\"}\n");

  // The inner flow's sleeping command and the inner quorb that started it.
  pid_t command = 0;
  pid_t innerQuorb = 0;
  std::ifstream(pidFile) >> command >> innerQuorb;
  std::remove(pidFile.c_str());
  if (command <= 0) {
    // A slow (sanitizer) build can spend the whole second starting the inner runner.
    GTEST_SKIP() << "the inner run did not reach its command before the time limit";
  }
  ASSERT_GT(command, 0);
  ASSERT_GT(innerQuorb, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!Ended(command) || !Ended(innerQuorb)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Ended(command));
  EXPECT_TRUE(Ended(innerQuorb));
  if (!Ended(command)) ::kill(command, SIGKILL);
}

}  // namespace
}  // namespace quorb
