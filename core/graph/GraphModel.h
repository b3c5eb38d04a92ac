// GraphModel: the editable flow graph, guarded so that every change leaves a graph the engine can run.
#pragma once

#include "core/abstractions/PortKind.h"
#include "core/graph/ConnectionModel.h"
#include "core/graph/InsertionMap.h"
#include "core/graph/NodeModel.h"
#include "core/registry/INodeDefinitionProvider.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Nodes exist only for registered types, ports follow the types' definitions, and a connection joins an
// existing output to an existing, kind-compatible, unconnected input without closing a cycle, except through
// an input that accepts back edges. Nodes and connections enumerate in insertion order, an addition after
// removals taking the slot of the most recently removed entry.
//
// The model has no lock: it is changed by one thread at a time (the UI thread for the editor, the calling
// thread for the reader and the scaffold); readers on other threads see it as it stands. A failed operation
// changes nothing.
class GraphModel {
public:
  // Validation codes of a connection.
  static constexpr std::int32_t kValid = 0;
  static constexpr std::int32_t kEndpointNotFound = 1;
  static constexpr std::int32_t kPortNotFound = 2;
  static constexpr std::int32_t kIncompatibleKinds = 3;
  static constexpr std::int32_t kSelfLoop = 4;
  static constexpr std::int32_t kInputTaken = 5;
  static constexpr std::int32_t kCycle = 6;
  // The connection id DescribeFailure names for a connection that has none yet.
  static constexpr std::string_view kNewConnection = "(new)";

  // An empty graph bound to `registry`.
  explicit GraphModel(std::shared_ptr<const INodeDefinitionProvider> registry);

  GraphModel(const GraphModel&) = delete;
  GraphModel& operator=(const GraphModel&) = delete;
  GraphModel(GraphModel&&) = default;
  GraphModel& operator=(GraphModel&&) = default;

  // An independent copy over the same registry: the same nodes, connections and order. A run takes one so
  // that the editor may go on writing its own graph. Thread-safe while nobody writes.
  GraphModel Clone() const;

  const INodeDefinitionProvider& Registry() const noexcept { return *registry_; }
  const std::shared_ptr<const INodeDefinitionProvider>& SharedRegistry() const noexcept { return registry_; }

  // The nodes and connections in graph order; change a node through FindNode. Thread-safe while nobody
  // writes.
  const InsertionMap<NodeModel>& Nodes() const noexcept { return nodes_; }
  const InsertionMap<ConnectionModel>& Connections() const noexcept { return connections_; }

  // Adds a node of a registered type with the definition's default parameter values and its resolved ports.
  // Throws UnknownNodeTypeException for an unregistered type; InvalidArgumentError for a second flow input
  // ("a flow can contain at most one flow input.") or flow result ("a flow can contain at most one flow
  // result."), and for a given id that is blank ("node id must be non-empty."), "var" or "secret" ("node id
  // '<id>' is reserved (collides with the {{<id>.…}} template namespace).") or taken ("duplicate node id
  // '<id>'."). Without an id the node gets "n_" and a new ULID. One thread at a time.
  NodeModel& AddNode(std::string_view typeId, const std::optional<std::string>& id, double x, double y);

  // Removes the node and every connection from or to it; returns those connections in graph order (empty
  // when there is no such node). One thread at a time.
  std::vector<ConnectionModel> RemoveNode(std::string_view id);

  // Adds a connection when it is valid. On success `connection` is a copy of the new connection and `error`
  // none; otherwise `connection` is none and `error` the message of the first failure: the validation code's
  // text for "(new)", then a given id that is blank ("connection id must be non-empty.") or taken ("duplicate
  // connection id '<id>'."). Without an id the connection gets "c_" and a new ULID. Never throws for these
  // conditions. One thread at a time.
  bool TryConnect(std::string_view fromNode, std::string_view fromPort, std::string_view toNode,
                  std::string_view toPort, std::optional<ConnectionModel>& connection,
                  std::optional<std::string>& error, std::optional<std::int32_t> capacity = std::nullopt,
                  const std::optional<std::string>& connectionId = std::nullopt);

