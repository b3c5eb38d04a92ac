// PoolRefreshScheduler: periodic ticks on the worker pool.
#include "editor/RefreshScheduler.h"

#include "mvvm/PoolTimer.h"

#include <memory>
#include <utility>

namespace quorb::editor {

Disposable PoolRefreshScheduler::StartPeriodic(std::chrono::milliseconds interval, std::function<void()> tick) {
  auto timer = std::make_shared<PoolTimer>(pool_, interval, std::move(tick));
  return Disposable([timer] { timer->Dispose(); });
}

}  // namespace quorb::editor
