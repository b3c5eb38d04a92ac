// Readiness probes: tcp targets, the poll loop's outcomes, and real tcp and http endpoints on 127.0.0.1 beside a
// stand-in runtime.
#include "nodes/container/ContainerReadiness.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "tests/infrastructure/http/TestHttpServer.h"
#include "tests/nodes/container/StandInRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorb {
namespace {

const std::string kId = "0123456789abcdef";

// A listening socket on 127.0.0.1 with an ephemeral port; closing it leaves a port that refuses.
class Listener {
public:
  // The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
  // back. Nothing ever calls accept: the kernel completes connections into the backlog, which is
  // enough for a probe that only connects.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the descriptor keeps the destructor from closing the same number again after a
    // test has called Close, when another socket may already own it.
    fd_ = -1;
  }
  int Port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

class ContainerReadinessWithStandInRuntime : public ::testing::Test {
protected:
  ContainerReadinessWithStandInRuntime()
      : runner_(std::make_shared<testing::StandInRunner>(runtime_.Program())),
        readiness_(runner_, std::make_shared<SystemHttpClient>()) {}

  // The timeout is in seconds. Tests that expect a quick answer keep the default of 30; those that
  // expect a time-out pass 1 or 2 to stay short.
  ReadinessResult Wait(std::string probe, std::string target, std::int32_t timeout = 30,
                       std::stop_token cancellation = {}) {
    return readiness_.WaitAsync({"docker", kId, std::move(probe), std::move(target), timeout, 1}, cancellation);
  }
  // A failed result carries its error text, while a ready one is compared with an empty optional,
  // not with an empty string.
  static ReadinessResult NotReady(std::string error) { return {false, std::move(error)}; }

