// LayoutEdges: the edges the layered layout places nodes by — wired connections and template references.
#pragma once

#include "core/graph/GraphModel.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorb {

// A record: the node From is placed left of the node To.
struct LayoutEdge {
  std::string From;
  std::string To;

  friend bool operator==(const LayoutEdge&, const LayoutEdge&) = default;
};

// The nodes of a graph in ordinal id order, and each id's rank in that order. Views into the graph: it must
// not change while this lives. Caller's thread.
struct RankedNodes {
  explicit RankedNodes(const GraphModel& graph);

  std::vector<const NodeModel*> Nodes;
  std::unordered_map<std::string_view, std::uint32_t> Rank;
};

class LayoutEdges {
public:
  // A wire (From, To) for every connection, except one into an input that accepts back edges (a loop's
  // return path); (referenced node, node) for every {{nodeId.port}} reference in a node's parameter values.
  // Self edges, ids that are not nodes of the graph and repeated pairs are left out. Ordered by From, then by
  // To, ordinally. Thread-safe while nobody writes the graph.
  static std::vector<LayoutEdge> Forward(const GraphModel& graph);

  // Forward as pairs of ranks in `ranked` (made from the same graph); ascending, without repeats. Thread-safe
  // while nobody writes the graph.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> ForwardRanked(const GraphModel& graph,
                                                                             const RankedNodes& ranked);
};

}  // namespace quorb
