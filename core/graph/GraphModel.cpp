// The graph model's rules: adding and loading nodes and connections, validation, cycles and reconciling.
#include "core/graph/GraphModel.h"

#include "core/abstractions/Ulid.h"
#include "core/common/Error.h"
#include "core/common/UnicodeText.h"
#include "core/graph/FlowFormatException.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quorb {
namespace {

// Keeps a flow graph's nodes and connections consistent while it is edited or loaded. AddNode
// reports a broken rule as InvalidArgumentError, TryConnect as error text, and LoadNode and
// LoadConnection as FlowFormatException. Both ways of connecting pass ValidateConnection before
// AddConnection stores the result, so nodes must be present before their connections. Two indexes
// follow the connection store: outgoing_ lists connection ids per source node for the cycle
// search, and inbound_ holds the inputs already taken. When a node's parameters have changed, the
// two reconcile methods resolve its ports again and drop the connections that no longer fit.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The comparison is exact and case-sensitive, so "Var" is not reserved.
bool IsReservedNodeId(std::string_view id) noexcept { return id == "var" || id == "secret"; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The definition's parameters with their defaults, in its order.
ParameterValues DefaultParameters(const NodeDefinition& definition) {
  // Every declared parameter gets an entry, even one whose default is unset. LoadNode relies on
  // this: a name it cannot find here is unknown to the definition.
  ParameterValues parameters;
  parameters.reserve(definition.Parameters.size());
  for (const ParameterDescriptor& parameter : definition.Parameters) {
    parameters.emplace_back(parameter.Name, parameter.Default);
  }
  return parameters;
}

// Parameters without a value are left out, so the registry sees them as absent rather than as
// empty text. If a name occurs twice, the later value wins.
ParameterMap TextsOf(const ParameterValues& parameters) {
  ParameterMap texts;
  for (const auto& [name, value] : parameters) {
    if (value) texts.insert_or_assign(name, *value);
  }
  return texts;
}

}  // namespace

GraphModel::GraphModel(std::shared_ptr<const INodeDefinitionProvider> registry) : registry_(std::move(registry)) {
  // Tests the member, because the argument has already been moved from.
  if (!registry_) throw InvalidArgumentError("A graph needs a node registry.");
}

GraphModel GraphModel::Clone() const {
  // Both graphs share the registry. The indexes can be copied as they stand because they name
  // connections by id and inputs by node and port, not by address.
  GraphModel copy(registry_);
  copy.nodes_ = nodes_.Clone();
  copy.connections_ = connections_.Clone();
  copy.outgoing_ = outgoing_;
  copy.inbound_ = inbound_;
  return copy;
}

bool GraphModel::HasNodeOfKind(bool (INodeDefinitionProvider::*isKind)(std::string_view) const) const {
  for (const NodeModel& node : nodes_) {
    if (((*registry_).*isKind)(node.TypeId())) return true;
  }
  return false;
}

NodeModel& GraphModel::StoreNode(std::string id, std::string_view typeId, ParameterValues parameters, double x,
                                 double y) {
  // The ports depend on the parameter values, so they are resolved before the parameters are moved
  // into the node.
  const ParameterMap texts = TextsOf(parameters);
  std::vector<PortDescriptor> inputs = registry_->ResolveInputs(typeId, texts);
  std::vector<PortDescriptor> outputs = registry_->ResolveOutputs(typeId, texts);
  NodeModel node(id, std::string(typeId), std::move(inputs), std::move(outputs), std::move(parameters), x, y);
  return nodes_.Add(std::move(id), std::move(node));
}

NodeModel& GraphModel::AddNode(std::string_view typeId, const std::optional<std::string>& id, double x, double y) {
  const NodeDefinition& definition = registry_->Factory(typeId).Definition();
  // The graph is scanned only when the new node is itself a flow entry. This and the checks below
  // come before StoreNode, so a refused call leaves the graph unchanged.
  if (registry_->IsFlowEntry(typeId) && HasNodeOfKind(&INodeDefinitionProvider::IsFlowEntry)) {
    throw InvalidArgumentError("a flow can contain at most one flow input.");
  }
  if (registry_->IsFlowResult(typeId) && HasNodeOfKind(&INodeDefinitionProvider::IsFlowResult)) {
    throw InvalidArgumentError("a flow can contain at most one flow result.");
  }
  std::string nodeId;
  // An id is generated only when none was given; a blank one is refused, not replaced.
  if (id) {
    if (IsBlank(*id)) throw InvalidArgumentError("node id must be non-empty.");
    if (IsReservedNodeId(*id)) {
      throw InvalidArgumentError("node id '" + *id + "' is reserved (collides with the {{" + *id + "." +
                                 std::string(kEllipsis) + "}} template namespace).");
    }
    if (nodes_.Contains(*id)) throw InvalidArgumentError("duplicate node id '" + *id + "'.");
    nodeId = *id;
  } else {
    nodeId = Ulid::NewPrefixedId(Ulid::kNodePrefix);
  }
  return StoreNode(std::move(nodeId), typeId, DefaultParameters(definition), x, y);
}

void GraphModel::LoadNode(std::string_view id, std::string_view typeId, const ParameterValues& parameters, double x,
                          double y) {
  if (IsBlank(id)) throw FlowFormatException("node id must be non-empty.");
  if (IsReservedNodeId(id)) {
    throw FlowFormatException("node id '" + std::string(id) + "' is reserved (it collides with the {{" +
                              std::string(id) + "." + std::string(kEllipsis) + "}} template namespace).");
  }
  if (nodes_.Contains(id)) throw FlowFormatException("duplicate node id '" + std::string(id) + "'.");
  const NodeDefinition& definition = registry_->Factory(typeId).Definition();

  // The given values are laid over the defaults, so omitted parameters keep their default and the
  // definition's order is kept. With defaults a=1, b=2 and a given b=5, the node gets a=1, b=5; a
  // given c is refused by name.
  ParameterValues values = DefaultParameters(definition);
  for (const auto& given : parameters) {
    const auto& name = given.first;
    const auto& value = given.second;
    auto found = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == name; });
    if (found == values.end()) {
      throw FlowFormatException("node '" + std::string(id) + "' (" + std::string(typeId) + "): unknown parameter '" +
                                name + "'.");
    }
    found->second = value;
  }
  StoreNode(std::string(id), typeId, std::move(values), x, y);
}

