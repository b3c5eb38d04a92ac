// Forward declarations of the execution layer's types.
#pragma once

#include <cstdint>

namespace quorb {

class Correlation;
class EdgeQueue;
class ReadinessTracker;
class PortValueStore;
class QuiescenceLedger;
class OutcomeMap;
class GatherTable;
class LoopInstanceTable;
class OutputBudget;
class NodeOutputSink;
class IVariableSource;
class DictionaryVariableSource;
class IDebugController;
class TemplateResolver;
struct ExecutionOptions;
struct ExecutionResult;
struct FlowInvocation;
struct NodeReadiness;
struct ResolutionContext;
struct TemplateRef;
struct ArmedTimer;
struct ActivationId;
struct EdgeId;
struct TimerId;
struct PortKey;
enum class ExecutionStatus : std::int32_t;
enum class ActivationOutcome : std::int32_t;
enum class InputState : std::int32_t;
enum class BranchOutcome : std::int32_t;
enum class TemplateRefKind : std::int32_t;
enum class StepMode : std::int32_t;

}  // namespace quorb
