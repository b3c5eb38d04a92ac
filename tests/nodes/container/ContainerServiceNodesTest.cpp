// The service-container scope nodes and their handle: parameter tables, the validation order, the start with a
// stand-in runtime (argument list, files, cleanup, redaction) and the handle's one-time teardown.
#include "nodes/container/ContainerServiceNodes.h"

#include "core/abstractions/NodeFactory.h"
#include "core/abstractions/ScopeOp.h"
#include "core/concurrency/Cancellation.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "nodes/container/ContainerHandle.h"
#include "tests/nodes/container/StandInRuntime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <thread>

namespace quorb {
namespace {

namespace fs = std::filesystem;
using Start = ContainerServiceStartNode;

const std::string kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Secrets by name from a fixed table: the store itself is not what these tests are about.
class TableCredentials final : public ICredentialStore {
public:
  std::string Resolve(std::string_view name) override {
    if (name == "db-password") return "hunter2secret";
    throw CredentialNotFoundException(std::string(name), "QUORB_CREDENTIAL_X");
  }
};

// Returns the text only when "out" holds exactly one message, so a missing port and a surplus
// message both show up as a mismatch.
std::optional<std::string> OutText(const NodeResult& result) {
  const auto it = result.Outputs.find("out");
  if (it == result.Outputs.end() || it->second.size() != 1) return std::nullopt;
  return it->second.front().Payload.AsText();
}

TEST(ContainerServiceNodes, Definitions) {
  const ContainerServiceStartNodeFactory start(std::make_shared<SystemProcessRunner>(),
                                               std::make_shared<TableCredentials>(),
                                               std::make_shared<SystemHttpClient>());
  const NodeFactory<ContainerServiceStopNode> stop;
  EXPECT_EQ(start.Definition().Descriptor,
            (NodeDescriptor{"container.service.start", "Start Service Container (scope)",
                            "Starts a docker/podman service container whose teardown is guaranteed by the paired "
                            "container.service.stop node.",
                            "Containers", "container-service-start"}));
  EXPECT_EQ(stop.Definition().Descriptor.TypeId, "container.service.stop");
  // The input ports of the two nodes differ in their third field alone: false for start, true for
  // stop.
  EXPECT_EQ(start.Definition().Inputs, (std::vector<PortDescriptor>{{"in", PortKind::Text, false, 1, false, 0}}));
  EXPECT_EQ(stop.Definition().Inputs, (std::vector<PortDescriptor>{{"in", PortKind::Text, true, 1, false, 0}}));
  // Names are collected in declaration order, so the comparison fixes the order of the parameter
  // table as well as its content.
  std::vector<std::string> names;
  for (const auto& parameter : start.Definition().Parameters) names.push_back(parameter.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"scopeId", "runtime", "image", "command", "args", "ports", "volumes",
                                             "env", "secretEnv", "network", "workingDirectory", "extraArgs",
                                             "readyProbe", "readyTarget", "readyTimeoutSeconds",
                                             "readyIntervalSeconds", "killStrategy", "graceSeconds",
                                             "startTimeoutSeconds"}));
  // INonReplayable is found by a cast on the created node, so this also proves that the factories
  // hand out the types that carry it.
  EXPECT_NE(dynamic_cast<const INonReplayable*>(start.Create().get()), nullptr);
  EXPECT_NE(dynamic_cast<const INonReplayable*>(stop.Create().get()), nullptr);
}

