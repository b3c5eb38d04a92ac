// NodeInvocation: what the engine does around every node body — gather inputs, resolve parameters, stamp outputs.
#pragma once

#include "core/abstractions/Message.h"
#include "core/abstractions/MessageMetadata.h"
#include "core/abstractions/MetadataReducers.h"
#include "core/abstractions/NodeResult.h"
#include "core/common/Error.h"
#include "core/dataflow/Correlation.h"
#include "core/dataflow/LoopScope.h"
#include "core/dataflow/PortValueStore.h"
#include "core/dataflow/TemplateResolver.h"
#include "core/dataflow/VariableSource.h"
#include "core/graph/ConnectionModel.h"
#include "core/graph/GraphModel.h"
#include "core/graph/NodeModel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

// Stateless; shared by the scheduler and the debugger's single-node run and replay. Every operation runs on
// its caller's thread and touches no shared state beyond its arguments.
class NodeInvocation {
public:
  NodeInvocation() = delete;

  // (target node id, input port) ordered bytewise; lookups take views without building strings.
  struct InputKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return std::pair<std::string_view, std::string_view>(First(a), Second(a)) <
             std::pair<std::string_view, std::string_view>(First(b), Second(b));
    }

  private:
    static std::string_view First(const PortKey& key) noexcept { return key.NodeId; }
    static std::string_view Second(const PortKey& key) noexcept { return key.Port; }
    static std::string_view First(const std::pair<std::string_view, std::string_view>& key) noexcept {
      return key.first;
    }
    static std::string_view Second(const std::pair<std::string_view, std::string_view>& key) noexcept {
      return key.second;
    }
  };

  // (target node id, input port) → the connection into that input.
  using InputConnections = std::map<PortKey, ConnectionModel, InputKeyLess>;
  // Input port → the message an activation consumes on it.
  using InputMessages = std::map<std::string, Message, std::less<>>;
  // (node id, port) → the message a template reference reads, or null when there is none.
  using TemplateMessageReader = std::function<const Message*(std::string_view nodeId, std::string_view port)>;

  // One entry per connected input; should two connections end at one input, the later one wins.
  // Thread-safe while nobody writes the graph.
  static InputConnections ConnectionsByInput(const GraphModel& graph);

  // The node with that id; throws InvalidOperationError "No node '<node id>' exists in the graph.".
  // Thread-safe while nobody writes the graph.
  static const NodeModel& RequireNode(const GraphModel& graph, std::string_view nodeId);

  // The inputs of an activation from the messages taken from its queues: for each connected input in port
  // order, the dequeued message coerced to the port; a port without one is skipped when the node tolerates
  // missing inputs, or when it is any-of and something was dequeued; otherwise Absent is thrown. Throws what
  // PortCoercion throws. Caller's thread.
  static InputMessages GatherFromDequeued(const InputConnections& connections, const NodeModel& node,
                                          const InputMessages& dequeued, bool tolerateMissing, bool anyOf);

  // The inputs rebuilt from a store's root values (replay). A missing value throws Absent at once, unless the
  // node tolerates missing inputs: then only when nothing at all was found, for the first missing port.
  // Caller's thread.
  static InputMessages GatherInputs(const InputConnections& connections, const NodeModel& node,
                                    const PortValueStore& store, bool tolerateMissing);

  // The missing-input error: "Input port '<port>' of node '<node id>' is connected from '<source node id>.
  // <source port>', which produced no value." Not thrown here. Thread-safe.
  static InvalidOperationError Absent(const NodeModel& node, std::string_view port,
                                      const ConnectionModel& connection);

  // The metadata an activation consumed, in merge order: its inputs' metadata in port order, then, for each
  // parameter in ordinal name order and each node reference in its text, the metadata of the message the
  // reader finds, each (node, port) at most once. Caller's thread.
  static std::vector<MessageMetadata> ConsumedMetadata(const NodeModel& node, const InputMessages& inputs,
                                                       const TemplateMessageReader& reader);

  // The debugger's form: template references read from the store under the root correlation.
  // Caller's thread.
  static std::vector<MessageMetadata> ConsumedMetadata(const NodeModel& node, const InputMessages& inputs,
                                                       const PortValueStore& store);

  // The scheduler's form: template references read under the activation's correlation restricted to the
  // loops that enclose the referenced output. Caller's thread.
  static std::vector<MessageMetadata> ConsumedMetadata(const NodeModel& node, const InputMessages& inputs,
                                                       const PortValueStore& store, const Correlation& correlation,
                                                       const IOutputLoopSets& loops);

  // A failed result unchanged; otherwise a copy whose every output message keeps its payload and gets
  // Combine(merge of `consumed`, its own metadata). The consumed metadata are merged once; the merge errors
  // propagate. Caller's thread.
  static NodeResult WrapResult(const NodeResult& result, const std::vector<MessageMetadata>& consumed,
                               const MetadataReducers& reducers);
  // The same, reusing the given result's storage. Caller's thread.
  static NodeResult WrapResult(NodeResult&& result, const std::vector<MessageMetadata>& consumed,
                               const MetadataReducers& reducers);

  // `merged` with every entry of `own` whose key is not reserved set over it, in `own`'s order. Thread-safe.
  static MessageMetadata Combine(const MessageMetadata& merged, const MessageMetadata& own);

  // The scheduler's parameter resolution: node references read from the store under the activation's
  // correlation restricted to the referenced output's loop set. Throws TemplateResolutionException for the
  // first reference that cannot be resolved. Caller's thread.
  static ParameterValues ResolveParameters(const NodeModel& node, const PortValueStore& store,
                                           std::shared_ptr<const IVariableSource> variables,
                                           const Correlation& correlation, const IOutputLoopSets& loops);

  // One entry per parameter in the node's order: none stays none, a text is resolved through the context.
  // Throws TemplateResolutionException for the first failure; nothing is returned then. Caller's thread.
  static ParameterValues Resolve(const NodeModel& node, const ResolutionContext& context);
};

}  // namespace quorb
