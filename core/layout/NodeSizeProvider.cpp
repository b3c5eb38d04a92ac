// The size function of one graph.
#include "core/layout/NodeSizeProvider.h"

#include "core/layout/EstimatedNodeSize.h"
#include "core/validation/LoopValidation.h"
#include "core/validation/ScopeAnalysis.h"

#include <string>
#include <unordered_set>
#include <utility>

namespace quorb {

// Analyses the graph once and packs what card sizing needs into a callable. Loop results feed the
// scope analysis, whose membership is reduced to a set of ids with a badge; each later call looks
// up the node's descriptor and tests that set.
NodeSizeFunction NodeSizeProvider::For(const GraphModel& graph,
                                       std::shared_ptr<const INodeDefinitionProvider> registry) {
  const LoopAnalysisResult loops = LoopValidation::Analyze(graph, *registry);
  ScopeAnalysis scopes(graph, *registry, &loops);
  const ScopeAnalysisResult analysis = scopes.Run();

  auto badged = std::make_shared<std::unordered_set<std::string>>();
  for (const auto& [nodeId, scopeIds] : analysis.Membership) {
    if (!scopeIds.empty()) badged->insert(nodeId);
  }
  // The registry is moved only now because both analyses above dereference it. Copies of the
  // function share one read-only set.
  return [registry = std::move(registry), badged = std::shared_ptr<const std::unordered_set<std::string>>(badged)](
             const NodeModel& node) {
    const NodeDescriptor& descriptor = registry->Factory(node.TypeId()).Definition().Descriptor;
    return EstimatedNodeSize::Of(node, descriptor, badged->contains(node.Id()));
  };
}

}  // namespace quorb
