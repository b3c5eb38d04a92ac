// Layout edges and the ranked node order they are keyed by.
#include "core/layout/LayoutEdges.h"

#include "core/common/Ordinal.h"
#include "core/dataflow/TemplateResolver.h"

#include <algorithm>

namespace quorb {

// Turns a graph into a sorted list of left-to-right edges for the layout. RankedNodes fixes the
// ordinal order of the nodes first; ForwardRanked then collects wires and template references as
// rank pairs through one shared filter, and Forward maps those pairs back to ids. The ranks must
// come from the same graph as the edges.
RankedNodes::RankedNodes(const GraphModel& graph) {
  Nodes.reserve(graph.Nodes().size());
  for (const NodeModel& node : graph.Nodes()) Nodes.push_back(&node);
  std::sort(Nodes.begin(), Nodes.end(),
            [](const NodeModel* a, const NodeModel* b) { return OrdinalLessThan(a->Id(), b->Id()); });
  Rank.reserve(Nodes.size());
  for (std::uint32_t rank = 0; rank < Nodes.size(); ++rank) Rank.emplace(Nodes[rank]->Id(), rank);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> LayoutEdges::ForwardRanked(const GraphModel& graph,
                                                                                 const RankedNodes& ranked) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  auto add = [&](std::string_view from, std::string_view to) {
    if (from == to) return;
    // Both ends must be known nodes; a wire or reference naming an absent id adds no edge.
    const auto fromRank = ranked.Rank.find(from);
    const auto toRank = ranked.Rank.find(to);
    if (fromRank == ranked.Rank.end() || toRank == ranked.Rank.end()) return;
    edges.emplace_back(fromRank->second, toRank->second);
  };

  for (const ConnectionModel& connection : graph.Connections()) {
    const NodeModel* target = graph.FindNode(connection.ToNode);
    const PortDescriptor* port = target == nullptr ? nullptr : target->FindInput(connection.ToPort);
    // An unknown target node or port does not count as a back edge, so the wire still goes to
    // `add`, which drops it if an end is missing.
    if (port == nullptr || !port->AcceptsBackEdge) add(connection.FromNode, connection.ToNode);
  }
  for (const NodeModel& node : graph.Nodes()) {
    for (const auto& [name, value] : node.Parameters()) {
      if (!value) continue;
      for (const PortKey& reference : TemplateResolver::ExtractReferences(*value)) add(reference.NodeId, node.Id());
    }
  }

  // Ranks follow the ordinal id order, so sorting the rank pairs orders by From, then To, ordinally.
  std::sort(edges.begin(), edges.end());
  // unique removes only neighbouring repeats, so it relies on the sort. A wire and a reference
  // between the same two nodes become one edge here.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

std::vector<LayoutEdge> LayoutEdges::Forward(const GraphModel& graph) {
  const RankedNodes ranked(graph);
  std::vector<LayoutEdge> edges;
  for (const auto& [from, to] : ForwardRanked(graph, ranked)) {
    edges.push_back(LayoutEdge{ranked.Nodes[from]->Id(), ranked.Nodes[to]->Id()});
  }
  return edges;
}

}  // namespace quorb