  // Removes the connection with that id; false when there is none. One thread at a time.
  bool Disconnect(std::string_view connectionId);

  // TryConnect without a connection id; none when it fails (the message is dropped). One thread at a time.
  std::optional<ConnectionModel> Connect(std::string_view fromNode, std::string_view fromPort, std::string_view toNode,
                                         std::string_view toPort, std::optional<std::int32_t> capacity = std::nullopt);

  // The flow reader's way to add a node: the definition's defaults overridden by `parameters` in their order.
  // Throws FlowFormatException for a blank id ("node id must be non-empty."), a reserved one ("node id '<id>'
  // is reserved (it collides with the {{<id>.…}} template namespace)."), a taken one ("duplicate node id
  // '<id>'.") and a parameter the type lacks ("node '<id>' (<type id>): unknown parameter '<name>'.");
  // UnknownNodeTypeException for an unregistered type. No flow-input or flow-result limit applies here.
  // One thread at a time.
  void LoadNode(std::string_view id, std::string_view typeId, const ParameterValues& parameters, double x, double y);

  // The flow reader's way to add a connection. Throws FlowFormatException for a blank id ("connection id must
  // be non-empty."), a taken one ("duplicate connection id '<id>'.") and an invalid connection
  // (DescribeFailure with this id). Returns a copy of the new connection. One thread at a time.
  ConnectionModel LoadConnection(std::string_view id, std::string_view fromNode, std::string_view fromPort,
                                 std::string_view toNode, std::string_view toPort,
                                 std::optional<std::int32_t> capacity);

  // Re-resolves the node's input (output) ports from its parameters and removes the connections into (out
  // of) it that no longer fit; returns them in graph order (empty for an unknown node). Cycles and the
  // one-inbound rule are not re-checked. One thread at a time.
  std::vector<ConnectionModel> ReconcileInputs(std::string_view nodeId);
  std::vector<ConnectionModel> ReconcileOutputs(std::string_view nodeId);

  // The validation code of a would-be connection: 0 valid, 1 endpoint node missing, 2 port missing,
  // 3 incompatible kinds, 4 self-loop, 5 input already connected, 6 closes a cycle. Thread-safe while nobody
  // writes.
  std::int32_t ValidateConnection(std::string_view fromNode, std::string_view fromPort, std::string_view toNode,
                                  std::string_view toPort) const;

  // "connection '<connection id>': " followed by the text of `code`. Thread-safe.
  static std::string DescribeFailure(std::string_view connectionId, std::int32_t code, std::string_view fromNode,
                                     std::string_view fromPort, std::string_view toNode, std::string_view toPort);

  // Whether a source port of kind `source` may feed a target port of kind `target`. Thread-safe.
  static bool IsCompatible(PortKind source, PortKind target) noexcept;

  // Whether `fromNode` can be reached from `toNode` along connections, never following a connection into an
  // input that accepts back edges. Thread-safe while nobody writes.
  bool CreatesCycle(std::string_view fromNode, std::string_view toNode) const;

  // The node or connection with that id, or null. Thread-safe while nobody writes.
  NodeModel* FindNode(std::string_view id) { return nodes_.Find(id); }
  const NodeModel* FindNode(std::string_view id) const { return nodes_.Find(id); }
  const ConnectionModel* FindConnection(std::string_view id) const { return connections_.Find(id); }

private:
  const ConnectionModel& AddConnection(ConnectionModel connection);
  void RemoveConnection(const std::string& id);
  NodeModel& StoreNode(std::string id, std::string_view typeId, ParameterValues parameters, double x, double y);
  bool HasNodeOfKind(bool (INodeDefinitionProvider::*isKind)(std::string_view) const) const;

  std::shared_ptr<const INodeDefinitionProvider> registry_;
  InsertionMap<NodeModel> nodes_;
  InsertionMap<ConnectionModel> connections_;
  // Node id → ids of the connections leaving it, for the cycle walk.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> outgoing_;
  // (target node, target port) of every connection, for the one-inbound rule.
  std::set<std::pair<std::string, std::string>> inbound_;
};

}  // namespace quorb
