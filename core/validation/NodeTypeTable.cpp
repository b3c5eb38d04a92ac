// One prototype per node type: the type facts the static checks and the scheduler's classification read.
#include "core/validation/NodeTypeTable.h"

#include "core/builtins/FlowInputNode.h"
#include "core/builtins/FlowResultNode.h"
#include "core/builtins/MergeNode.h"

#include <string_view>
#include <unordered_map>

namespace quorb {

NodeTypeTable::NodeTypeTable(const GraphModel& graph, const INodeDefinitionProvider& registry) {
  nodeTypes_.reserve(graph.Nodes().size());
  // Most graphs use a handful of types over and over: the type id finds its entry without asking the
  // registry again, and two ids the registry maps to one factory share it too.
  std::unordered_map<std::string_view, std::size_t> byId;
  std::unordered_map<const INodeFactory*, std::size_t> byFactory;
  for (const NodeModel& node : graph.Nodes()) {
    if (const auto known = byId.find(node.TypeId()); known != byId.end()) {
      nodeTypes_.push_back(known->second);
      continue;
    }
    const INodeFactory& factory = registry.Factory(node.TypeId());
    auto [entry, added] = byFactory.emplace(&factory, types_.size());
    if (added) {
      auto type = std::make_unique<Type>();
      type->Factory = &factory;
      type->Prototype = factory.Create();
      const INode* prototype = type->Prototype.get();
      type->IsFlowInput = dynamic_cast<const FlowInputNode*>(prototype) != nullptr;
      type->IsFlowResult = dynamic_cast<const FlowResultNode*>(prototype) != nullptr;
      type->IsMerge = dynamic_cast<const MergeNode*>(prototype) != nullptr;
      type->RoutingOutputs = prototype->RoutingOutputs();
      type->ScatterOutputs = prototype->ScatterOutputs();
      type->Timer = prototype->Timer();
      types_.push_back(std::move(type));
    }
    byId.emplace(node.TypeId(), entry->second);
    nodeTypes_.push_back(entry->second);
  }
}

NodeTypeTable::~NodeTypeTable() = default;

}  // namespace quorb
