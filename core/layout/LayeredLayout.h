// LayeredLayout: positions for a flow without any — columns by longest path, median-ordered rows, stacked parts.
#pragma once

#include "core/graph/GraphModel.h"
#include "core/layout/LayoutGeometry.h"
#include "core/layout/LayoutOptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorb {

// Places nodes left to right in columns by their longest distance from a source along the layout edges
// (LayoutEdges), orders each column by median sweeps, centres the columns of one weakly connected part on a
// common middle line and stacks the parts top to bottom, the part holding the smallest id first. Nodes on or
// behind a cycle of template references share one column after every other. Every order and tie compares
// node ids ordinally, so one graph always yields the same positions.
class LayeredLayout {
public:
  static constexpr NodeSize kDefaultSize{160, 80};

  // The top-left corner of every node of `graph`. `sizeOf` is called once per node, in id order, before
  // anything else (never for an empty graph); without it every node is kDefaultSize. Without options the
  // LayoutOptions defaults apply. Raises nothing of its own; what `sizeOf` throws ends the call unchanged.
  // Thread-safe while nobody writes the graph.
  static LayoutPositions Compute(const GraphModel& graph, const NodeSizeFunction& sizeOf = {},
                                 const std::optional<LayoutOptions>& options = std::nullopt);

private:
  // Nodes are their ranks in ordinal id order throughout.
  using Adjacency = std::vector<std::vector<std::uint32_t>>;
  // Buffers OrderByMedian reuses from column to column.
  struct MedianScratch {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Keyed;
    std::vector<std::uint32_t> Around;
  };

  // Longest path from a source; everything never released (on or behind a cycle) gets one layer past the
  // greatest.
  static std::vector<std::uint32_t> AssignLayers(const Adjacency& successors, const Adjacency& predecessors);
  // Weakly connected components, each in id order, ordered by their smallest id.
  static std::vector<std::vector<std::uint32_t>> Components(const Adjacency& successors);
  // Local positions of one component's nodes, every column centred on y = 0. `index` is scratch of one entry
  // per node of the graph.
  static void LayoutComponent(const std::vector<std::uint32_t>& component, const std::vector<std::uint32_t>& layers,
                              const Adjacency& successors, const Adjacency& predecessors,
                              const std::vector<NodeSize>& sizes, const LayoutOptions& options,
                              std::vector<std::uint32_t>& index, std::vector<LayoutPosition>& positions);
  // Sorts one column by the median index of each node's neighbours, a node without neighbours keeping its
  // place as its key; ties by id.
  static void OrderByMedian(std::span<std::uint32_t> bucket, const Adjacency& neighbours,
                            const std::vector<std::uint32_t>& index, MedianScratch& scratch);
};

}  // namespace quorb
