// The loop instance table.
#include "core/execution/LoopInstanceTable.h"

namespace quorb {

std::string LoopInstanceTable::Mint(const Correlation& seed) {
  std::string id = looperId_ + "#" + std::to_string(counter_);
  ++counter_;
  instances_.insert_or_assign(id, seed);
  return id;
}

void LoopInstanceTable::Retire(const std::string& instanceId) {
  auto it = instances_.find(instanceId);
  if (it != instances_.end()) {
    // Only the entry that still names this instance: a newer instance under the same seed stays active.
    auto active = active_.find(it->second);
    if (active != active_.end() && active->second == instanceId) active_.erase(active);
  }
  inFlight_.erase(instanceId);
}

void LoopInstanceTable::Clear() {
  instances_.clear();
  active_.clear();
  inFlight_.clear();
}

}  // namespace quorb
