// Forward declarations of the node contract, payload value and message types.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorb {

class Value;
class ValueMap;
using ValueList = std::vector<Value>;
using Bytes = std::vector<std::uint8_t>;
enum class ValueKind;

enum class PortKind : std::int32_t;
enum class ParameterEditor : std::int32_t;
enum class ActivationKind : std::int32_t;
enum class OnError : std::int32_t;
enum class OutputStream : std::int32_t;
enum class NodeStatus : std::int32_t;
enum class KillStrategy : std::int32_t;

struct NodeDescriptor;
struct PortDescriptor;
struct ParameterDescriptor;
struct VisibilityRule;
struct ActivationPolicy;
struct TimerSpec;
struct NodeDefinition;
struct NodeExecutionInput;
struct NodeResult;
class ScopeOp;
class INode;
class INodeFactory;
class INodeOutput;
class IProcessHandle;
class IFlowEntry;
class IFlowResult;
class IDynamicPorts;
class IDynamicOutputs;
class INonReplayable;

struct Message;
class MessageMetadata;
struct MessageId;
struct LoopFrame;
struct PartsFrame;
struct ScopeMarker;
class IMessageIdSource;
class MonotonicMessageIdSource;
class MetadataReducers;

// A node's parameter texts by name, ordinal. A parameter without a value has no entry.
using ParameterMap = std::map<std::string, std::string, std::less<>>;

}  // namespace quorb