std::vector<ConnectionModel> GraphModel::RemoveNode(std::string_view id) {
  // Holds copies, collected before anything is removed, because RemoveConnection changes the store
  // this loop walks. The copies also stay valid for the caller.
  std::vector<ConnectionModel> removed;
  if (!nodes_.Contains(id)) return removed;
  for (const ConnectionModel& connection : connections_) {
    if (connection.FromNode == id || connection.ToNode == id) removed.push_back(connection);
  }
  nodes_.Remove(id);
  for (const ConnectionModel& connection : removed) RemoveConnection(connection.Id);
  return removed;
}

const ConnectionModel& GraphModel::AddConnection(ConnectionModel connection) {
  // The id is copied first because the connection is moved into the store below. Nothing is
  // validated here: the caller must have made sure that the id is new and the input free, since
  // the rollback erases both index entries on the assumption that this call made them.
  const std::string id = connection.Id;
  // The indexes are updated first and rolled back should the store fail.
  auto& leaving = outgoing_[connection.FromNode];
  leaving.insert(id);
  const auto inbound = inbound_.emplace(connection.ToNode, connection.ToPort).first;
  try {
    return connections_.Add(id, std::move(connection));
  } catch (...) {
    // The connection may already have been moved from, so the rollback uses the reference and
    // iterator kept above instead of looking up its node and port again.
    leaving.erase(id);
    inbound_.erase(inbound);
    throw;
  }
}

void GraphModel::RemoveConnection(const std::string& id) {
  // Taking ownership keeps the endpoints readable while both indexes are cleaned up. An unknown id
  // changes nothing.
  const std::unique_ptr<ConnectionModel> removed = connections_.Remove(id);
  if (!removed) return;
  if (const auto leaving = outgoing_.find(removed->FromNode); leaving != outgoing_.end()) {
    leaving->second.erase(id);
    if (leaving->second.empty()) outgoing_.erase(leaving);
  }
  // Frees the input; until then ValidateConnection would answer kInputTaken for it.
  inbound_.erase({removed->ToNode, removed->ToPort});
}

std::int32_t GraphModel::ValidateConnection(std::string_view fromNode, std::string_view fromPort,
                                            std::string_view toNode, std::string_view toPort) const {
  const NodeModel* source = nodes_.Find(fromNode);
  const NodeModel* target = nodes_.Find(toNode);
  // The order of the checks decides which code is reported when several rules are broken: a
  // self-loop onto a taken input, for example, gives kSelfLoop. The cycle search comes last
  // because it alone walks the graph.
  if (source == nullptr || target == nullptr) return kEndpointNotFound;
  const PortDescriptor* sourcePort = source->FindOutput(fromPort);
  const PortDescriptor* targetPort = target->FindInput(toPort);
  if (sourcePort == nullptr || targetPort == nullptr) return kPortNotFound;
  if (!IsCompatible(sourcePort->Kind, targetPort->Kind)) return kIncompatibleKinds;
  if (fromNode == toNode) return kSelfLoop;
  if (inbound_.contains({std::string(toNode), std::string(toPort)})) return kInputTaken;
  // An input that accepts back edges may close a loop, so the search is skipped. It still takes
  // only one connection, and a direct self-loop has already been refused above.
  if (targetPort->AcceptsBackEdge) return kValid;
  return CreatesCycle(fromNode, toNode) ? kCycle : kValid;
}