TEST(ContainerServiceNodes, PortMappingsArePublishedOnLoopbackOnly) {
  const std::string prefix = "invalid port mapping '";
  struct Case {
    std::string text;
    std::vector<std::string> specs;
    std::string error;
  };
  const Case cases[] = {
      {"8080:80\n53:53/udp\n 0443:443/tcp ", {"127.0.0.1:8080:80", "127.0.0.1:53:53/udp", "127.0.0.1:443:443/tcp"}, ""},
      {"+1:65535", {"127.0.0.1:1:65535"}, ""},
      {"127.0.0.1:8080:80", {}, prefix + "127.0.0.1:8080:80': expected hostPort:containerPort[/proto]"},
      {"8080:80/TCP", {}, prefix + "8080:80/TCP': proto must be 'tcp' or 'udp'"},
      {"8080:80/", {}, prefix + "8080:80/': proto must be 'tcp' or 'udp'"},
      {"0:80", {}, prefix + "0:80': hostPort must be an integer 1..65535"},
      {"80:65536", {}, prefix + "80:65536': containerPort must be an integer 1..65535"},
      {"8080", {}, prefix + "8080': expected hostPort:containerPort[/proto]"},
      {":80", {}, prefix + ":80': expected hostPort:containerPort[/proto]"},
      {"1:2\nx:80", {}, prefix + "x:80': hostPort must be an integer 1..65535"},
  };
  for (const Case& c : cases) {
    const Start::PortsResult result = Start::TryParsePorts(c.text);
    EXPECT_EQ(result.Success, c.error.empty()) << c.text;
    EXPECT_EQ(result.Error, c.error);
    // One bad line empties the whole list: "1:2\nx:80" gives no specs although its first line is
    // valid.
    EXPECT_EQ(result.Specs, c.specs);
  }
}

TEST(ContainerServiceNodes, ReservedExtraArguments) {
  // Builds the expected message. The quoted name is that of the reserved option, which is not
  // always the argument as written: "-eFOO=1" is reported as -e/--env/--env-file.
  const auto reserved = [](const std::string& r) { return "extraArgs may not contain '" + r + "' (reserved by Quorb)"; };
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> error;
  };
  // Options are recognised alone, with "=value", and for -e and -l also with the value attached. A
  // label is refused only if its key starts with "quorb.", whether the value is in the same
  // argument or the next. "--label quorb.x=1" as a single argument is not the label option and
  // passes, as does a final "--label" without a value. In the last row "--rm" stands where a label
  // value would, and is still refused.
  const Case cases[] = {
      {{"--rm"}, reserved("--rm")},
      {{"--name=x"}, reserved("--name")},
      {{"-d"}, reserved("-d")},
      {{"--detach"}, reserved("--detach")},
      {{"--cidfile=/x"}, reserved("--cidfile")},
      {{"--env-file=/f"}, reserved("--env-file")},
      {{"--env", "A=1"}, reserved("--env")},
      {{"-eFOO=1"}, reserved("-e/--env/--env-file")},
      {{"-e"}, reserved("-e/--env/--env-file")},
      {{"--label quorb.x=1"}, std::nullopt},
      {{"--label", "quorb.x=1"}, reserved("--label quorb.*")},
      {{"-lquorb.a=1"}, reserved("--label quorb.*")},
      {{"--label=quorb.a=1"}, reserved("--label quorb.*")},
      {{"-l=quorb.a=1"}, reserved("--label quorb.*")},
      {{"-l", "quorb.a"}, reserved("--label quorb.*")},
      {{"--label=team=a", "--label"}, std::nullopt},
      {{"--cpus=2", "--memory", "64m", "--dns=1.1.1.1"}, std::nullopt},
      {{"--label", "--rm"}, reserved("--rm")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Start::RejectReservedExtraArgs(c.args), c.error) << c.args.front();
  }
}

TEST(ContainerServiceNodes, NonNegativeIntegers) {
  // An absent value counts as 0, which is why a start without time limits is valid.
  EXPECT_EQ(Start::TryParseNonNegativeInt(std::nullopt, "x").Value, 0);
  // Blanks and a plus sign are accepted.
  EXPECT_EQ(Start::TryParseNonNegativeInt(" +7 ", "x").Value, 7);
  EXPECT_EQ(Start::TryParseNonNegativeInt("-1", "graceSeconds").Error,
            "graceSeconds must be a non-negative integer, got '-1'");
  EXPECT_EQ(Start::TryParseNonNegativeInt("1.5", "x").Error, "x must be a non-negative integer, got '1.5'");
  // One more than the largest int32 has to fail instead of wrapping to a negative number.
  EXPECT_FALSE(Start::TryParseNonNegativeInt("2147483648", "x").Success);
}

