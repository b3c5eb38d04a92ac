// The container.run node with a stand-in runtime: argument list, checks before anything starts, the environment
// file with the nesting variables, the inner result, redaction, and cleanup in every outcome.
#include "nodes/container/ContainerRunNode.h"

#include "core/abstractions/INodeOutput.h"
#include "core/concurrency/Cancellation.h"
#include "tests/nodes/container/StandInRuntime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace quorb {
namespace {

namespace fs = std::filesystem;

const std::string kId = "feedfacefeedface";

// Knows two secrets: a plain one, and one with a line break that cannot be written as a single
// line of an environment file. Other names raise the not-found exception.
class TableCredentials final : public ICredentialStore {
public:
  std::string Resolve(std::string_view name) override {
    if (name == "token") return "s3cr3tvalue";
    if (name == "multi") return "a\nb";
    throw CredentialNotFoundException(std::string(name), "QUORB_CREDENTIAL_X");
  }
};

class LineRecorder final : public INodeOutput {
public:
  void Write(OutputStream, std::string_view text) override {
    // Output lines may be written from another thread than the test's, so the list is guarded.
    // Tests read it without the lock, after the node has returned.
    std::lock_guard lock(mutex);
    lines.emplace_back(text);
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class ContainerRunWithStandInRuntime : public ::testing::Test {
protected:
  // The fixed generator makes the container name quorb-NAME. The lookup function reads ambient_ at
  // the time of each call, so a test can fill the map after the node is built, and the real
  // environment of the test process plays no part.
  ContainerRunWithStandInRuntime()
      : runner_(std::make_shared<testing::StandInRunner>(runtime_.Program())),
        node_(runner_, std::make_shared<TableCredentials>(), [] { return std::string("NAME"); },
              [this](std::string_view name) -> std::optional<std::string> {
                const auto it = ambient_.find(std::string(name));
                return it == ambient_.end() ? std::nullopt : std::optional<std::string>(it->second);
              }) {}

  void SetUp() override {
    tmp_ = runtime_.Folder() / "tmp";
    fs::create_directories(tmp_);
    // The flow file has to exist, since the node refuses a path it cannot find.
    flow_ = (runtime_.Folder() / "inner.quorbflow").string();
    std::ofstream(flow_) << "nodes: []\n";
    const char* old = std::getenv("TMPDIR");
    // Kept as an optional so that TearDown can tell a variable that was unset from one that was
    // set, and put back exactly that state.
    if (old != nullptr) oldTmp_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1); else ::unsetenv("TMPDIR");
  }

  NodeResult Execute(ParameterMap parameters, std::optional<std::string> in = std::nullopt,
                     std::stop_token cancellation = {}) {
    NodeExecutionInput input;
    // try_emplace leaves a value given by the test in place, so a case can pass a blank flow or
    // image and still rely on the default for the other.
    parameters.try_emplace("flow", flow_);
    parameters.try_emplace("image", "runner-image");
    input.Parameters = std::move(parameters);
    // Without a text the "in" port is absent from the inputs, not present with an empty message.
    if (in) input.Inputs["in"] = {Message{Value(*in), MessageMetadata::Empty()}};
    input.Output = output_;
    return node_.ExecuteAsync(input, cancellation);
  }

  // The runner needs runtime_.Program() and the node needs the runner, so these members must keep
  // this order.
  testing::StandInRuntime runtime_;
  std::shared_ptr<testing::StandInRunner> runner_;
  std::map<std::string, std::string> ambient_;
  ContainerRunNode node_;
  std::shared_ptr<LineRecorder> output_ = std::make_shared<LineRecorder>();
  fs::path tmp_;
  std::string flow_;
  std::optional<std::string> oldTmp_;
};

TEST_F(ContainerRunWithStandInRuntime, ChecksBeforeAnythingStarts) {
  const std::string colonFlow = (runtime_.Folder() / "a:b.quorbflow").string();
  // The file is created so that the colon in its path is the only thing wrong with it.
  std::ofstream(colonFlow) << "x";
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  // The blank runtime is quoted as '' because the value is trimmed first, and "Docker" fails
  // because case counts. The time limit is bounded by its milliseconds: 2147483 s still fit in 32
  // bits, while 2147484 s make 2147484000, above 2147483647.
  const Case cases[] = {
      {{{"runtime", "Docker"}}, "runtime must be 'docker' or 'podman', got 'Docker'"},
      {{{"runtime", "  "}}, "runtime must be 'docker' or 'podman', got ''"},
      {{{"image", " "}}, "image is required"},
      {{{"flow", " "}}, "flow is required"},
      {{{"flow", (runtime_.Folder() / "none.quorbflow").string()}},
       "flow not found: " + (runtime_.Folder() / "none.quorbflow").string()},
      {{{"flow", colonFlow}},
       "flow path must not contain ':' (except a Windows drive letter), it is bind-mounted: " + colonFlow},
      {{{"timeoutSeconds", "2147484"}}, "timeoutSeconds too large (max 2147483)"},
      {{{"timeoutSeconds", "-1"}}, "timeoutSeconds must be a non-negative integer, got '-1'"},
      {{{"failOnNonZeroExit", "yes"}}, "failOnNonZeroExit must be 'true' or 'false', got 'yes'"},
      {{{"maxDepth", "0"}}, "maxDepth must be a positive integer, got '0'"},
      {{{"mounts", "vol:/x"}},
       "invalid mount: host must be a path, not a bare name (named volumes are not supported): 'vol:/x'"},
      {{{"secretEnv", "T=multi"}},
       "environment entry 'T' contains a newline or control character and cannot be passed to the container"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Execute(c.parameters).Error, c.error);
  }
  // The depth limit is 3 when maxDepth is not given, so a node that already runs at depth 3 must
  // refuse to start another level.
  ambient_ = {{"QUORB_CONTAINER_DEPTH", "3"}};
  EXPECT_EQ(Execute({}).Status, NodeStatus::Failed);
  // Checked once for the whole table: no case may have started a process or left a file behind.
  EXPECT_TRUE(runner_->Requests().empty());
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerRunWithStandInRuntime, RunsTheFlowAndReturnsItsResult) {
  runtime_.Write("cid", kId);
  runtime_.Write("run-stdout", "{\"answer\": 42}\n");
  runtime_.Write("run-stderr", "inner log\n");
  // The env parameter tries to set the nesting depth to 7; the environment check below shows that
  // the node's own value replaces it.
  const NodeResult result =
      Execute({{"env", "QUORB_CONTAINER_DEPTH=7\nA=1"}, {"mounts", "/data:/data:ro"}}, std::string("hello"));
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  ASSERT_EQ(result.Outputs.at("result").size(), 1u);
  EXPECT_EQ(result.Outputs.at("exitCode").front().Payload.AsText(), "0");
  const auto requests = runner_->Requests();
  const std::vector<std::string>& argv = requests.at(0).Arguments;
  // Guards the fixed positions 6 and 8 used next. The two file paths differ from run to run, so
  // they are compared with themselves, while everything around them is compared exactly.
  ASSERT_GE(argv.size(), 9u);
  EXPECT_EQ(argv, (std::vector<std::string>{"run", "--rm", "-i", "--name", "quorb-NAME", "--cidfile", argv[6],
                                            "--env-file", argv[8], "-v", flow_ + ":/flow/inner.quorbflow:ro", "-v",
                                            "/data:/data:ro", "runner-image", "quorb", "run",
                                            "/flow/inner.quorbflow", "--output-format", "json"}));
  EXPECT_EQ(runtime_.Read("stdin-seen"), "hello");
  // No ambient depth counts as 0, so the inner run gets 1.
  EXPECT_EQ(runtime_.Read("env-seen"), "A=1\nQUORB_CONTAINER_DEPTH=1\nQUORB_CONTAINER_MAX_DEPTH=3\n");
  // Only the owner may read or write the environment file, because it can hold secrets.
  EXPECT_EQ(runtime_.Read("env-mode"), "600\n");
  // The container is removed by its recorded id even after a normal end, although the run already
  // had --rm.
  EXPECT_EQ(runtime_.Calls().back(), "rm -f " + kId);
  EXPECT_TRUE(fs::is_empty(tmp_));
  EXPECT_FALSE(output_->lines.empty());
}

TEST_F(ContainerRunWithStandInRuntime, RuntimeFailureCodeWinsOverJson) {
  // Valid JSON on standard output must not hide the failure: docker uses exit code 125 when it
  // could not run the container at all.
  runtime_.Write("run-stdout", "{}\n");
  runtime_.Write("run-stderr", "no such image\n");
  runtime_.Write("run-exit", "125");
  EXPECT_EQ(Execute({}).Error,
            "docker failed to run the container exited with code 125\n--- stderr (tail) ---\nno such image");
  EXPECT_EQ(runtime_.Calls().back(), "rm -f quorb-NAME");  // no id was recorded: removed by its name
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerRunWithStandInRuntime, SecretsAreRedactedFromOutputsFailuresAndLiveLines) {
  runtime_.Write("cid", kId);
  // The secret is placed in both streams, the JSON error and the standard error text, so each way
  // out of the node is covered.
  runtime_.Write("run-stdout", "{\"error\": \"bad s3cr3tvalue\"}\n");
  runtime_.Write("run-stderr", "leaked s3cr3tvalue\n");
  runtime_.Write("run-exit", "1");
  const NodeResult result = Execute({{"secretEnv", "TOKEN=token"}});
  ASSERT_TRUE(result.Error);
  // Searching for a prefix of the secret also catches a value that was cut short. The search for
  // the mask afterwards proves that the text was redacted and not just dropped.
  EXPECT_EQ(result.Error->find("s3cr3t"), std::string::npos) << *result.Error;
  EXPECT_NE(result.Error->find("***"), std::string::npos);
  for (const std::string& line : output_->lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  // Redaction concerns what comes back; the container itself receives the real value.
  EXPECT_EQ(runtime_.Read("env-seen"), "QUORB_CONTAINER_DEPTH=1\nQUORB_CONTAINER_MAX_DEPTH=3\nTOKEN=s3cr3tvalue\n");
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerRunWithStandInRuntime, TimeOutRemovesTheContainer) {
  struct Case {
    bool idWritten;
    std::string removal;
  };
  const Case cases[] = {{true, "rm -f " + kId}, {false, "rm -f quorb-NAME"}};
  for (const Case& c : cases) {
    // The first case leaves its id file in the shared runtime folder, so the second has to delete
    // it to make the node fall back to the container name.
    if (c.idWritten) runtime_.Write("cid", kId); else fs::remove(runtime_.Folder() / "cid");
    // Ten seconds of sleep against a limit of one make sure that the time-out ends the run.
    runtime_.Write("run-sleep", "10");
    EXPECT_EQ(Execute({{"timeoutSeconds", "1"}}).Error, "container run timed out after 1s");
    EXPECT_EQ(runtime_.Calls().back(), c.removal);
    EXPECT_TRUE(fs::is_empty(tmp_));
  }
}

TEST_F(ContainerRunWithStandInRuntime, CancellationCleansUpAndRaises) {
  runtime_.Write("cid", kId);
  runtime_.Write("run-sleep", "10");
  std::stop_source stop;
  std::jthread canceller([&] {
    for (int i = 0; i < 400 && !fs::exists(runtime_.Folder() / "stdin-seen"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    stop.request_stop();
  });
  // Cancellation leaves the node as an exception, not as a failed result, and the cleanup checked
  // below has to be done by then.
  EXPECT_THROW(Execute({}, std::nullopt, stop.get_token()), OperationCanceledError);
  EXPECT_EQ(runtime_.Calls().back(), "rm -f " + kId);
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST(ContainerRunNode, MissingRuntimeIsNotFoundAndRemovesNothing) {
  auto runner = std::make_shared<SystemProcessRunner>();
  // The process id in the name keeps test processes running at the same time from sharing the
  // file.
  const std::string flow = (fs::temp_directory_path() / ("quorb-crn-" + std::to_string(::getpid()))).string();
  std::ofstream(flow) << "x";
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "";
  ::setenv("PATH", "/nonexistent", 1);
  // Built with the runner and the credentials only, so the default name generator and environment
  // lookup are in use.
  ContainerRunNode node(runner, std::make_shared<TableCredentials>());
  NodeExecutionInput input;
  input.Parameters = {{"flow", flow}, {"image", "img"}, {"runtime", "podman"}};
  // PATH is broken only around this call, and it is restored and the file deleted before the
  // expectation, so a failed comparison leaves nothing changed.
  const NodeResult result = node.ExecuteAsync(input, {});
  ::setenv("PATH", oldPath.c_str(), 1);
  fs::remove(flow);
  EXPECT_EQ(result.Error, "podman not found on PATH");
}

}  // namespace
}  // namespace quorb