  // Declaration order matters here: runner_ is built from runtime_.Program() and readiness_ takes
  // runner_, so each must be constructed before the next.
  testing::StandInRuntime runtime_;
  std::shared_ptr<testing::StandInRunner> runner_;
  ContainerReadiness readiness_;
};

TEST(ContainerReadiness, TcpTargets) {
  struct Case {
    std::string target;
    bool ok;
    std::string host;
    std::int32_t port;
    std::string error;
  };
  const Case cases[] = {
      {"5432", true, "127.0.0.1", 5432, ""},
      {"db:5432", true, "db", 5432, ""},
      {":5432", true, "127.0.0.1", 5432, ""},
      {" 80 ", true, "127.0.0.1", 80, ""},
      {"", false, "", 0, "tcp target must be [host:]port"},
      {"  ", false, "", 0, "tcp target must be [host:]port"},
      {"70000", false, "", 0, "tcp target port must be 1\u201365535, got '70000'"},
      {"db:abc", false, "", 0, "tcp target port must be 1\u201365535, got 'abc'"},
      {"db:0", false, "", 0, "tcp target port must be 1\u201365535, got '0'"},
  };
  for (const Case& c : cases) {
    const TcpTarget parsed = ContainerReadiness::TryParseTcpTarget(c.target);
    EXPECT_EQ(parsed.Success, c.ok) << c.target;
    EXPECT_EQ(parsed.Host, c.host);
    EXPECT_EQ(parsed.Port, c.port);
    EXPECT_EQ(parsed.Error, c.error);
  }
}

TEST(ContainerReadiness, RequestRecordAndCheckLimit) {
  const ContainerReadinessRequest a{"docker", "id", "tcp", "80", 60, 5};
  EXPECT_EQ(ToString(a),
            "ContainerReadinessRequest { Runtime = docker, Cid = id, Probe = tcp, Target = 80, TimeoutSeconds = 60, "
            "IntervalSeconds = 5 }");
  EXPECT_EQ(a, (ContainerReadinessRequest{"docker", "id", "tcp", "80", 60, 5}));
  EXPECT_NE(a, (ContainerReadinessRequest{"docker", "id", "tcp", "81", 60, 5}));
  EXPECT_EQ(std::hash<ContainerReadinessRequest>{}(a), std::hash<ContainerReadinessRequest>{}(a));
  // A check gets the smaller of the given milliseconds and the interval: with a 5 s interval, 3000
  // stays 3000 and 60000 is cut to 5000.
  EXPECT_EQ(ContainerReadiness::CheckTimeout(a, 3000), 3000);
  EXPECT_EQ(ContainerReadiness::CheckTimeout(a, 60000), 5000);
  // 2147483647 s is about 2.1e12 ms and 1LL << 40 about 1.1e12, both beyond 32 bits, so the
  // smaller one must still be clamped to the largest int32 instead of wrapping.
  EXPECT_EQ(ContainerReadiness::CheckTimeout({"d", "i", "tcp", "", 1, 2147483647}, 1LL << 40), 2147483647);
}

TEST_F(ContainerReadinessWithStandInRuntime, NoneIsReadyWithoutAnyProcess) {
  EXPECT_EQ(Wait("none", ""), (ReadinessResult{true, std::nullopt}));
  EXPECT_TRUE(runner_->Requests().empty());
}

TEST_F(ContainerReadinessWithStandInRuntime, FinalOutcomes) {
  struct Case {
    std::string state;
    std::string health;
    std::string probe;
    std::string target;
    ReadinessResult expected;
  };
  // The exited and dead rows report "healthy" on purpose: the state must win over the health. An
  // empty health and "<no value>" both mean that no health check exists. In the last row neither
  // "created" nor "starting" ends the wait, so its three health lines answer three polls.
  const Case cases[] = {
      {"exited", "healthy", "healthcheck", "", NotReady("container exited before ready: exited")},
      {"dead", "healthy", "healthcheck", "", NotReady("container exited before ready: dead")},
      {"running", "unhealthy", "healthcheck", "", NotReady("container is unhealthy")},
      {"running", "<no value>", "healthcheck", "", NotReady("image defines no HEALTHCHECK")},
      {"running", "", "healthcheck", "", NotReady("image defines no HEALTHCHECK")},
      {"running", "", "ping", "", NotReady("unknown probe mode: ping")},
      {"running", "", "tcp", "x:y", NotReady("tcp target port must be 1\u201365535, got 'y'")},
      {"running", "", "command", "true", {true, std::nullopt}},
      {"created", "starting\nstarting\nhealthy", "healthcheck", "", {true, std::nullopt}},
  };
  for (const Case& c : cases) {
    runtime_.Write("state", c.state + "\n");
    runtime_.Write("health", c.health + "\n");
    EXPECT_EQ(Wait(c.probe, c.target), c.expected) << c.state << " " << c.probe;
  }
  // The exited container's probe never ran; the last wait polled three times, each state first.
  const std::vector<std::string> calls = runtime_.Calls();
  // The first two calls belong to the first two rows. Had the exited row gone on to its probe, the
  // second call would be a health inspect.
  EXPECT_EQ(calls.front(), "inspect -f {{.State.Status}} " + kId);
  EXPECT_EQ(calls[1], "inspect -f {{.State.Status}} " + kId);
  // The last six calls are three polls of two inspects each, so exactly three of them ask for the
  // health.
  EXPECT_EQ(std::count(calls.end() - 6, calls.end(), "inspect -f {{.State.Health.Status}} " + kId), 3);
}

TEST_F(ContainerReadinessWithStandInRuntime, InspectThatCannotRunIsFinal) {
  // This local object uses the real process runner, so the missing executable really fails to
  // start. The failure takes the place of the state in the message and ends the wait, instead of
  // being retried until the 30 s run out.
  ContainerReadiness readiness(std::make_shared<SystemProcessRunner>(), std::make_shared<SystemHttpClient>());
  EXPECT_EQ(readiness.WaitAsync({"/nonexistent/runtime", kId, "healthcheck", "", 30, 1}, {}),
            NotReady("container exited before ready: (inspect failed)"));
}

TEST_F(ContainerReadinessWithStandInRuntime, TcpProbeAgainstRealSockets) {
  Listener open;
  EXPECT_EQ(Wait("tcp", std::to_string(open.Port())), (ReadinessResult{true, std::nullopt}));
  // The listener is bound to the IPv4 loopback only, so the name has to lead the probe to that
  // address.
  EXPECT_EQ(Wait("tcp", "localhost:" + std::to_string(open.Port())), (ReadinessResult{true, std::nullopt}));
  Listener closed;
  const int port = closed.Port();
  // Taking a port and giving it up again yields one where connections are refused. A refusal is
  // not final: the probe is repeated until the 2 s are over.
  closed.Close();
  EXPECT_EQ(Wait("tcp", std::to_string(port), 2), NotReady("readiness timed out after 2s (tcp probe)"));
}

TEST_F(ContainerReadinessWithStandInRuntime, HttpProbeAgainstRealServer) {
  // The handler reads the status while the test body changes it between waits, hence the atomic.
  std::atomic<int> status{503};
  testing::TestHttpServer server([&](const testing::ReceivedRequest&) {
    testing::ServerReply reply;
    reply.Status = status.load();
    return reply;
  });
  EXPECT_EQ(Wait("http", server.Url("/health"), 1), NotReady("readiness timed out after 1s (http probe)"));
  // A redirect counts as not ready, just as the 503 before it does.
  status = 301;
  EXPECT_EQ(Wait("http", server.Url("/health"), 1), NotReady("readiness timed out after 1s (http probe)"));
  // A success status other than 200 is enough to be ready.
  status = 204;
  EXPECT_EQ(Wait("http", server.Url("/health")), (ReadinessResult{true, std::nullopt}));
  EXPECT_EQ(server.Requests().back().Method, "GET");
  EXPECT_EQ(server.Requests().back().Target, "/health");

  Listener refusing;
  const int port = refusing.Port();
  refusing.Close();
  EXPECT_EQ(Wait("http", "http://127.0.0.1:" + std::to_string(port) + "/", 1),
            NotReady("readiness timed out after 1s (http probe)"));
}

TEST_F(ContainerReadinessWithStandInRuntime, CancellationDuringPauseRaises) {
  // A command that keeps failing holds the wait in its poll loop, where the cancellation is to
  // arrive.
  runtime_.Write("exec-exit", "1");
  std::stop_source stop;
  // Declared after stop, which it captures by reference, so it is joined before stop is destroyed.
  // The 200 ms are well below the one-second interval between polls.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  EXPECT_THROW(Wait("command", "false", 60, stop.get_token()), OperationCanceledError);
  std::stop_source stopped;
  stopped.request_stop();
  // With a token that is already stopped, the single probe must raise too, not report a failed
  // connection.
  EXPECT_THROW(ContainerReadiness::TcpProbeAsync("127.0.0.1", 1, 1000, stopped.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace quorb
