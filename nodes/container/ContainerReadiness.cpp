// Waiting until a started service container is ready: healthcheck, tcp, http and command probes.
#include "nodes/container/ContainerReadiness.h"

#include "core/common/Error.h"
#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "core/concurrency/Cancellation.h"
#include "nodes/container/ContainerSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <fcntl.h>

namespace quorb {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for a started container by polling until a final answer or a deadline on the steady clock.
// WaitAsync chooses the probe, and PollAsync repeats the round of state check, probe and pause.
// State, health and command checks run the container runtime through RunRuntime, http goes through
// the shared client, and tcp uses non-blocking sockets directly. CheckTimeout bounds both the
// checks and the pauses by the interval and the time left. Failures and time-outs come back as
// results, whereas a stop request leaves as an exception.
std::int64_t RemainingMilliseconds(Clock::time_point deadline) {
  // The cast drops fractions, so with 0.9 ms left the deadline already counts as reached.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return std::max<std::int64_t>(left, 0);
}

void Pause(std::int64_t milliseconds, const std::stop_token& cancellation) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is always false, so a spurious wake-up cannot shorten the pause; only the time
  // running out or a stop request ends it. The check that follows turns a stop into the exception.
  wake.wait_for(lock, cancellation, std::chrono::milliseconds(milliseconds), [] { return false; });
  ThrowIfStopRequested(cancellation);
}

ReadinessResult NotReady(std::string error) { return {false, std::move(error)}; }

// A socket closed when it goes out of scope.
class Socket {
public:
  // A negative descriptor is accepted, because TryConnect wraps the result of ::socket before
  // testing it; the destructor then skips the close.
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, by when the number might belong to
  // another file.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

// Connects one address before `deadline`: true when connected; false on a socket error or time-out.
bool TryConnect(const addrinfo& address, Clock::time_point deadline, const std::stop_token& cancellation) {
  // Non-blocking, so that connect returns at once and the loop below can watch both the deadline
  // and the token. Close-on-exec keeps the socket out of programs started meanwhile.
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
  if (socket.Get() < 0) {
    return false;
  }
  if (::connect(socket.Get(), address.ai_addr, address.ai_addrlen) == 0) {
    return true;
  }
  // EINPROGRESS means the attempt is still under way; any other error is final for this address.
  if (errno != EINPROGRESS) {
    return false;
  }
  while (true) {
    ThrowIfStopRequested(cancellation);
    const std::int64_t left = RemainingMilliseconds(deadline);
    if (left == 0) {
      return false;
    }
    // Short slices so that a stop of the caller's token is seen promptly.
    pollfd entry{socket.Get(), POLLOUT, 0};
    // With 120 ms left this waits 50 ms, with 20 ms left only 20. An elapsed slice (0) or an
    // interrupted call (EINTR) matches neither test below and goes round again.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left, 50)));
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (ready > 0) {
      // A ready socket only says that the attempt has ended. SO_ERROR tells how: 0 for connected,
      // otherwise the error, such as a refused connection.
      int error = 0;
      socklen_t length = sizeof(error);
      if (::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return false;
      }
      return error == 0;
    }
  }
}

}  // namespace

std::string ToString(const ContainerReadinessRequest& request) {
  return "ContainerReadinessRequest { Runtime = " + request.Runtime + ", Cid = " + request.Cid +
         ", Probe = " + request.Probe + ", Target = " + request.Target +
         ", TimeoutSeconds = " + std::to_string(request.TimeoutSeconds) +
         ", IntervalSeconds = " + std::to_string(request.IntervalSeconds) + " }";
}

ContainerReadiness::ContainerReadiness(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<IHttpClient> http)
    : runner_(std::move(runner)), http_(std::move(http)) {}