class ContainerServiceStartWithStandInRuntime : public ::testing::Test {
protected:
  // The two fixed generators give the container name quorb-svc-NAME and the label quorb.run=LABEL,
  // so whole argument lists can be compared.
  ContainerServiceStartWithStandInRuntime()
      : runner_(std::make_shared<testing::StandInRunner>(runtime_.Program())),
        node_(runner_, std::make_shared<TableCredentials>(), std::make_shared<SystemHttpClient>(),
              [] { return std::string("NAME"); }, [] { return std::string("LABEL"); }) {}

  void SetUp() override {
    // Temporary files of the node land in this folder of their own, so an empty folder at the end
    // proves that they were deleted.
    tmp_ = runtime_.Folder() / "tmp";
    fs::create_directories(tmp_);
    const char* old = std::getenv("TMPDIR");
    // An unset TMPDIR leaves the optional empty, which tells TearDown to unset the variable again
    // rather than set it to an empty string.
    if (old != nullptr) oldTmp_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1); else ::unsetenv("TMPDIR");
  }

  // Adds no defaults: each test passes scopeId and image itself, so that leaving them out can be
  // tested as well.
  NodeResult Execute(ParameterMap parameters, std::stop_token cancellation = {}) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    return node_.ExecuteAsync(input, cancellation);
  }

  // The runner is built from runtime_ and the node from the runner, so the order of these members
  // must stay.
  testing::StandInRuntime runtime_;
  std::shared_ptr<testing::StandInRunner> runner_;
  Start node_;
  fs::path tmp_;
  std::optional<std::string> oldTmp_;
};

