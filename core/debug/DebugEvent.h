// The debugger's events: pauses, resumes, steps, aborts and the activity of single-node runs.
#pragma once

#include "core/execution/ExecutionEvent.h"
#include "core/execution/IDebugController.h"

#include <string>
#include <variant>

namespace quorb {

// The scheduler paused before the node; Inputs are the payloads waiting on its inputs.
struct BreakpointHit {
  std::string NodeId;
  DebugInputs Inputs;
  friend bool operator==(const BreakpointHit&, const BreakpointHit&) = default;
};

// Continue left a pause at the node.
struct Resumed {
  std::string NodeId;
  friend bool operator==(const Resumed&, const Resumed&) = default;
};

// StepOver left a pause at the node.
struct Stepped {
  std::string NodeId;
  friend bool operator==(const Stepped&, const Stepped&) = default;
};

// Abort was called.
struct Aborted {
  friend bool operator==(const Aborted&, const Aborted&) = default;
};

// An activity event of a single-node run: ActivationStarted, NodeOutputReceived or ActivationEnded.
struct DebugActivity {
  ExecutionEvent Event;
  friend bool operator==(const DebugActivity&, const DebugActivity&) = default;
};

// One debug event. Equal when of the same kind with equal members.
using DebugEvent = std::variant<BreakpointHit, Resumed, Stepped, Aborted, DebugActivity>;

}  // namespace quorb
