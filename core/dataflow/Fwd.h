// Forward declarations of the data-flow layer's types.
#pragma once

#include <cstdint>

namespace quorb {

class Correlation;
class PortValueStore;
class IVariableSource;
class DictionaryVariableSource;
class IOutputLoopSets;
class TemplateResolver;
class GraphTopology;
struct ExecutionResult;
struct ResolutionContext;
struct TemplateRef;
struct PortKey;
enum class ExecutionStatus : std::int32_t;
enum class TemplateRefKind : std::int32_t;

}  // namespace quorb