// The id serves only as text in the message, which lets TryConnect pass a placeholder before an id
// exists. Call this with a failure code only: kValid would fall through to "invalid."
std::string GraphModel::DescribeFailure(std::string_view connectionId, std::int32_t code, std::string_view fromNode,
                                        std::string_view fromPort, std::string_view toNode, std::string_view toPort) {
  std::string message = "connection " + Quoted(connectionId) + ": ";
  switch (code) {
    case kEndpointNotFound:
      return message + "endpoint node not found (" + Quoted(fromNode) + " -> " + Quoted(toNode) + ").";
    case kPortNotFound:
      return message + "port not found (output " + Quoted(fromPort) + " on " + Quoted(fromNode) + ", input " +
             Quoted(toPort) + " on " + Quoted(toNode) + ").";
    case kIncompatibleKinds:
      return message + "incompatible port kinds ('" + std::string(fromNode) + "." + std::string(fromPort) + "' -> '" +
             std::string(toNode) + "." + std::string(toPort) + "').";
    case kSelfLoop:
      return message + "self-loop on node " + Quoted(fromNode) + ".";
    case kInputTaken:
      return message + "input '" + std::string(toNode) + "." + std::string(toPort) +
             "' already has an inbound connection.";
    case kCycle:
      return message + "would create a cycle (" + Quoted(fromNode) + " -> " + Quoted(toNode) + ").";
    default:
      return message + "invalid.";
  }
}

// The qualification is needed: inside the class the unqualified name finds this method, which
// would then call itself.
bool GraphModel::IsCompatible(PortKind source, PortKind target) noexcept { return quorb::IsCompatible(source, target); }

bool GraphModel::CreatesCycle(std::string_view fromNode, std::string_view toNode) const {
  // Searches from the target along outgoing connections; reaching the source means the new
  // connection would close a loop. With A -> B and B -> C present, asking for C -> A starts at A,
  // passes B and finds C, so it is a cycle. Asking for A -> C starts at C, finds nothing leaving
  // it and returns false.
  std::vector<std::string_view> stack{toNode};
  std::unordered_set<std::string_view> visited;
  while (!stack.empty()) {
    const std::string_view current = stack.back();
    stack.pop_back();
    if (current == fromNode) return true;
    // A node reached over several paths is expanded once, which also guarantees that the search
    // ends.
    if (!visited.insert(current).second) continue;
    const auto leaving = outgoing_.find(current);
    if (leaving == outgoing_.end()) continue;
    for (const std::string& connectionId : leaving->second) {
      // Dereferenced without a check, so outgoing_ must hold only ids that are in the store;
      // AddConnection and RemoveConnection keep the two in step.
      const ConnectionModel& connection = *connections_.Find(connectionId);
      const NodeModel* target = nodes_.Find(connection.ToNode);
      if (target != nullptr) {
        const PortDescriptor* input = target->FindInput(connection.ToPort);
        // Connections into back-edge inputs are not followed, so an intended loop does not make
        // later connections look cyclic. A missing target or port gets no such exemption and
        // counts as an ordinary connection.
        if (input != nullptr && input->AcceptsBackEdge) continue;
      }
      stack.push_back(connection.ToNode);
    }
  }
  return false;
}

bool GraphModel::TryConnect(std::string_view fromNode, std::string_view fromPort, std::string_view toNode,
                            std::string_view toPort, std::optional<ConnectionModel>& connection,
                            std::optional<std::string>& error, std::optional<std::int32_t> capacity,
                            const std::optional<std::string>& connectionId) {
  // Both outputs are cleared first, so nothing from an earlier call remains: success sets only the
  // connection, a refusal only the error.
  connection.reset();
  error.reset();
  const std::int32_t code = ValidateConnection(fromNode, fromPort, toNode, toPort);
  if (code != kValid) {
    error = DescribeFailure(kNewConnection, code, fromNode, fromPort, toNode, toPort);
    return false;
  }
  std::string id;
  if (connectionId) {
    if (IsBlank(*connectionId)) {
      error = "connection id must be non-empty.";
      return false;
    }
    if (connections_.Contains(*connectionId)) {
      error = "duplicate connection id '" + *connectionId + "'.";
      return false;
    }
    id = *connectionId;
  } else {
    id = Ulid::NewPrefixedId(Ulid::kConnectionPrefix);
  }
  // The caller receives a copy, which later changes to the graph do not touch.
  connection = AddConnection(ConnectionModel{std::move(id), std::string(fromNode), std::string(fromPort),
                                             std::string(toNode), std::string(toPort), capacity});
  return true;
}

