// Node invocation: gathering an activation's inputs, resolving its parameters and stamping its outputs.
#include "core/execution/NodeInvocation.h"

#include "core/abstractions/ReservedKeys.h"
#include "core/common/Ordinal.h"
#include "core/execution/PortCoercion.h"

#include <algorithm>
#include <optional>
#include <set>

namespace quorb {

namespace {

// Prepares what a node body reads and stamps what it returns. Connections are first indexed by
// target input; the gather methods walk a node's declared ports through that index and coerce the
// messages they find, either dequeued ones or a store's root values. ConsumedMetadata then
// collects the metadata of those inputs and of the messages named in parameter templates, and
// WrapResult merges it into the outputs. Parameters are resolved separately, through a reader that
// narrows the correlation the same way. Nothing is kept between calls.
const ConnectionModel* FindConnection(const NodeInvocation::InputConnections& connections, std::string_view nodeId,
                                      std::string_view port) {
  const auto found = connections.find(std::pair<std::string_view, std::string_view>(nodeId, port));
  return found == connections.end() ? nullptr : &found->second;
}

}  // namespace

NodeInvocation::InputConnections NodeInvocation::ConnectionsByInput(const GraphModel& graph) {
  InputConnections connections;
  for (const ConnectionModel& connection : graph.Connections()) {
    // With a.out → c.in followed by b.out → c.in, the single entry for c.in ends up holding b.out.
    connections.insert_or_assign(PortKey{connection.ToNode, connection.ToPort}, connection);
  }
  return connections;
}

const NodeModel& NodeInvocation::RequireNode(const GraphModel& graph, std::string_view nodeId) {
  const NodeModel* node = graph.FindNode(nodeId);
  if (!node) throw InvalidOperationError("No node '" + std::string(nodeId) + "' exists in the graph.");
  return *node;
}

NodeInvocation::InputMessages NodeInvocation::GatherFromDequeued(const InputConnections& connections,
                                                                 const NodeModel& node, const InputMessages& dequeued,
                                                                 bool tolerateMissing, bool anyOf) {
  InputMessages inputs;
  // Walks the declared ports rather than the dequeued map, so a message under an undeclared or
  // unconnected port is ignored.
  for (const PortDescriptor& port : node.Inputs()) {
    const ConnectionModel* connection = FindConnection(connections, node.Id(), port.Name);
    if (!connection) continue;
    const auto message = dequeued.find(port.Name);
    if (message != dequeued.end()) {
      inputs.insert_or_assign(port.Name, PortCoercion::ForInput(port, message->second));
      continue;
    }
    // Say x and y are connected and only x was dequeued: an any-of node gets {x}, a node with
    // neither flag throws for y. With nothing dequeued, any-of throws for its first connected
    // port, while a tolerant node gets an empty map.
    if (tolerateMissing || (anyOf && !dequeued.empty())) continue;
    throw Absent(node, port.Name, *connection);
  }
  return inputs;
}

NodeInvocation::InputMessages NodeInvocation::GatherInputs(const InputConnections& connections, const NodeModel& node,
                                                           const PortValueStore& store, bool tolerateMissing) {
  InputMessages inputs;
  const PortDescriptor* firstMissing = nullptr;
  const ConnectionModel* firstMissingConnection = nullptr;
  for (const PortDescriptor& port : node.Inputs()) {
    const ConnectionModel* connection = FindConnection(connections, node.Id(), port.Name);
    if (!connection) continue;
    // The store is asked by the producing end of the connection, while the result is keyed by the
    // receiving port.
    const Message* message = store.TryGetMessage(connection->FromNode, connection->FromPort, Correlation::Root());
    if (message) {
      inputs.insert_or_assign(port.Name, PortCoercion::ForInput(port, *message));
      continue;
    }
    if (!tolerateMissing) throw Absent(node, port.Name, *connection);
    if (!firstMissing) {
      firstMissing = &port;
      firstMissingConnection = connection;
    }
  }
  // Decided only after the loop, because a later port may still supply a value. A node with no
  // connected input has no first missing port and gets an empty map instead of an error.
  if (tolerateMissing && inputs.empty() && firstMissing) throw Absent(node, firstMissing->Name, *firstMissingConnection);
  return inputs;
}

InvalidOperationError NodeInvocation::Absent(const NodeModel& node, std::string_view port,
                                             const ConnectionModel& connection) {
  std::string message = "Input port '";
  message += port;
  message += "' of node '";
  message += node.Id();
  message += "' is connected from '";
  message += connection.FromNode;
  message += '.';
  message += connection.FromPort;
  message += "', which produced no value.";
  return InvalidOperationError(message);
}

std::vector<MessageMetadata> NodeInvocation::ConsumedMetadata(const NodeModel& node, const InputMessages& inputs,
                                                              const TemplateMessageReader& reader) {
  std::vector<MessageMetadata> consumed;
  for (const PortDescriptor& port : node.Inputs()) {
    const auto message = inputs.find(port.Name);
    if (message != inputs.end()) consumed.push_back(message->second.Metadata);
  }
  // Pointers are sorted instead of the entries, which leaves the node's own parameter order
  // untouched. Parameters without a text hold no references and are left out.
  std::vector<const std::pair<std::string, std::optional<std::string>>*> parameters;
  for (const auto& parameter : node.Parameters()) {
    if (parameter.second) parameters.push_back(&parameter);
  }
  // Ordering by name makes the merge order independent of the order in which the parameters were
  // declared.
  std::sort(parameters.begin(), parameters.end(),
            [](const auto* a, const auto* b) { return OrdinalLessThan(a->first, b->first); });
  // Covers template references only: a message that arrived as an input and is also referenced by
  // a template is listed twice.
  std::set<PortKey> met;
  for (const auto* parameter : parameters) {
    for (PortKey& ref : TemplateResolver::ExtractReferences(*parameter->second)) {
      // The reference is moved into the set, so from here on it is read through the iterator. It
      // stays in the set even when the reader finds nothing, and is then not looked up again.
      const auto [at, added] = met.insert(std::move(ref));
      if (!added) continue;
      if (const Message* message = reader(at->NodeId, at->Port)) consumed.push_back(message->Metadata);
    }
  }
  return consumed;
}

std::vector<MessageMetadata> NodeInvocation::ConsumedMetadata(const NodeModel& node, const InputMessages& inputs,
                                                              const PortValueStore& store) {
  return ConsumedMetadata(node, inputs, [&store](std::string_view nodeId, std::string_view port) {
    return store.TryGetMessage(nodeId, port, Correlation::Root());
  });
}

std::vector<MessageMetadata> NodeInvocation::ConsumedMetadata(const NodeModel& node, const InputMessages& inputs,
                                                              const PortValueStore& store,
                                                              const Correlation& correlation,
                                                              const IOutputLoopSets& loops) {
  // The restriction must match the one in ResolveParameters, so that the metadata comes from the
  // same message whose value the parameter received. The lambda captures by reference, which is
  // enough because the reader is used only during this call.
  return ConsumedMetadata(node, inputs, [&](std::string_view nodeId, std::string_view port) {
    return store.TryGetMessage(nodeId, port, correlation.RestrictTo(loops.OutputLoopSet(nodeId, port)));
  });
}

NodeResult NodeInvocation::WrapResult(const NodeResult& result, const std::vector<MessageMetadata>& consumed,
                                      const MetadataReducers& reducers) {
  // Stamping happens on a copy, so the caller's result keeps its original metadata.
  return WrapResult(NodeResult(result), consumed, reducers);
}

NodeResult NodeInvocation::WrapResult(NodeResult&& result, const std::vector<MessageMetadata>& consumed,
                                      const MetadataReducers& reducers) {
  // Returning before the merge means a reducer error cannot replace the node's own failure.
  if (result.Status == NodeStatus::Failed) return std::move(result);
  // Merged before the loop, so an error here is thrown while every output still has its own
  // metadata.
  const MessageMetadata merged = reducers.Merge(consumed);
  // Same ports, same order: each message is restamped where it stands.
  for (auto& [port, messages] : result.Outputs) {
    for (Message& message : messages) message.Metadata = Combine(merged, message.Metadata);
  }
  return std::move(result);
}

// With merged {a:1, b:2} and own {b:3, c:4}, the result is {a:1, b:3, c:4}: b keeps its place and
// takes the node's value, c is appended.
MessageMetadata NodeInvocation::Combine(const MessageMetadata& merged, const MessageMetadata& own) {
  // Most nodes set no metadata of their own: the merged metadata is then shared as it is.
  std::vector<MessageMetadata::Entry> entries;
  bool changed = false;
  for (const auto& [key, value] : own.Entries()) {
    // A reserved key set by the node is dropped, so the merged value for that key, if there is
    // one, stands.
    if (ReservedKeys::IsReserved(key)) continue;
    if (!changed) {
      // The merged entries are copied only when the first non-reserved key turns up; own metadata
      // with nothing but reserved keys takes the shared path too.
      entries = merged.Entries();
      changed = true;
    }
    const auto existing = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    if (existing != entries.end()) {
      existing->second = value;
    } else {
      entries.emplace_back(key, value);
    }
  }
  if (!changed) return merged;
  return MessageMetadata::FromEntries(std::move(entries));
}

ParameterValues NodeInvocation::ResolveParameters(const NodeModel& node, const PortValueStore& store,
                                                  std::shared_ptr<const IVariableSource> variables,
                                                  const Correlation& correlation, const IOutputLoopSets& loops) {
  ResolutionContext context;
  context.Store = &store;
  context.Variables = std::move(variables);
  // The reader refers to this call's arguments, so the context must not outlive the call; Resolve
  // finishes with it before returning.
  context.Reader = [&store, &correlation, &loops](std::string_view nodeId,
                                                  std::string_view port) -> std::optional<Value> {
    return store.TryGet(nodeId, port, correlation.RestrictTo(loops.OutputLoopSet(nodeId, port)));
  };
  return Resolve(node, context);
}

ParameterValues NodeInvocation::Resolve(const NodeModel& node, const ResolutionContext& context) {
  ParameterValues resolved;
  resolved.reserve(node.Parameters().size());
  for (const auto& [name, value] : node.Parameters()) {
    if (!value) {
      // The empty entry is kept so that the result lines up position by position with the node's
      // parameters.
      resolved.emplace_back(name, std::nullopt);
      continue;
    }
    resolved.emplace_back(name, TemplateResolver::Resolve(*value, context));
  }
  return resolved;
}

}  // namespace quorb
