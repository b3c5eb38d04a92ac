// The options one run takes, with their defaults.
#pragma once

#include "core/concurrency/IClock.h"
#include "core/dataflow/VariableSource.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace quorb {

// The debugger's contract; defined by the debug layer, held here only by pointer.
class IDebugController;

// A record; members in this order. A default-built value equals ExecutionOptions::Default(); copy it and set
// members to make a variant. Services compare by identity. The limits (MaxDegreeOfParallelism > 0, StepCap > 0)
// are checked when the scheduler is built, not here.
struct ExecutionOptions {
  // Flow variables read by `{{var.NAME}}`.
  std::shared_ptr<const IVariableSource> Variables = DictionaryVariableSource::Empty();
  // The debugger consulted before each activation, or null.
  std::shared_ptr<IDebugController> Debug;
  // Most node bodies running at once.
  std::int32_t MaxDegreeOfParallelism = 8;
  // Capacity of every connection queue whose connection sets none.
  std::int32_t EdgeCapacity = 64;
  // Most activations one run may launch.
  std::int32_t StepCap = 100000;
  // The clock of timer nodes.
  std::shared_ptr<const IClock> Clock = DefaultClock();
  // Emit NodeStatusReported events.
  bool EmitNodeStatus = false;
  // Emit activity and live-output events, give running nodes a live-output sink and create the output budget.
  bool EmitNodeActivity = false;
  // How long a cancelled or failing run waits for running node bodies to settle.
  Duration SettleTimeout = std::chrono::seconds(30);

  // The shared default options. Thread-safe.
  static const ExecutionOptions& Default();

  friend bool operator==(const ExecutionOptions&, const ExecutionOptions&) = default;

private:
  static std::shared_ptr<const IClock> DefaultClock();
};

}  // namespace quorb
