// The live instances of one loop node during a run.
#pragma once

#include "core/dataflow/Correlation.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace quorb {

// Every entry into a loop through its `in` port opens an instance with its own id ("<looper>#<n>"), which the
// loop frames of that instance carry. Ids never repeat within a run, not even after Clear. Scheduler loop only;
// no lock.
class LoopInstanceTable {
public:
  explicit LoopInstanceTable(std::string looperId) : looperId_(std::move(looperId)) {}

  // The loop node's id. Scheduler loop only.
  const std::string& LooperId() const noexcept { return looperId_; }

  // A new id "<looper>#<counter>", recorded with the seed correlation it was opened under. Scheduler loop only.
  std::string Mint(const Correlation& seed);

  // Drops the id's active entry and its iteration in flight; the id stays recorded until Clear. An unknown id
  // changes nothing. Scheduler loop only.
  void Retire(const std::string& instanceId);

  // Empties the instances, active instances and iterations in flight; the counter keeps counting. Scheduler loop only.
  void Clear();

  // Instance id → the seed correlation it was opened under. Scheduler loop only.
  const std::map<std::string, Correlation>& Instances() const noexcept { return instances_; }
  // Seed correlation → the open instance; filled by the scheduler when an instance opens the loop.
  // Scheduler loop only.
  std::unordered_map<Correlation, std::string>& ActiveInstances() noexcept { return active_; }
  const std::unordered_map<Correlation, std::string>& ActiveInstances() const noexcept { return active_; }
  // Instance id → the iteration most recently sent out of the loop's `loop` output. Scheduler loop only.
  std::map<std::string, std::int32_t>& IterationsInFlight() noexcept { return inFlight_; }
  const std::map<std::string, std::int32_t>& IterationsInFlight() const noexcept { return inFlight_; }

private:
  std::string looperId_;
  std::int64_t counter_ = 0;
  std::map<std::string, Correlation> instances_;
  std::unordered_map<Correlation, std::string> active_;
  std::map<std::string, std::int32_t> inFlight_;
};

}  // namespace quorb
