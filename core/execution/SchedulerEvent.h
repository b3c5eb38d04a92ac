// The records that reach a scheduler's inbox from node bodies, timers, the debugger and the loop itself.
#pragma once

#include "core/abstractions/NodeResult.h"
#include "core/execution/RunIds.h"
#include "core/execution/StepMode.h"

#include <string>
#include <variant>

namespace quorb {

// A node body returned a successful result. Wrapped: the body's runner already stamped the outputs with the
// merge of what the activation consumed (see EagerScheduler::WrapOnRunner).
struct ActivationCompleted {
  ActivationId Id;
  NodeResult Result;
  bool Wrapped = false;
  friend bool operator==(const ActivationCompleted&, const ActivationCompleted&) = default;
};

// A body returned a failed result or raised (PreDispatch false), or preparing the activation failed before the
// body started (PreDispatch true).
struct ActivationFaulted {
  ActivationId Id;
  std::string Error;
  bool PreDispatch = false;
  friend bool operator==(const ActivationFaulted&, const ActivationFaulted&) = default;
};

// A body ended by the run's cancellation.
struct ActivationCanceled {
  ActivationId Id;
  friend bool operator==(const ActivationCanceled&, const ActivationCanceled&) = default;
};

// The loop took a message out of an edge queue; messages held back for it may be retried.
struct CommitProgressed {
  EdgeId Edge;
  friend bool operator==(const CommitProgressed&, const CommitProgressed&) = default;
};

// The debugger asked the scheduler to go on.
struct DebugResume {
  StepMode Mode = StepMode::Continue;
  friend bool operator==(const DebugResume&, const DebugResume&) = default;
};

// A Delay-node timer's clock wait ran to its end.
struct TimerFired {
  TimerId Id;
  friend bool operator==(const TimerFired&, const TimerFired&) = default;
};

// A Delay-node timer's clock wait failed (the clock could not wait that long): the node fails rather than
// leaving the run waiting for a firing that never comes.
struct TimerFaulted {
  TimerId Id;
  std::string Error;
  friend bool operator==(const TimerFaulted&, const TimerFaulted&) = default;
};

// One inbox record; immutable once posted. Equal when of the same kind with equal members.
using SchedulerEvent = std::variant<ActivationCompleted, ActivationFaulted, ActivationCanceled, CommitProgressed,
                                    DebugResume, TimerFired, TimerFaulted>;

}  // namespace quorb
