// Service containers with real podman: readiness through the http, tcp and command probes, teardown by the
// scope's handle, and a container that ends before it is ready. Skipped, saying why, where podman cannot run.
#include "nodes/container/ContainerServiceNodes.h"

#include "nodes/container/ContainerRunNode.h"

#include "core/abstractions/ScopeOp.h"
#include "core/abstractions/Ulid.h"
#include "core/common/UnicodeText.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/process/SystemProcessRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorb {
namespace {

namespace fs = std::filesystem;

// The suite's setup imports its image under this name, and the containers below are started from
// it.
const std::string kImage = "localhost/quorb-test-busybox:latest";

// The tests here name no credentials, so a lookup would be unexpected; it ends in an exception
// instead of returning a value that could pass unnoticed.
class NoCredentials final : public ICredentialStore {
public:
  std::string Resolve(std::string_view name) override {
    throw CredentialNotFoundException(std::string(name), "QUORB_CREDENTIAL_X");
  }
};

// Runs podman to its end, with an empty standard input unless one is given and a limit of two
// minutes. A nonzero exit comes back in ExitCode for the caller to check, while a program that
// cannot be started throws ProcessStartException, which the suite's setup uses to detect that
// podman is missing.
ProcessResult Podman(std::vector<std::string> arguments, std::optional<std::string> input = std::nullopt) {
  SystemProcessRunner runner;
  ProcessRequest request;
  request.FileName = "podman";
  request.Arguments = std::move(arguments);
  request.StandardInput = input.value_or("");
  request.TimeoutMilliseconds = 120000;
  return runner.RunAsync(request, {});
}

// A free port below the system's range of ephemeral ports: tests running beside this one bind port 0 and open
// connections, and either can take a free ephemeral port between the check here and podman publishing it.
int FreePort() {
  // Linux's usual lower bound, which stays in place if the file cannot be opened.
  int low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  const int first = 1024;
  // If the system's range begins at or below 1024, low - 1 would fall below first, and the
  // distribution needs its bounds in order. With the usual 32768 the last candidate is 32767.
  const int last = std::max(first, low - 1);
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = std::uniform_int_distribution<int>(first, last)(random);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding to all addresses makes the check fail if the port is taken on any one of them.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A successful bind is the proof that the port is free. The socket is closed before returning,
    // as podman must be able to take the port itself.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error("no free port below the ephemeral range");
}

class ContainerPodman : public ::testing::Test {
protected:
  // Builds one small image from the host's busybox for the whole suite. Each step that can fail
  // for lack of tools or rights writes a reason into skip_, and SetUp then skips every test with
  // that text.
  static void SetUpTestSuite() {
    // The process id keeps the folders of test processes running at the same time apart.
    folder_ = new fs::path(fs::temp_directory_path() / ("quorb-podman-" + std::to_string(::getpid())));
    fs::create_directories(*folder_ / "rootfs" / "bin");
    fs::create_directories(*folder_ / "rootfs" / "www");
    // Written, and named in CONTAINERS_CONF, before the first podman call, because the child
    // processes take the setting from this process's environment.
    std::ofstream(*folder_ / "containers.conf") << "[containers]\n"
                                                  "default_ulimits = [\"nofile=1024:1024\", \"nproc=4096:4096\"]\n"
                                                  "[engine]\nruntime = \"runc\"\n";
    ::setenv("CONTAINERS_CONF", (*folder_ / "containers.conf").c_str(), 1);
    std::ofstream(*folder_ / "rootfs" / "www" / "index.html") << "ok\n";
    // A stand-in runner: reads its input, answers one JSON value, or sleeps when asked to.
    std::ofstream(*folder_ / "rootfs" / "bin" / "quorb")
        << "#!/bin/sh\ninput=$(cat)\nif [ \"$input\" = sleep ]; then sleep 60; fi\n"
           "test -f \"$2\" || exit 3\necho \"{\\\"input\\\": \\\"$input\\\"}\"\n";
    // A file written through a stream is not executable, and the container has to run this one as
    // its command.
    fs::permissions(*folder_ / "rootfs" / "bin" / "quorb", fs::perms::owner_all | fs::perms::group_read |
                                                               fs::perms::group_exec | fs::perms::others_read |
                                                               fs::perms::others_exec);
    // With an error code the copy reports a missing busybox instead of throwing, so the suite can
    // be skipped.
    std::error_code error;
    fs::copy_file("/bin/busybox", *folder_ / "rootfs" / "bin" / "busybox", error);
    if (error) {
      *skip_ = "busybox-static is not installed (/bin/busybox)";
      return;
    }
    // Busybox picks its applet by the name it is called with, so links are enough. Their target is
    // relative and therefore still valid once the folder has become the image's root.
    for (const char* applet : {"sh", "httpd", "sleep", "true", "false", "nc", "wget"}) {
      fs::create_symlink("busybox", *folder_ / "rootfs" / "bin" / applet, error);
    }
    // Only the failure to start matters here; whether podman also works is found out by the import
    // and the trial run below.
    try {
      Podman({"version"});
    } catch (const ProcessStartException&) {
      *skip_ = "podman is not installed";
      return;
    }
    SystemProcessRunner runner;
    ProcessRequest tar;
    tar.FileName = "tar";
    // "-C" with "." stores the entries relative to rootfs, so that bin and www land at the root of
    // the image.
    tar.Arguments = {"-C", (*folder_ / "rootfs").string(), "-cf", (*folder_ / "rootfs.tar").string(), "."};
    runner.RunAsync(tar, {});
    const ProcessResult imported = Podman({"import", (*folder_ / "rootfs.tar").string(), kImage});
    if (imported.ExitCode != 0) {
      *skip_ = "podman cannot import an image here: " + imported.StdErr;
      return;
    }
    // An import can succeed on a machine where containers cannot be started, so a trial run comes
    // before the tests.
    const ProcessResult probe = Podman({"run", "--rm", kImage, "/bin/true"});
    if (probe.ExitCode != 0) {
      *skip_ = "podman cannot run a container here: " + probe.StdErr;
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*folder_, ignored);
    delete folder_;
  }
  void SetUp() override {
    if (!skip_->empty()) GTEST_SKIP() << *skip_;
  }

