// EagerScheduler control nodes run inline (loops, timers, non-blocking merges, gathers): the hooks admission and
// commit call, and the clearing of their state at a hard stop.
//
// The inline evaluation of loopers, timer nodes, non-blocking merges and gathers is not written yet: their drains
// report no progress, so messages queued for such nodes stay queued. What the hard stop and the commit path
// need of them (clearing, empty scatters) is in place.
#include "core/execution/EagerScheduler.h"

#include "core/validation/LoopValidation.h"

namespace quorb {

bool EagerScheduler::DrainReadyLoopers() { return false; }

bool EagerScheduler::DrainReadyTimers() { return false; }

bool EagerScheduler::DrainReadyMerges() { return false; }

void EagerScheduler::DrainParkedLooperUnits() {}

void EagerScheduler::OnTimerFired(const TimerFired& record) { (void)record; }

void EagerScheduler::OpenEmptyScatter(std::int32_t index, const std::string& port, const Correlation& correlation) {
  const auto& scatterGathers = loopValidation_->ScatterGathers();
  const auto gathers = scatterGathers.find(PortKey{IdOf(index), port});
  if (gathers == scatterGathers.end()) return;
  const std::string partsId = IdOf(index) + "#" + std::to_string(partsIdCounter_++);
  for (const std::string& gatherId : gathers->second) {
    const auto node = nodeIndex_.find(gatherId);
    if (node == nodeIndex_.end()) continue;
    const auto table = gatherTables_.find(node->second);
    if (table == gatherTables_.end()) continue;
    EnsureActive(node->second, correlation);
    auto [entry, created] = table->second.GetOrCreate(correlation, partsId);
    if (created) ledger_.OpenGather();
    entry.Count = 0;
  }
}

void EagerScheduler::ClearLoopState() {
  for (auto& [looper, table] : loopTables_) table.Clear();
  for (auto& [gather, table] : gatherTables_) table = GatherTable();
  parkedLooperUnits_.clear();
  CancelAndClearTimers();
}

void EagerScheduler::CancelAndClearTimers() {
  for (auto& [id, timer] : armedTimers_) {
    if (timer.Wakeup) {
      timer.Wakeup->RequestStop();
      timer.Wakeup->Dispose();
    }
    if (const auto activity = timerActivities_.find(id); activity != timerActivities_.end()) {
      const OpenActivity open = std::move(activity->second);
      timerActivities_.erase(activity);
      EmitEnd(open, ActivationOutcome::Canceled, std::nullopt);
    }
  }
  armedTimers_.clear();
  armedSet_.clear();
}

}  // namespace quorb