TEST_F(ContainerServiceStartWithStandInRuntime, ValidationOrderStartsNothing) {
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  const ParameterMap base = {{"scopeId", "db"}, {"image", "img"}};
  // Starts from a valid minimum and overwrites or adds entries, so a case shows only what makes it
  // fail.
  const auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> extra) {
    ParameterMap p = base;
    for (const auto& [k, v] : extra) p[k] = v;
    return p;
  };
  // Several rows hold two faults, and the expected text shows which is checked first: with runtime
  // "Podman" and an empty image, the runtime is reported. With readyProbe "tcp", a timeout of 0
  // and no interval, the interval is reported, so it is checked before the timeout. The limit of
  // 2147483 s is the largest whose milliseconds fit in an int32.
  const Case cases[] = {
      {{{"image", "img"}, {"runtime", "nope"}}, "scopeId is required"},
      {{{"scopeId", " "}}, "scopeId is required"},
      {with({{"runtime", "Podman"}, {"image", ""}}), "runtime must be 'docker' or 'podman', got 'Podman'"},
      {with({{"image", " "}, {"killStrategy", "x"}}), "image is required"},
      {with({{"killStrategy", "terminate-only"}, {"graceSeconds", "-1"}}),
       "killStrategy must be 'graceful' or 'force', got 'terminate-only'"},
      {with({{"graceSeconds", "x"}, {"readyTimeoutSeconds", "y"}}), "graceSeconds must be a non-negative integer, got 'x'"},
      {with({{"readyTimeoutSeconds", "2147484"}}), "readyTimeoutSeconds too large (max 2147483)"},
      {with({{"startTimeoutSeconds", "-3"}}), "startTimeoutSeconds must be a non-negative integer, got '-3'"},
      {with({{"readyProbe", "ping"}}),
       "readyProbe must be one of 'none', 'healthcheck', 'tcp', 'http', 'command', got 'ping'"},
      {with({{"readyProbe", "tcp"}, {"readyTimeoutSeconds", "0"}}),
       "readyIntervalSeconds must be > 0 when readyProbe is not 'none'"},
      {with({{"readyProbe", "tcp"}, {"readyIntervalSeconds", "1"}}),
       "readyTimeoutSeconds must be > 0 when readyProbe is not 'none'"},
      {with({{"readyProbe", "http"}, {"readyIntervalSeconds", "1"}, {"readyTimeoutSeconds", "5"}}),
       "readyTarget is required when readyProbe is 'http'"},
      {with({{"extraArgs", " --rm \n"}, {"args", "x"}}), "extraArgs may not contain '--rm' (reserved by Quorb)"},
      {with({{"args", "x"}}), "command args provided without a command"},
      {with({{"env", "noequals"}}), "invalid env entry (expected KEY=VALUE): 'noequals'"},
      {with({{"secretEnv", "P=missing"}, {"ports", "bad"}}), ""},  // the store's own not-found text
      {with({{"env", "A=1\rx"}}),
       "environment entry 'A' contains a newline or control character and cannot be passed to the container"},
      {with({{"ports", "1:2:3"}, {"volumes", "x:/y"}}), "invalid port mapping '1:2:3': expected hostPort:containerPort[/proto]"},
      {with({{"volumes", "x:/y"}}),
       "invalid mount: host must be a path, not a bare name (named volumes are not supported): 'x:/y'"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Execute(c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed);
    // An empty expected text marks the row whose message comes from the credential store; for it
    // only the status and the missing outputs are checked.
    if (!c.error.empty()) {
      EXPECT_EQ(result.Error, c.error);
    }
    EXPECT_TRUE(result.Outputs.empty());
  }
  // Looked at after all rows: validation has to finish before the first process starts and before
  // a file is written.
  EXPECT_TRUE(runner_->Requests().empty());
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerServiceStartWithStandInRuntime, HealthcheckWithoutTargetIsAccepted) {
  runtime_.Write("cid", kId + "\n");
  runtime_.Write("health", "healthy\n");
  // The http probe is refused without a readyTarget, but a health check is defined by the image
  // and needs none.
  const NodeResult result = Execute({{"scopeId", "db"}, {"image", "img"}, {"readyProbe", "healthcheck"},
                                     {"readyIntervalSeconds", "1"}, {"readyTimeoutSeconds", "30"}});
  EXPECT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  auto open = std::dynamic_pointer_cast<ScopeOp::Open>(result.ScopeOp);
  ASSERT_NE(open, nullptr);
  // The scope would normally end the container; here the test does it through the open operation.
  open->Dispose();
}

