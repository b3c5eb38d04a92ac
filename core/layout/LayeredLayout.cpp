// The layered layout.
#include "core/layout/LayeredLayout.h"

#include "core/layout/LayoutEdges.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorb {
namespace {

// Positions of each node within its column. Only the column just reordered is rebuilt: the others did not
// move, so this matches rebuilding every column after every step without the cost on long chains.
void Reindex(std::span<const std::uint32_t> bucket, std::vector<std::uint32_t>& index) {
  for (std::uint32_t position = 0; position < bucket.size(); ++position) index[bucket[position]] = position;
}

}  // namespace

// Works on ranks, so plain vectors replace maps keyed by id. Layers are assigned once for the
// whole graph, then every component is laid out around y = 0 and moved below the previous one.
// `index` and `positions` are shared by the components without clashing, because no edge joins two
// components and each call writes just its own nodes' entries.
LayoutPositions LayeredLayout::Compute(const GraphModel& graph, const NodeSizeFunction& sizeOf,
                                       const std::optional<LayoutOptions>& options) {
  const LayoutOptions settings = options.value_or(LayoutOptions{});
  const RankedNodes ranked(graph);
  LayoutPositions result;
  const std::size_t count = ranked.Nodes.size();
  if (count == 0) return result;

  std::vector<NodeSize> sizes;
  sizes.reserve(count);
  for (const NodeModel* node : ranked.Nodes) sizes.push_back(sizeOf ? sizeOf(*node) : kDefaultSize);

  Adjacency successors(count);
  Adjacency predecessors(count);
  // The pairs arrive ascending and without repeats, so the adjacency lists are sorted and the size
  // of a predecessor list is a true in-degree, which AssignLayers counts down.
  for (const auto& [from, to] : LayoutEdges::ForwardRanked(graph, ranked)) {
    successors[from].push_back(to);
    predecessors[to].push_back(from);
  }

  const std::vector<std::uint32_t> layers = AssignLayers(successors, predecessors);
  std::vector<std::uint32_t> index(count, 0);
  std::vector<LayoutPosition> positions(count);
  double cursor = settings.OriginY;
  for (const std::vector<std::uint32_t>& component : Components(successors)) {
    LayoutComponent(component, layers, successors, predecessors, sizes, settings, index, positions);
    double top = std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();
    for (const std::uint32_t node : component) {
      top = std::min(top, positions[node].Y);
      bottom = std::max(bottom, positions[node].Y + sizes[node].Height);
    }
    // Moves the component's highest card edge to `cursor`. With default options and two cards 80
    // high in one column, local y runs from -94 to 94: a cursor of 80 gives a shift of 174, a
    // bottom of 268 and a next cursor of 388.
    const double shift = cursor - top;
    for (const std::uint32_t node : component) positions[node].Y += shift;
    cursor = shift + bottom + settings.ComponentGap;
  }

  // Ranks ascend in the map's own key order, so the end is the right hint and each insertion
  // avoids a tree search.
  for (std::uint32_t node = 0; node < count; ++node) {
    result.emplace_hint(result.end(), ranked.Nodes[node]->Id(), positions[node]);
  }
  return result;
}

// Topological release: a node enters `queue` once all its predecessors have been taken from it, so
// its layer is final before it is passed on to successors.
std::vector<std::uint32_t> LayeredLayout::AssignLayers(const Adjacency& successors, const Adjacency& predecessors) {
  const std::size_t count = successors.size();
  std::vector<std::uint32_t> layer(count, 0);
  std::vector<std::size_t> inDegree(count);
  std::vector<std::uint32_t> queue;
  queue.reserve(count);
  for (std::uint32_t node = 0; node < count; ++node) {
    inDegree[node] = predecessors[node].size();
    if (inDegree[node] == 0) queue.push_back(node);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t node = queue[head];
    for (const std::uint32_t next : successors[node]) {
      // The maximum makes this the longest path, not the shortest. With edges 0→1, 1→2 and 0→2,
      // node 2 first gets layer 1 from node 0, then layer 2 from node 1.
      layer[next] = std::max(layer[next], layer[node] + 1);
      if (--inDegree[next] == 0) queue.push_back(next);
    }
  }
  // A shortfall means a cycle: its nodes wait for each other and hold back everything behind them.
  if (queue.size() < count) {
    // Released nodes are exactly those whose in-degree reached 0.
    const std::uint32_t top = *std::max_element(layer.begin(), layer.end());
    for (std::uint32_t node = 0; node < count; ++node) {
      if (inDegree[node] != 0) layer[node] = top + 1;
    }
  }
  return layer;
}

// Union-find over the edges with their direction ignored; listing successors is enough, since each
// edge appears there once.
std::vector<std::vector<std::uint32_t>> LayeredLayout::Components(const Adjacency& successors) {
  const std::size_t count = successors.size();
  std::vector<std::uint32_t> parent(count);
  for (std::uint32_t node = 0; node < count; ++node) parent[node] = node;
  auto find = [&parent](std::uint32_t node) {
    while (parent[node] != node) {
      // Path halving: pointing a node at its grandparent shortens later searches and leaves the
      // root unchanged.
      parent[node] = parent[parent[node]];
      node = parent[node];
    }
    return node;
  };
  for (std::uint32_t node = 0; node < count; ++node) {
    for (const std::uint32_t next : successors[node]) {
      const std::uint32_t a = find(node);
      const std::uint32_t b = find(next);
      // The smaller id stays root, so a root is always its component's smallest id.
      if (a < b) parent[b] = a;
      else if (b < a) parent[a] = b;
    }
  }
  std::vector<std::vector<std::uint32_t>> components;
  std::vector<std::size_t> slot(count, 0);
  for (std::uint32_t node = 0; node < count; ++node) {
    const std::uint32_t root = find(node);
    // The root is the smallest id, so this ascending loop meets it before its other members. Its
    // slot is therefore set before line-mates look it up, and components come out ordered by
    // smallest id.
    if (root == node) {
      slot[node] = components.size();
      components.emplace_back();
    }
    components[slot[root]].push_back(node);
  }
  return components;
}

