// Waiting until a started service container is ready: healthcheck, tcp, http and command probes.
#pragma once

#include "core/abstractions/HashCombine.h"
#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/IProcessRunner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quorb {

// What to wait for, and how long.
struct ContainerReadinessRequest {
  std::string Runtime;
  std::string Cid;
  // "none", "healthcheck", "tcp", "http" or "command".
  std::string Probe;
  // tcp: "[host:]port"; http: an absolute URL; command: a command line for the container's sh.
  std::string Target;
  std::int32_t TimeoutSeconds = 0;
  // The pause between polls, and the longest one check may take.
  std::int32_t IntervalSeconds = 0;

  bool operator==(const ContainerReadinessRequest&) const = default;
};

// "ContainerReadinessRequest { Runtime = …, Cid = …, Probe = …, Target = …, TimeoutSeconds = …,
// IntervalSeconds = … }". Thread-safe.
std::string ToString(const ContainerReadinessRequest& request);

// The end of a wait: Ready, or not with Error.
struct ReadinessResult {
  bool Ready = false;
  std::optional<std::string> Error;

  bool operator==(const ReadinessResult&) const = default;
};

// The outcome of one probe.
struct ProbeOutcome {
  enum class Kind { Ready, NotYet, Fatal };
  Kind Outcome = Kind::NotYet;
  std::string Error;  // Fatal only

  static ProbeOutcome Ready() { return {Kind::Ready, {}}; }
  static ProbeOutcome NotYet() { return {Kind::NotYet, {}}; }
  static ProbeOutcome Fatal(std::string error) { return {Kind::Fatal, std::move(error)}; }
  bool operator==(const ProbeOutcome&) const = default;
};

// A parsed tcp target.
struct TcpTarget {
  bool Success = false;
  std::string Host;
  std::int32_t Port = 0;
  std::string Error;
};

// One wait per call; holds only the shared runner and HTTP service.
class ContainerReadiness {
public:
  using ProbeFunction = std::function<ProbeOutcome(std::int64_t remainingMilliseconds)>;

  ContainerReadiness(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<IHttpClient> http);

  // Polls until the probe passes, the container ends, a probe fails for good or TimeoutSeconds pass (on a
  // monotonic clock). "none" is ready at once. Throws OperationCanceledError when `cancellation` is stopped.
  // Blocking. Thread-safe.
  ReadinessResult WaitAsync(const ContainerReadinessRequest& request, std::stop_token cancellation);

  // The poll loop: each round inspects the state, then calls `probe` with the time left, then pauses for
  // the interval (at most the time left). Thread-safe.
  ReadinessResult PollAsync(const ContainerReadinessRequest& request, std::stop_token cancellation,
                            const ProbeFunction& probe);

  // Nothing while the container lives (or when the inspect itself timed out); a final not-ready result when
  // it has exited or the inspect failed. Thread-safe.
  std::optional<ReadinessResult> InspectStateAsync(const ContainerReadinessRequest& request,
                                                   std::stop_token cancellation, std::int64_t remainingMilliseconds);

  // The probe named by request.Probe (healthcheck, http, command); any other is fatal. Thread-safe.
  ProbeOutcome DispatchProbeAsync(const ContainerReadinessRequest& request, std::stop_token cancellation,
                                  std::int64_t remainingMilliseconds);

  ProbeOutcome HealthcheckProbeAsync(const ContainerReadinessRequest& request, std::stop_token cancellation,
                                     std::int64_t remainingMilliseconds);
  ProbeOutcome HttpProbeAsync(const ContainerReadinessRequest& request, std::stop_token cancellation,
                              std::int64_t remainingMilliseconds);
  ProbeOutcome CommandProbeAsync(const ContainerReadinessRequest& request, std::stop_token cancellation,
                                 std::int64_t remainingMilliseconds);

  // Connects to host:port within `attemptMilliseconds`: ready when connected, not yet on a socket error or
  // the attempt's own time-out. Throws OperationCanceledError when `cancellation` is stopped. Thread-safe.
  static ProbeOutcome TcpProbeAsync(const std::string& host, std::int32_t port, std::int64_t attemptMilliseconds,
                                    std::stop_token cancellation);

  // "[host:]port", the host 127.0.0.1 when absent. Thread-safe.
  static TcpTarget TryParseTcpTarget(std::string_view target);

  // The smaller of IntervalSeconds × 1000 and `remainingMilliseconds`, within 0 … INT32_MAX. Thread-safe.
  static std::int32_t CheckTimeout(const ContainerReadinessRequest& request, std::int64_t remainingMilliseconds);

private:
  ProcessResult RunRuntime(const ContainerReadinessRequest& request, std::vector<std::string> arguments,
                           std::int64_t remainingMilliseconds, std::stop_token cancellation);

  std::shared_ptr<IProcessRunner> runner_;
  std::shared_ptr<IHttpClient> http_;
};

}  // namespace quorb

template <>
struct std::hash<quorb::ContainerReadinessRequest> {
  std::size_t operator()(const quorb::ContainerReadinessRequest& r) const noexcept {
    std::size_t seed = std::hash<std::string>{}(r.Runtime);
    quorb::HashCombine(seed, r.Cid);
    quorb::HashCombine(seed, r.Probe);
    quorb::HashCombine(seed, r.Target);
    quorb::HashCombine(seed, r.TimeoutSeconds);
    quorb::HashCombine(seed, r.IntervalSeconds);
    return seed;
  }
};
