// The scope resource of a started service container: stops and removes it once.
#pragma once

#include "core/abstractions/IProcessHandle.h"
#include "core/abstractions/IProcessRunner.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quorb {

class ContainerHandle final : public IProcessHandle {
public:
  // `killStrategy` is "graceful" or "force"; `graceSeconds` is what a graceful stop may take. Thread-safe.
  ContainerHandle(std::string runtime, std::string containerId, std::string containerName,
                  std::shared_ptr<IProcessRunner> runner, std::string killStrategy, std::int32_t graceSeconds);

  // Ignores the grace and strategy given and applies its own: with "graceful" and a grace above 0, first
  // "stop -t <grace> <id>" (whose outcome is ignored), then always the forced removal. Only the first of
  // KillTreeAsync and Dispose does anything. Never throws. Blocking; never on the UI thread. Thread-safe.
  void KillTreeAsync(std::chrono::milliseconds grace, KillStrategy strategy, std::stop_token cancellation) override;

  // The forced removal, waited for, unless KillTreeAsync or Dispose already ran. Never throws. Thread-safe.
  void Dispose() override;

  // The time limit of the graceful stop: grace × 1000 + 30000 ms, computed in 64 bits and clamped to the
  // 32-bit range (a negative grace counts as 0). Thread-safe.
  static std::int32_t StopTimeoutMilliseconds(std::int32_t graceSeconds) noexcept;

  // Thread-safe.
  const std::string& ContainerId() const noexcept { return containerId_; }

private:
  // True for the one caller that gets to tear the container down.
  bool TryMarkDone();
  void Reap();

  const std::string runtime_;
  const std::string containerId_;
  const std::string containerName_;
  const std::shared_ptr<IProcessRunner> runner_;
  const std::string killStrategy_;
  const std::int32_t graceSeconds_;
  std::mutex mutex_;  // guards done_ only; never held across a process run
  bool done_ = false;
};

}  // namespace quorb
