// The example flow that asks a local OpenAI-compatible server, run end to end through the quorb runner against
// the stand-in language-model service on 127.0.0.1.
#include "infrastructure/llm/MockLlmServer.h"
#include "infrastructure/process/SystemProcessRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quorb {
namespace {

using testing::MockLlmServer;
using testing::ServerReply;

// The runner comes from the build tree and the example from the source tree, both through macros
// the build must define as path strings. The tests therefore exercise the built program and the
// flow file in the repository, not copies kept for testing.
const std::filesystem::path kRunner = std::filesystem::path(QUORB_BINARY_DIR) / "bin" / "quorb";
const std::filesystem::path kExample = std::filesystem::path(QUORB_SOURCE_DIR) / "examples" / "ask-local-llm.quorbflow";
// This text must stand in the example file exactly as written here, because SetUp finds and
// replaces it literally.
constexpr std::string_view kExampleBaseUrl = "http://localhost:8000/v1";

class LlmExampleFlowMockService : public ::testing::Test {
protected:
  void SetUp() override {
    // The skip returns from SetUp before the folder path is set. The test body is then not run,
    // but TearDown still is, which is why TearDown checks for an empty path.
    if (!std::filesystem::exists(kRunner)) GTEST_SKIP() << "the quorb runner is not built in this tree";
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder = std::filesystem::temp_directory_path() / ("quorb-llm-example-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The example as shipped, aimed at the stand-in service instead of a server on port 8000.
    std::ifstream in(kExample);
    std::stringstream text;
    text << in.rdbuf();
    std::string flow = text.str();
    const auto at = flow.find(kExampleBaseUrl);
    // A changed URL in the example stops the test here; otherwise the runner would be sent to
    // whatever listens on port 8000.
    ASSERT_NE(at, std::string::npos);
    flow.replace(at, kExampleBaseUrl.size(), service.BaseUrl("/v1"));
    flowPath = folder / "ask-local-llm.quorbflow";
    // The temporary stream is closed at the end of this statement, so the whole flow is on disk
    // before the runner opens it.
    std::ofstream(flowPath) << flow;
  }

  void TearDown() override {
    std::error_code ignored;
    // Passing an error code keeps a failed removal from throwing out of TearDown.
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }

  // Runs the rewritten flow in a child process and waits for its result. The text given here
  // becomes the child's standard input, which the first test expects back as the user message.
  ProcessResult RunExample(std::string standardInput) {
    ProcessRequest request;
    request.FileName = kRunner.string();
    request.Arguments = {"run", flowPath.string(), "--output-format", "json"};
    request.StandardInput = std::move(standardInput);
    request.TimeoutMilliseconds = 120000;
    return SystemProcessRunner().RunAsync(request, {});
  }

  // Each test gets a new fixture and so a new service, which lets the first test expect exactly
  // one recorded request.
  MockLlmServer service;
  std::filesystem::path folder;
  std::filesystem::path flowPath;
};

TEST_F(LlmExampleFlowMockService, AnswersTheQuestionOnStandardInput) {
  service.SetCompletion("Paris.");
  const ProcessResult result = RunExample("What is the capital of France?");
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdOut, "{\"answer\":\"Paris.\"}\n") << result.StdErr;
  const auto requests = service.Requests();
  // This must be an assertion that stops the test, since the next lines index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Target, "/v1/chat/completions");
  EXPECT_FALSE(requests[0].Has("Authorization"));
  EXPECT_EQ(requests[0].Body,
            R"({"model":"local-model","messages":[{"role":"system","content":"Answer in one short sentence."},)"
            R"({"role":"user","content":"What is the capital of France?"}],"temperature":0.2})");
}

TEST_F(LlmExampleFlowMockService, AServiceErrorFailsTheRunAtTheNode) {
  ServerReply unavailable;
  unavailable.Status = 503;
  service.SetReply(unavailable);
  const ProcessResult result = RunExample("Anyone there?");
  EXPECT_EQ(result.ExitCode, 1) << result.StdErr;
  // A failed run still prints one JSON object on standard output, naming the node that failed, and
  // signals the failure through exit code 1.
  EXPECT_EQ(result.StdOut, "{\"error\":\"provider returned status 503\",\"failedNodeId\":\"ask\"}\n") << result.StdErr;
}

}  // namespace
}  // namespace quorb