std::int32_t ContainerReadiness::CheckTimeout(const ContainerReadinessRequest& request,
                                              std::int64_t remainingMilliseconds) {
  // Widened to 64 bits before multiplying, since 3000000 s × 1000 would overflow 32. With an
  // interval of 2 s, 5000 ms left gives 2000 and 750 ms left gives 750.
  const std::int64_t interval = std::max<std::int64_t>(request.IntervalSeconds, 0) * 1000;
  const std::int64_t limit = std::clamp<std::int64_t>(std::min(interval, remainingMilliseconds), 0,
                                                      std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(limit);
}

ReadinessResult ContainerReadiness::WaitAsync(const ContainerReadinessRequest& request,
                                              std::stop_token cancellation) {
  if (request.Probe == "none") {
    return {true, std::nullopt};
  }
  if (request.Probe == "tcp") {
    // Parsed once, ahead of the loop, so a malformed target fails immediately instead of after an
    // inspect.
    const TcpTarget target = TryParseTcpTarget(request.Target);
    if (!target.Success) {
      return NotReady(target.Error);
    }
    // Capturing by reference works because PollAsync calls the probe only while it runs, when
    // target and request are still alive.
    return PollAsync(request, cancellation, [&](std::int64_t remaining) {
      return TcpProbeAsync(target.Host, target.Port, CheckTimeout(request, remaining), cancellation);
    });
  }
  return PollAsync(request, cancellation, [&](std::int64_t remaining) {
    return DispatchProbeAsync(request, cancellation, remaining);
  });
}

ReadinessResult ContainerReadiness::PollAsync(const ContainerReadinessRequest& request,
                                              std::stop_token cancellation, const ProbeFunction& probe) {
  // A zero or negative TimeoutSeconds puts the deadline at now, so the wait times out before the
  // first probe. The message still shows the number as given.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(std::max<std::int64_t>(request.TimeoutSeconds, 0));
  const std::string timedOut = "readiness timed out after " + std::to_string(request.TimeoutSeconds) + "s (" +
                               request.Probe + " probe)";
  while (true) {
    ThrowIfStopRequested(cancellation);
    std::int64_t remaining = RemainingMilliseconds(deadline);
    if (remaining == 0) {
      return NotReady(timedOut);
    }
    // The state comes first, so a container that has already ended is reported with its status
    // instead of being probed until the deadline.
    if (auto final = InspectStateAsync(request, cancellation, remaining)) {
      return *final;
    }
    const ProbeOutcome outcome = probe(remaining);
    // A pass counts even if the deadline went by during the probe, as the time is looked at again
    // only after the outcome.
    if (outcome.Outcome == ProbeOutcome::Kind::Ready) {
      return {true, std::nullopt};
    }
    if (outcome.Outcome == ProbeOutcome::Kind::Fatal) {
      return NotReady(outcome.Error);
    }
    remaining = RemainingMilliseconds(deadline);
    if (remaining == 0) {
      return NotReady(timedOut);
    }
    // With an interval of 5 s and 2 s left, the pause lasts 2 s and the test after it ends the
    // wait without another round.
    Pause(CheckTimeout(request, remaining), cancellation);
    if (Clock::now() >= deadline) {
      return NotReady(timedOut);
    }
  }
}

ProcessResult ContainerReadiness::RunRuntime(const ContainerReadinessRequest& request,
                                             std::vector<std::string> arguments, std::int64_t remainingMilliseconds,
                                             std::stop_token cancellation) {
  ProcessRequest process;
  process.FileName = request.Runtime;
  process.Arguments = std::move(arguments);
  process.TimeoutMilliseconds = CheckTimeout(request, remainingMilliseconds);
  // A zero limit would mean "none"; a check never waits longer than the time left.
  process.TimeoutMilliseconds = std::max(process.TimeoutMilliseconds, 1);
  process.MaxCaptureBytes = ContainerSupport::kMaxCaptureBytes;
  process.StripCredentialEnvironment = true;
  return runner_->RunAsync(process, std::move(cancellation));
}

std::optional<ReadinessResult> ContainerReadiness::InspectStateAsync(const ContainerReadinessRequest& request,
                                                                     std::stop_token cancellation,
                                                                     std::int64_t remainingMilliseconds) {
  ProcessResult result;
  try {
    result = RunRuntime(request, {"inspect", "-f", "{{.State.Status}}", request.Cid}, remainingMilliseconds,
                        std::move(cancellation));
  } catch (const ProcessStartException&) {
    // Final here, while the probes answer a failed start with "not yet": if the runtime still
    // cannot start, the next round's inspect ends the wait.
    return NotReady("container exited before ready: (inspect failed)");
  }
  if (result.TimedOut) {
    // A slow runtime says nothing about the container; the deadline bounds the wait.
    return std::nullopt;
  }
  if (result.ExitCode != 0) {
    return NotReady("container exited before ready: (inspect failed)");
  }
  // The command's output ends in a line feed, which would make the comparisons below fail.
  const std::string status(Trim(result.StdOut));
  if (status == "exited" || status == "dead") {
    return NotReady("container exited before ready: " + status);
  }
  // Any other status, such as "running" or "restarting", leaves the decision to the probe.
  return std::nullopt;
}

ProbeOutcome ContainerReadiness::DispatchProbeAsync(const ContainerReadinessRequest& request,
                                                    std::stop_token cancellation,
                                                    std::int64_t remainingMilliseconds) {
  if (request.Probe == "healthcheck") return HealthcheckProbeAsync(request, cancellation, remainingMilliseconds);
  if (request.Probe == "http") return HttpProbeAsync(request, cancellation, remainingMilliseconds);
  if (request.Probe == "command") return CommandProbeAsync(request, cancellation, remainingMilliseconds);
  // "none" and "tcp" end up here too when passed in directly, as WaitAsync handles both before
  // dispatching.
  return ProbeOutcome::Fatal("unknown probe mode: " + request.Probe);
}

ProbeOutcome ContainerReadiness::HealthcheckProbeAsync(const ContainerReadinessRequest& request,
                                                       std::stop_token cancellation,
                                                       std::int64_t remainingMilliseconds) {
  ProcessResult result;
  try {
    result = RunRuntime(request, {"inspect", "-f", "{{.State.Health.Status}}", request.Cid}, remainingMilliseconds,
                        std::move(cancellation));
  } catch (const ProcessStartException&) {
    return ProbeOutcome::NotYet();
  }
  // A non-zero exit is retried only when it printed nothing; with output, the text is judged like
  // any other status.
  if (result.TimedOut || (result.ExitCode != 0 && IsBlank(result.StdOut))) {
    return ProbeOutcome::NotYet();
  }
  const std::string status(Trim(result.StdOut));
  if (status == "healthy") return ProbeOutcome::Ready();
  if (status == "unhealthy") return ProbeOutcome::Fatal("container is unhealthy");
  // "<no value>" is how the runtime's Go template prints a missing field. Waiting cannot add a
  // healthcheck to the image, so this is fatal.
  if (status.empty() || status == "<no value>") return ProbeOutcome::Fatal("image defines no HEALTHCHECK");
  // Reached while the status is "starting", before the healthcheck has settled.
  return ProbeOutcome::NotYet();
}

ProbeOutcome ContainerReadiness::HttpProbeAsync(const ContainerReadinessRequest& request,
                                                std::stop_token cancellation, std::int64_t remainingMilliseconds) {
  HttpRequest http;
  http.Method = "GET";
  http.Url = request.Target;
  http.TimeoutMilliseconds = std::max(CheckTimeout(request, remainingMilliseconds), 1);
  http.MaxResponseBytes = 1048576;
  try {
    const HttpResponse response = http_->SendAsync(http, std::move(cancellation));
    // Only the status decides and the body is never looked at. A 404 or 503 means "not yet", since
    // a service may answer that way while it starts.
    if (!response.TimedOut && response.StatusCode >= 200 && response.StatusCode <= 299) {
      return ProbeOutcome::Ready();
    }
    return ProbeOutcome::NotYet();
  } catch (const HttpTransportException&) {
    return ProbeOutcome::NotYet();
  } catch (const InvalidArgumentError& e) {
    // A target that is no http(s) URL never becomes reachable.
    return ProbeOutcome::Fatal(e.what());
  }
}

ProbeOutcome ContainerReadiness::CommandProbeAsync(const ContainerReadinessRequest& request,
                                                   std::stop_token cancellation,
                                                   std::int64_t remainingMilliseconds) {
  try {
    // Target travels as a single argument, so pipes, quotes and variables are interpreted by the
    // container's sh and not on the host. In an image without sh each exec fails, and the wait
    // runs to its time-out.
    const ProcessResult result = RunRuntime(request, {"exec", request.Cid, "sh", "-c", request.Target},
                                            remainingMilliseconds, std::move(cancellation));
    return (!result.TimedOut && result.ExitCode == 0) ? ProbeOutcome::Ready() : ProbeOutcome::NotYet();
  } catch (const ProcessStartException&) {
    return ProbeOutcome::NotYet();
  }
}

ProbeOutcome ContainerReadiness::TcpProbeAsync(const std::string& host, std::int32_t port,
                                               std::int64_t attemptMilliseconds, std::stop_token cancellation) {
  ThrowIfStopRequested(cancellation);
  // One deadline covers the whole address list, so a name with several addresses does not multiply
  // the attempt's time.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(
                                                        attemptMilliseconds, 0));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
    // An unresolved name is tried again next round, as it may become known later.
    return ProbeOutcome::NotYet();
  }
  // Frees the list on every way out, including the exception TryConnect throws on a stop request.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(addresses, &::freeaddrinfo);
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    if (TryConnect(*address, deadline, cancellation)) {
      return ProbeOutcome::Ready();
    }
  }
  return ProbeOutcome::NotYet();
}

TcpTarget ContainerReadiness::TryParseTcpTarget(std::string_view target) {
  if (IsBlank(target)) {
    return {false, {}, 0, "tcp target must be [host:]port"};
  }
  std::string host = "127.0.0.1";
  std::string_view portText = target;
  // Splits at the last colon: "db:5432" gives host "db" and port 5432, "::1:5432" gives host
  // "::1", and ":8080" or plain "8080" keeps 127.0.0.1.
  const std::size_t i = target.rfind(':');
  if (i != std::string_view::npos) {
    if (i > 0) host = std::string(target.substr(0, i));
    portText = target.substr(i + 1);
  }
  const std::optional<std::int32_t> port = TryParseInt32(portText);
  // Numbers that parse but are no usable port, such as 0 or 70000, are turned down here, before
  // any socket call.
  if (!port || *port < 1 || *port > 65535) {
    return {false, {}, 0, "tcp target port must be 1\u201365535, got '" + std::string(portText) + "'"};
  }
  return {true, std::move(host), *port, {}};
}

}  // namespace quorb
