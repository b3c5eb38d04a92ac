// Forward declarations of the execution layer's types.
#pragma once

#include "core/dataflow/Fwd.h"

#include <cstdint>

namespace quorb {

// Declares the layer's types by name, so a header that only points or refers to them needs no full
// definition.
class EdgeQueue;
class ReadinessTracker;
class QuiescenceLedger;
class OutcomeMap;
class GatherTable;
class LoopInstanceTable;
class OutputBudget;
class NodeOutputSink;
class IDebugController;
struct ExecutionOptions;
struct FlowInvocation;
struct NodeReadiness;
struct ArmedTimer;
struct ActivationId;
struct EdgeId;
struct TimerId;
// The underlying type must match the one in the enum's definition, or the two declarations
// conflict.
enum class ActivationOutcome : std::int32_t;
enum class InputState : std::int32_t;
enum class BranchOutcome : std::int32_t;
enum class StepMode : std::int32_t;

}  // namespace quorb