void LayeredLayout::LayoutComponent(const std::vector<std::uint32_t>& component,
                                    const std::vector<std::uint32_t>& layers, const Adjacency& successors,
                                    const Adjacency& predecessors, const std::vector<NodeSize>& sizes,
                                    const LayoutOptions& options, std::vector<std::uint32_t>& index,
                                    std::vector<LayoutPosition>& positions) {
  // Columns side by side in one vector: the component in id order, stably sorted by layer.
  std::vector<std::uint32_t> order = component;
  // Stability matters: it keeps id order inside each layer, which is the final row order when no
  // sweep runs.
  std::stable_sort(order.begin(), order.end(),
                   [&layers](std::uint32_t a, std::uint32_t b) { return layers[a] < layers[b]; });
  std::vector<std::span<std::uint32_t>> buckets;
  // Each run of equal layers becomes a column, so gaps in the layer numbers take no space: layers
  // 0, 1 and 4 give three adjacent columns. The spans point into `order`, which must not be
  // resized from here on.
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && layers[order[end]] == layers[order[begin]]) ++end;
    buckets.emplace_back(order.data() + begin, end - begin);
    begin = end;
  }
  // Every column needs its indices before the first sweep, because an edge may span several
  // columns and a median may read any of them.
  for (const std::span<std::uint32_t> bucket : buckets) Reindex(bucket, index);

  MedianScratch scratch;
  auto reorder = [&](std::span<std::uint32_t> bucket, const Adjacency& neighbours) {
    // A column of one node cannot change.
    if (bucket.size() < 2) return;
    OrderByMedian(bucket, neighbours, index, scratch);
    // The next column's medians read these indices, so they must reflect the new order at once.
    Reindex(bucket, index);
  };
  const auto columns = static_cast<std::ptrdiff_t>(buckets.size());
  for (std::int32_t sweep = 0; sweep < options.CrossingSweeps; ++sweep) {
    // Even sweeps run rightwards and follow predecessors, odd ones run back and follow successors.
    // Each skips the column it starts from. The counter is signed so that a single column starts
    // the backward loop at -1 and ends it.
    if (sweep % 2 == 0) {
      for (std::ptrdiff_t i = 1; i < columns; ++i) reorder(buckets[i], predecessors);
    } else {
      for (std::ptrdiff_t i = columns - 2; i >= 0; --i) reorder(buckets[i], successors);
    }
  }

  double x = options.OriginX;
  for (const std::span<std::uint32_t> bucket : buckets) {
    double widest = -std::numeric_limits<double>::infinity();
    double total = 0;
    for (const std::uint32_t node : bucket) {
      widest = std::max(widest, sizes[node].Width);
      total += sizes[node].Height;
    }
    // Half the column's full height above the middle line: two cards of 80 with a gap of 28 give
    // -(28 + 160) / 2 = -94. A bucket holds at least one node, so size() - 1 cannot wrap.
    double y = -(options.RowGap * static_cast<double>(bucket.size() - 1) + total) * 0.5;
    for (const std::uint32_t node : bucket) {
      positions[node] = LayoutPosition{x, y};
      y = y + sizes[node].Height + options.RowGap;
    }
    // Cards share their column's left edge, and the widest one sets the next: 80 + 160 + 80 = 320
    // with default sizes and options.
    x = x + widest + options.ColumnGap;
  }
}

void LayeredLayout::OrderByMedian(std::span<std::uint32_t> bucket, const Adjacency& neighbours,
                                  const std::vector<std::uint32_t>& index, MedianScratch& scratch) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& keyed = scratch.Keyed;
  std::vector<std::uint32_t>& around = scratch.Around;
  keyed.clear();
  for (std::uint32_t position = 0; position < bucket.size(); ++position) {
    const std::uint32_t node = bucket[position];
    around.clear();
    for (const std::uint32_t neighbour : neighbours[node]) around.push_back(index[neighbour]);
    // Keys are rows of neighbours, or the node's own row if it has none. Neighbour rows {4, 0, 2}
    // give 2, and {1, 3} give 3.
    std::uint32_t key = position;
    if (!around.empty()) {
      // The entry at count / 2 of the sorted list: the upper middle for an even count.
      const auto middle = around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2);
      // Only the middle entry is needed, so a partial ordering replaces a full sort.
      std::nth_element(around.begin(), middle, around.end());
      key = *middle;
    }
    keyed.emplace_back(key, node);
  }
  // Ranks are unique, so (key, id) is a total order and the result does not depend on the sort's stability.
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t position = 0; position < bucket.size(); ++position) bucket[position] = keyed[position].second;
}

}  // namespace quorb