bool GraphModel::Disconnect(std::string_view connectionId) {
  if (!connections_.Contains(connectionId)) return false;
  // Passes its own copy of the id, so the argument may be a view into the very connection being
  // removed.
  RemoveConnection(std::string(connectionId));
  return true;
}

std::optional<ConnectionModel> GraphModel::Connect(std::string_view fromNode, std::string_view fromPort,
                                                   std::string_view toNode, std::string_view toPort,
                                                   std::optional<std::int32_t> capacity) {
  std::optional<ConnectionModel> connection;
  std::optional<std::string> error;
  // The error text is dropped; an empty result is the only sign of a refusal.
  TryConnect(fromNode, fromPort, toNode, toPort, connection, error, capacity);
  return connection;
}

ConnectionModel GraphModel::LoadConnection(std::string_view id, std::string_view fromNode, std::string_view fromPort,
                                           std::string_view toNode, std::string_view toPort,
                                           std::optional<std::int32_t> capacity) {
  if (IsBlank(id)) throw FlowFormatException("connection id must be non-empty.");
  if (connections_.Contains(id)) throw FlowFormatException("duplicate connection id '" + std::string(id) + "'.");
  // Connections are checked against what is loaded so far, so their order matters: after A -> B, a
  // later B -> A is the one refused as a cycle, unless its input accepts back edges.
  const std::int32_t code = ValidateConnection(fromNode, fromPort, toNode, toPort);
  if (code != kValid) throw FlowFormatException(DescribeFailure(id, code, fromNode, fromPort, toNode, toPort));
  return AddConnection(ConnectionModel{std::string(id), std::string(fromNode), std::string(fromPort),
                                       std::string(toNode), std::string(toPort), capacity});
}

std::vector<ConnectionModel> GraphModel::ReconcileInputs(std::string_view nodeId) {
  std::vector<ConnectionModel> removed;
  NodeModel* node = nodes_.Find(nodeId);
  if (node == nullptr) return removed;
  // The new ports must be in place before the scan, which compares each connection with them. If
  // the inputs shrink from a and b to a alone, the connection into b is removed and returned,
  // while the one into a stays as long as its kinds still match.
  node->inputs_ = registry_->ResolveInputs(node->TypeId(), node->ParameterTexts());
  for (const ConnectionModel& connection : connections_) {
    if (connection.ToNode != nodeId) continue;
    const PortDescriptor* input = node->FindInput(connection.ToPort);
    const NodeModel* source = nodes_.Find(connection.FromNode);
    const PortDescriptor* output = source == nullptr ? nullptr : source->FindOutput(connection.FromPort);
    if (input == nullptr || output == nullptr || !IsCompatible(output->Kind, input->Kind)) {
      removed.push_back(connection);
    }
  }
  // Removal waits until the scan is over, because it changes the store being walked.
  for (const ConnectionModel& connection : removed) RemoveConnection(connection.Id);
  return removed;
}

std::vector<ConnectionModel> GraphModel::ReconcileOutputs(std::string_view nodeId) {
  std::vector<ConnectionModel> removed;
  NodeModel* node = nodes_.Find(nodeId);
  if (node == nullptr) return removed;
  // The counterpart of ReconcileInputs for the source side. One output can feed many inputs, so
  // losing a single port may remove several connections.
  node->outputs_ = registry_->ResolveOutputs(node->TypeId(), node->ParameterTexts());
  for (const ConnectionModel& connection : connections_) {
    if (connection.FromNode != nodeId) continue;
    const PortDescriptor* output = node->FindOutput(connection.FromPort);
    const NodeModel* target = nodes_.Find(connection.ToNode);
    const PortDescriptor* input = target == nullptr ? nullptr : target->FindInput(connection.ToPort);
    // A port that kept its name can still lose its connection here when its new kind no longer
    // suits the target's input.
    if (output == nullptr || input == nullptr || !IsCompatible(output->Kind, input->Kind)) {
      removed.push_back(connection);
    }
  }
  for (const ConnectionModel& connection : removed) RemoveConnection(connection.Id);
  return removed;
}

}  // namespace quorb
