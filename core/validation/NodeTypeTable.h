// NodeTypeTable: one prototype per node type of a graph and what the type declares, shared by the static checks.
#pragma once

#include "core/abstractions/INode.h"
#include "core/abstractions/INodeFactory.h"
#include "core/abstractions/TimerSpec.h"
#include "core/graph/GraphModel.h"
#include "core/registry/INodeDefinitionProvider.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorb {

// What a node type answers for every one of its nodes, asked once of a single prototype. A type's operations
// other than ActivationFor depend only on the type, so every node of that type shares the answers; the
// prototype itself stays available for ActivationFor and the rarely asked policy operations.
//
// Built for one graph, read on one thread while the graph does not change.
class NodeTypeTable {
public:
  struct Type {
    const INodeFactory* Factory = nullptr;
    std::unique_ptr<INode> Prototype;
    // Prototypes of exactly these engine classes.
    bool IsFlowInput = false;
    bool IsFlowResult = false;
    bool IsMerge = false;
    std::vector<std::string> RoutingOutputs;
    std::vector<std::string> ScatterOutputs;
    std::optional<TimerSpec> Timer;
  };

  // Resolves the type of every node in graph order; throws UnknownNodeTypeException for the first node whose
  // type is not registered. Caller's thread.
  NodeTypeTable(const GraphModel& graph, const INodeDefinitionProvider& registry);
  ~NodeTypeTable();

  NodeTypeTable(const NodeTypeTable&) = delete;
  NodeTypeTable& operator=(const NodeTypeTable&) = delete;

  // The type of the node at `node` (its position in graph order). Caller's thread.
  const Type& Of(std::size_t node) const { return *types_[nodeTypes_[node]]; }
  // The position of the node's type among the distinct types, for callers that keep per-type state.
  std::size_t TypeIndexOf(std::size_t node) const { return nodeTypes_[node]; }
  std::size_t TypeCount() const noexcept { return types_.size(); }
  std::size_t NodeCount() const noexcept { return nodeTypes_.size(); }

private:
  std::vector<std::unique_ptr<Type>> types_;
  std::vector<std::size_t> nodeTypes_;
};

}  // namespace quorb
