// The scope resource of a started service container: stops and removes it once.
#include "nodes/container/ContainerHandle.h"

#include "nodes/container/ContainerSupport.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorb {

// Tears a service container down once, for whichever of KillTreeAsync and Dispose comes first.
// Both claim the teardown through TryMarkDone and finish with Reap; KillTreeAsync may run the
// runtime's stop command in between. A caller that loses the claim returns at once, without
// waiting for the other's teardown to end.
ContainerHandle::ContainerHandle(std::string runtime, std::string containerId, std::string containerName,
                                 std::shared_ptr<IProcessRunner> runner, std::string killStrategy,
                                 std::int32_t graceSeconds)
    : runtime_(std::move(runtime)),
      containerId_(std::move(containerId)),
      containerName_(std::move(containerName)),
      runner_(std::move(runner)),
      killStrategy_(std::move(killStrategy)),
      graceSeconds_(graceSeconds) {}

std::int32_t ContainerHandle::StopTimeoutMilliseconds(std::int32_t graceSeconds) noexcept {
  const std::int64_t grace = std::max<std::int64_t>(graceSeconds, 0);
  // A grace of 10 s gives 40000 ms. A grace of 3000000 s gives 3000030000 ms, which no longer fits
  // 32 bits and is clamped below.
  const std::int64_t limit = grace * 1000 + 30000;
  return static_cast<std::int32_t>(std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));
}

bool ContainerHandle::TryMarkDone() {
  std::lock_guard lock(mutex_);
  if (done_) {
    return false;
  }
  done_ = true;
  return true;
}

void ContainerHandle::Reap() {
  // The fresh token can never be stopped, so cancelling the caller does not cancel the removal.
  ContainerSupport::ReapAsync(runtime_, containerId_, containerName_, *runner_, std::stop_token{});
}

void ContainerHandle::KillTreeAsync(std::chrono::milliseconds, KillStrategy, std::stop_token cancellation) {
  // Claimed before the stop runs, so a Dispose arriving during a slow stop does not start a second
  // removal.
  if (!TryMarkDone()) {
    return;
  }
  if (killStrategy_ == "graceful" && graceSeconds_ > 0) {
    ProcessRequest request;
    request.FileName = runtime_;
    request.Arguments = {"stop", "-t", std::to_string(graceSeconds_), containerId_};
    request.StandardInput = "";
    request.TimeoutMilliseconds = StopTimeoutMilliseconds(graceSeconds_);
    request.MaxCaptureBytes = ContainerSupport::kMaxCaptureBytes;
    request.StripCredentialEnvironment = true;
    try {
      runner_->RunAsync(request, std::move(cancellation));
    } catch (...) {
      // The forced removal below ends the container whatever the stop did.
    }
  }
  Reap();
}

void ContainerHandle::Dispose() {
  if (TryMarkDone()) {
    Reap();
  }
}

}  // namespace quorb
