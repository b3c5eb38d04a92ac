// RefreshScheduler: the periodic timer and the clock behind an editor's live refresh.
#pragma once

#include "core/common/DateTimeOffset.h"
#include "mvvm/Disposable.h"

#include <chrono>
#include <functional>

namespace quorb {
class WorkerPool;
}

namespace quorb::editor {

// Where the editor's refresh ticks come from and what time it is. Ticks may arrive on any thread: the editor
// only posts its refresh to the UI thread from a tick. Tests pass one they drive by hand.
class IRefreshScheduler {
public:
  virtual ~IRefreshScheduler() = default;

  // The current time, UTC. Thread-safe.
  virtual DateTimeOffset UtcNow() const = 0;

  // Calls `tick` every `interval` until the returned handle is disposed; disposing from outside a tick returns
  // once no tick runs any more. Thread-safe.
  [[nodiscard]] virtual Disposable StartPeriodic(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
};

// The default: ticks on a worker-pool thread (a PoolTimer), time from the system clock.
class PoolRefreshScheduler final : public IRefreshScheduler {
public:
  // `pool` outlives the scheduler and every timer it starts.
  explicit PoolRefreshScheduler(WorkerPool& pool) : pool_(pool) {}

  DateTimeOffset UtcNow() const override { return DateTimeOffset::UtcNow(); }
  [[nodiscard]] Disposable StartPeriodic(std::chrono::milliseconds interval, std::function<void()> tick) override;

private:
  WorkerPool& pool_;
};

}  // namespace quorb::editor