  // Runs the start node with real collaborators. Since try_emplace leaves existing entries alone,
  // a test's own parameters win over these defaults. The node asks for its label through the
  // callback, so a test that changes label_ before calling gets the new one.
  NodeResult Start(ParameterMap parameters) {
    ContainerServiceStartNode node(std::make_shared<SystemProcessRunner>(), std::make_shared<NoCredentials>(),
                                   std::make_shared<SystemHttpClient>(), {}, [this] { return label_; });
    parameters.try_emplace("scopeId", "svc");
    parameters.try_emplace("runtime", "podman");
    parameters.try_emplace("image", kImage);
    parameters.try_emplace("readyIntervalSeconds", "1");
    parameters.try_emplace("readyTimeoutSeconds", "60");
    parameters.try_emplace("startTimeoutSeconds", "120");
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    return node.ExecuteAsync(input, {});
  }
  // Lists the ids of containers with the current label. "-a" includes stopped ones, so an empty
  // text means removed, not merely ended.
  std::string Labelled() {
    return std::string(Trim(Podman({"ps", "-a", "-q", "--filter", "label=quorb.run=" + label_}).StdOut));
  }

  static inline fs::path* folder_ = nullptr;
  // Allocated at start-up, so the setup can assign to it and SetUp can read it without a null
  // check.
  static inline std::string* skip_ = new std::string();
  // GoogleTest makes a new fixture object for each test, so each one begins with a label of its
  // own.
  std::string label_ = Ulid::NewId();
};

TEST_F(ContainerPodman, HttpServiceBecomesReadyAndTeardownRemovesIt) {
  struct Case {
    std::string probe;
    std::string target;
  };
  // The three cases share one host port, so a container left over from one case would also get in
  // the way of the next.
  const int port = FreePort();
  const Case cases[] = {
      {"http", "http://127.0.0.1:" + std::to_string(port) + "/"},
      {"tcp", std::to_string(port)},
      {"command", "wget -q -O /dev/null http://127.0.0.1:8080/"},
  };
  for (const Case& c : cases) {
    // A new label per case keeps Labelled from counting a container of an earlier probe.
    label_ = Ulid::NewId();
    // httpd listens on 8080 inside the container and is published on the free host port. The http
    // and tcp probes therefore aim at the host port, while the command probe runs inside and uses
    // 8080. The "-f" keeps httpd in the foreground; otherwise the container's main process would
    // end at once.
    const NodeResult result = Start({{"ports", std::to_string(port) + ":8080"},
                                     {"command", "httpd"},
                                     {"args", "-f\n-p\n8080\n-h\n/www"},
                                     {"readyProbe", c.probe},
                                     {"readyTarget", c.target},
                                     {"graceSeconds", "1"}});
    ASSERT_EQ(result.Status, NodeStatus::Success) << c.probe << ": " << result.Error.value_or("");
    // Shows that the label filter does find the running container; without this, the empty result
    // after teardown would prove nothing.
    EXPECT_FALSE(Labelled().empty());
    auto open = std::dynamic_pointer_cast<ScopeOp::Open>(result.ScopeOp);
    ASSERT_NE(open, nullptr);
    // Teardown goes through the handle that the node's result carries, first stopping the
    // container with a grace of one second and then disposing of the scope.
    open->Handle->KillTreeAsync(std::chrono::seconds(1), KillStrategy::Graceful, {});
    open->Dispose();
    EXPECT_EQ(Labelled(), "") << c.probe;
  }
}

TEST_F(ContainerPodman, ContainerThatExitsBeforeReadyFailsAndIsRemoved) {
  // The container's command is "true", which ends immediately, so the node has to notice the exit
  // and not wait out the 60 seconds allowed for readiness.
  const NodeResult result = Start({{"command", "true"}, {"readyProbe", "command"}, {"readyTarget", "true"}});
  EXPECT_EQ(result.Error, "container exited before ready: exited");
  EXPECT_EQ(Labelled(), "");
}

TEST_F(ContainerPodman, ContainerRunReturnsTheInnerResultAndLeavesNothing) {
  // TMPDIR is pointed at a fresh, empty folder, so that temporary files the node leaves behind can
  // be found by checking that it is still empty.
  const fs::path tmp = *folder_ / ("tmp-" + label_);
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const std::string flow = (*folder_ / "inner.quorbflow").string();
  std::ofstream(flow) << "nodes: []\n";
  struct Case {
    std::string input;
    std::string timeout;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"hello", "0", std::nullopt},
      {"sleep", "3", "container run timed out after 3s"},
  };
  for (const Case& c : cases) {
    // The node takes this id from its callback and the container is called "quorb-" plus the id,
    // which lets the check below look for exactly this run.
    const std::string name = Ulid::NewId();
    ContainerRunNode node(std::make_shared<SystemProcessRunner>(), std::make_shared<NoCredentials>(),
                          [&] { return name; });
    NodeExecutionInput input;
    input.Parameters = {{"flow", flow}, {"image", kImage}, {"runtime", "podman"}, {"timeoutSeconds", c.timeout}};
    input.Inputs["in"] = {Message{Value(c.input), MessageMetadata::Empty()}};
    const NodeResult result = node.ExecuteAsync(input, {});
    EXPECT_EQ(result.Error, c.error) << c.input;
    // Only a successful run has output to compare. The runner leaves with code 3 if its second
    // argument is not a file, so this result also shows that the flow reached the container. The
    // line break that echo adds is gone from the text.
    if (!c.error) {
      ASSERT_EQ(result.Outputs.count("stdout"), 1u);
      EXPECT_EQ(result.Outputs.at("stdout").front().Payload.AsText(), "{\"input\": \"hello\"}");
    }
    // Checked after the timeout as well as after success: neither may leave a container, running
    // or stopped, or a temporary file.
    EXPECT_EQ(std::string(Trim(Podman({"ps", "-a", "-q", "--filter", "name=quorb-" + name}).StdOut)), "");
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace quorb