TEST_F(ContainerServiceStartWithStandInRuntime, SuccessfulStartOpensTheScope) {
  runtime_.Write("cid", kId + "\n");
  // Blanks around the scope id and the network are dropped, but arguments are split at line breaks
  // and kept as they are: " -c \nsleep 1" gives " -c " with its blanks and "sleep 1" as one
  // argument.
  const NodeResult result = Execute({{"scopeId", " db "},
                                     {"image", "postgres:16"},
                                     {"ports", "5432:5432"},
                                     {"env", "A=1\nB=x=y"},
                                     {"volumes", "/data:/srv:ro"},
                                     {"network", " net "},
                                     {"workingDirectory", "/w"},
                                     {"extraArgs", "--cpus=2"},
                                     {"command", "sh"},
                                     {"args", " -c \nsleep 1"},
                                     {"killStrategy", "force"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutText(result), kId);
  const auto requests = runner_->Requests();
  // The run is the only process: the id came from the id file and no probe was asked for, so no
  // inspect was needed.
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::string>& argv = requests[0].Arguments;
  // Positions 5 and 7 are read next, so the list must be long enough.
  ASSERT_GE(argv.size(), 8u);
  const std::string idFile = argv[5];
  const std::string envFile = argv[7];
  // The order carries meaning for the runtime: extraArgs have to stand before the image, because
  // whatever follows the image is taken as the command of the container.
  EXPECT_EQ(argv, (std::vector<std::string>{"run", "-d", "--name", "quorb-svc-NAME", "--cidfile", idFile,
                                            "--env-file", envFile, "--label", "quorb.managed=1", "--label",
                                            "quorb.scope=db", "--label", "quorb.run=LABEL", "-p",
                                            "127.0.0.1:5432:5432", "-v", "/data:/srv:ro", "--network", "net", "-w",
                                            "/w", "--cpus=2", "postgres:16", "sh", " -c ", "sleep 1"}));
  EXPECT_EQ(fs::path(idFile).parent_path(), tmp_);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(fs::path(envFile).filename().string().rfind("quorb-cenv-", 0), 0u);
  EXPECT_EQ(requests[0].FileName, "docker");
  EXPECT_EQ(requests[0].TimeoutMilliseconds, 0);  // an absent startTimeoutSeconds counts as 0: no limit
  EXPECT_TRUE(requests[0].StripCredentialEnvironment);
  // An entry is split at its first equals sign, so the value of B is "x=y".
  EXPECT_EQ(runtime_.Read("env-seen"), "A=1\nB=x=y\n");
  // Read and write for the owner alone, as secrets travel in the same file.
  EXPECT_EQ(runtime_.Read("env-mode"), "600\n");
  EXPECT_TRUE(fs::is_empty(tmp_));  // both files gone, the container stays with the scope

  auto open = std::dynamic_pointer_cast<ScopeOp::Open>(result.ScopeOp);
  ASSERT_NE(open, nullptr);
  // The marker shows the trimmed scope id and the first 12 characters of the container id, while
  // the output and the removal use the full id.
  EXPECT_EQ(open->Marker, (ScopeMarker{"db", 0, kId.substr(0, 12)}));
  EXPECT_EQ(open->KillStrategy, "force");
  EXPECT_EQ(open->GraceSeconds, 0);  // absent counts as 0, not the default 5
  EXPECT_NE(std::dynamic_pointer_cast<ContainerHandle>(open->Handle), nullptr);
  // Still one call: a successful start must not remove the container, which now belongs to the
  // handle.
  EXPECT_EQ(runtime_.Calls().size(), 1u);
  open->Dispose();
  EXPECT_EQ(runtime_.Calls().back(), "rm -f " + kId);
}

TEST_F(ContainerServiceStartWithStandInRuntime, MissingIdFileFallsBackToInspect) {
  // No id file content is prepared, so the id has to come from an inspect of the container by
  // name. The blank and the line break around it are trimmed away.
  runtime_.Write("inspect-id", " " + kId + "\n");
  const NodeResult result = Execute({{"scopeId", "db"}, {"image", "img"}, {"runtime", "podman"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutText(result), kId);
  EXPECT_EQ(runtime_.Calls().back(), "inspect -f {{.Id}} quorb-svc-NAME");
  std::dynamic_pointer_cast<ScopeOp::Open>(result.ScopeOp)->Dispose();
}

TEST_F(ContainerServiceStartWithStandInRuntime, NoIdAtAllFailsAndRemovesByName) {
  // The run succeeds but neither the id file nor the inspect gives an id. A container may exist
  // all the same, so it is removed by the name the node chose.
  const NodeResult result = Execute({{"scopeId", "db"}, {"image", "img"}});
  EXPECT_EQ(result.Error, "container id not recorded");
  EXPECT_EQ(runtime_.Calls().back(), "rm -f quorb-svc-NAME");
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerServiceStartWithStandInRuntime, RefusedStartFailsWithRedactedStderrAndRemovesByName) {
  runtime_.Write("run-exit", "125");
  runtime_.Write("run-stderr", "bad image; password hunter2secret\n");
  const NodeResult result =
      Execute({{"scopeId", "db"}, {"image", "img"}, {"secretEnv", "PW=db-password"}});
  // The secret inside standard error is masked, and the line break at the end of the text is kept.
  EXPECT_EQ(result.Error, "container exited with code 125\n--- stderr (tail) ---\nbad image; password ***\n");
  EXPECT_EQ(runtime_.Read("env-seen"), "PW=hunter2secret\n");  // the secret goes through the file only
  // Covers each recorded request, the removal included, since arguments can be seen in the process
  // list of the host.
  for (const ProcessRequest& request : runner_->Requests()) {
    for (const std::string& argument : request.Arguments) EXPECT_EQ(argument.find("hunter2"), std::string::npos);
  }
  EXPECT_EQ(runtime_.Calls().back(), "rm -f quorb-svc-NAME");
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerServiceStartWithStandInRuntime, TimedOutStartFails) {
  // Five seconds of sleep exceed the limit of one second given below.
  runtime_.Write("run-sleep", "5");
  const NodeResult result = Execute({{"scopeId", "db"}, {"image", "img"}, {"startTimeoutSeconds", "1"}});
  // A start that ran out of time is reported with exit code -1, without a text of its own for the
  // time-out.
  EXPECT_EQ(result.Error, "container exited with code -1");
  EXPECT_EQ(runtime_.Calls().back(), "rm -f quorb-svc-NAME");
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerServiceStartWithStandInRuntime, ExitedBeforeReadyRemovesById) {
  // With the id recorded, the removal goes by id, unlike in the failures above where only the name
  // was known.
  runtime_.Write("cid", kId);
  runtime_.Write("state", "exited\n");
  const NodeResult result = Execute({{"scopeId", "db"}, {"image", "img"}, {"readyProbe", "command"},
                                     {"readyTarget", "true"}, {"readyIntervalSeconds", "1"},
                                     {"readyTimeoutSeconds", "30"}});
  // The error from the readiness wait is passed on unchanged as the error of the node.
  EXPECT_EQ(result.Error, "container exited before ready: exited");
  EXPECT_EQ(runtime_.Calls().back(), "rm -f " + kId);
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ContainerServiceStartWithStandInRuntime, CancellationCleansUpAndRaises) {
  runtime_.Write("cid", kId);
  // The probe command fails each time, so the node stays in the readiness wait until it is
  // cancelled.
  runtime_.Write("exec-exit", "1");
  std::stop_source stop;
  // Captures stop by reference and is declared after it, so the thread is joined before stop goes
  // away.
  std::jthread canceller([&] {
    // Cancel once the readiness wait is under way, so that the id is known (bounded wait).
    for (int i = 0; i < 400 && runtime_.Read("log").find("exec ") == std::string::npos; ++i) {
      // At most 400 pauses of 25 ms, about 10 s; then the stop is requested even if no probe was
      // seen.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    stop.request_stop();
  });
  // The exception leaves the node without a result and so without a handle for anyone to dispose;
  // the node itself must have removed the container, as the next check shows.
  EXPECT_THROW(Execute({{"scopeId", "db"}, {"image", "img"}, {"readyProbe", "command"}, {"readyTarget", "false"},
                        {"readyIntervalSeconds", "1"}, {"readyTimeoutSeconds", "60"}},
                       stop.get_token()),
               OperationCanceledError);
  EXPECT_EQ(runtime_.Calls().back(), "rm -f " + kId);
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST(ContainerServiceNodes, StopNodeClosesTheScope) {
  // Needs no runner: the stop node only names the scope to close, and the teardown itself is done
  // by the handle kept with the scope.
  ContainerServiceStopNode node;
  NodeExecutionInput input;
  input.Parameters = {{"closesScope", " db "}};
  // The id is trimmed, as it is in the start node, so that " db " on both sides means the same
  // scope.
  const NodeResult result = node.ExecuteAsync(input, {});
  EXPECT_EQ(OutText(result), "db");
  auto close = std::dynamic_pointer_cast<ScopeOp::Close>(result.ScopeOp);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->ScopeId, "db");
  // A blank value and a missing parameter must end in the same error.
  input.Parameters = {{"closesScope", "  "}};
  EXPECT_EQ(node.ExecuteAsync(input, {}).Error, "closesScope is required");
  input.Parameters = {};
  EXPECT_EQ(node.ExecuteAsync(input, {}).Error, "closesScope is required");
}

// The limit is the grace period in milliseconds plus 30000: 5 s give 35000, and a negative grace
// counts as 0. For 2147483 s the sum would be 2147513000, above the largest int32, so it is
// clamped.
TEST(ContainerHandle, StopTimeLimitIsClampedNeverOverflowing) {
  EXPECT_EQ(ContainerHandle::StopTimeoutMilliseconds(5), 35000);
  EXPECT_EQ(ContainerHandle::StopTimeoutMilliseconds(0), 30000);
  EXPECT_EQ(ContainerHandle::StopTimeoutMilliseconds(-4), 30000);
  EXPECT_EQ(ContainerHandle::StopTimeoutMilliseconds(2147483), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(ContainerHandle::StopTimeoutMilliseconds(std::numeric_limits<std::int32_t>::max()),
            std::numeric_limits<std::int32_t>::max());
}

TEST(ContainerHandle, TeardownRunsOnceWithStandInRuntime) {
  struct Case {
    std::string strategy;
    std::int32_t grace;
    bool disposeFirst;
    std::vector<std::string> calls;
  };
  // Only a graceful strategy with a grace above 0 sends a stop before the removal. Dispose goes
  // straight to the removal, even for a graceful handle.
  const Case cases[] = {
      {"graceful", 5, false, {"stop -t 5 " + kId, "rm -f " + kId}},
      {"graceful", 0, false, {"rm -f " + kId}},
      {"force", 5, false, {"rm -f " + kId}},
      {"graceful", 5, true, {"rm -f " + kId}},
  };
  for (const Case& c : cases) {
    // A new runtime for each row, so that its list of calls starts empty.
    testing::StandInRuntime runtime;
    auto runner = std::make_shared<testing::StandInRunner>(runtime.Program());
    ContainerHandle handle("docker", kId, "quorb-svc-x", runner, c.strategy, c.grace);
    if (c.disposeFirst) handle.Dispose();
    // The first call asks for Force with no grace, yet the first row expects "stop -t 5": the
    // strategy and grace given to the constructor decide, not the arguments of the call. The calls
    // after it must add nothing, since the teardown runs once.
    handle.KillTreeAsync(std::chrono::milliseconds(0), KillStrategy::Force, {});
    handle.KillTreeAsync(std::chrono::milliseconds(0), KillStrategy::Graceful, {});
    handle.Dispose();
    EXPECT_EQ(runtime.Calls(), c.calls) << c.strategy << c.grace;
    if (c.calls.size() == 2) {
      // The first request is the stop, whose process limit has to outlast the grace it grants: 5 s
      // plus 30 s.
      EXPECT_EQ(runner->Requests()[0].TimeoutMilliseconds, 35000);
    }
  }
}

TEST(ContainerHandle, NeverRaises) {
  auto runner = std::make_shared<SystemProcessRunner>();
  // The real runner cannot start this path, so the stop and the removal both fail, and neither
  // failure may reach the caller.
  ContainerHandle missing("/nonexistent/runtime", kId, "n", runner, "graceful", 1);
  EXPECT_NO_THROW(missing.KillTreeAsync(std::chrono::milliseconds(0), KillStrategy::Graceful, {}));
  // A second handle is needed because the first has used up its one teardown.
  ContainerHandle disposed("/nonexistent/runtime", kId, "n", runner, "force", 1);
  EXPECT_NO_THROW(disposed.Dispose());
}

}  // namespace
}  // namespace quorb
