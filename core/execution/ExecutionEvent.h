// The run events the editor's run-activity store, the debugger and the run log consume.
#pragma once

#include "core/abstractions/INodeOutput.h"
#include "core/abstractions/NodeResult.h"
#include "core/dataflow/ExecutionResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorb {

// How an activation ended.
enum class ActivationOutcome : std::int32_t {
  Completed = 0,
  Failed = 1,     // no retry left
  Retrying = 2,   // a retry follows
  Canceled = 3,
  Abandoned = 4,  // still open when the run ended
};

// An activation was launched, the flow input seeded, a timer armed or a failed activation relaunched.
struct NodeStarted {
  std::string NodeId;
  friend bool operator==(const NodeStarted&, const NodeStarted&) = default;
};

// An activation's outputs were committed (also the seeded flow input, a fired timer, an emitted gather and a
// failure routed to the error output).
struct NodeCompleted {
  std::string NodeId;
  NodeResult Result;
  std::int64_t ElapsedMs = 0;
  friend bool operator==(const NodeCompleted&, const NodeCompleted&) = default;
};

// A node failed for good, or a loop node failed.
struct NodeFailed {
  std::string NodeId;
  std::string Error;
  std::int64_t ElapsedMs = 0;
  friend bool operator==(const NodeFailed&, const NodeFailed&) = default;
};

// The run ended normally; exactly once per such run.
struct GraphCompleted {
  ExecutionResult Result;
  friend bool operator==(const GraphCompleted&, const GraphCompleted&) = default;
};

// A live status line for a node (only with EmitNodeStatus).
struct NodeStatusReported {
  std::string NodeId;
  std::string Status;
  friend bool operator==(const NodeStatusReported&, const NodeStatusReported&) = default;
};

// A lifecycle scope begins its teardown; Reason is "close", "quiescence", "cancel", "owner-fault" or
// "invariant-violation".
struct ScopeTeardownStarted {
  std::string ScopeId;
  std::string Reason;
  friend bool operator==(const ScopeTeardownStarted&, const ScopeTeardownStarted&) = default;
};

struct ScopeTeardownCompleted {
  std::string ScopeId;
  friend bool operator==(const ScopeTeardownCompleted&, const ScopeTeardownCompleted&) = default;
};

struct ScopeTeardownFailed {
  std::string ScopeId;
  std::string Error;
  friend bool operator==(const ScopeTeardownFailed&, const ScopeTeardownFailed&) = default;
};

// Right after NodeStarted (only with EmitNodeActivity). Activation numbers a node's activations from 1;
// Attempt is 1 for a first attempt, 1 + the retries used for a retry.
struct ActivationStarted {
  std::string NodeId;
  std::int32_t Activation = 0;
  std::int32_t Attempt = 0;
  friend bool operator==(const ActivationStarted&, const ActivationStarted&) = default;
};

// One line of live output of a running activation (only with EmitNodeActivity).
struct NodeOutputReceived {
  std::string NodeId;
  std::int32_t Activation = 0;
  OutputStream Stream = OutputStream::StdOut;
  std::string Text;
  friend bool operator==(const NodeOutputReceived&, const NodeOutputReceived&) = default;
};

// The activation ended, before its NodeCompleted or NodeFailed (only with EmitNodeActivity).
struct ActivationEnded {
  std::string NodeId;
  std::int32_t Activation = 0;
  ActivationOutcome Outcome = ActivationOutcome::Completed;
  std::int64_t ElapsedMs = 0;
  std::optional<std::string> Error;
  friend bool operator==(const ActivationEnded&, const ActivationEnded&) = default;
};

// One run event. Equal when of the same kind with equal members.
using ExecutionEvent =
    std::variant<NodeStarted, NodeCompleted, NodeFailed, GraphCompleted, NodeStatusReported, ScopeTeardownStarted,
                 ScopeTeardownCompleted, ScopeTeardownFailed, ActivationStarted, NodeOutputReceived, ActivationEnded>;

}  // namespace quorb
