// The topological sort.
#include "core/execution/GraphTopology.h"

#include "core/common/Ordinal.h"
#include "core/execution/ExecutionErrors.h"

#include <cstddef>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorb {

std::vector<std::string> GraphTopology::Sort(const std::vector<std::string>& nodeIds,
                                             const std::vector<Dependency>& dependencies) {
  std::vector<std::string_view> ids;
  ids.reserve(nodeIds.size());
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(nodeIds.size());
  for (const auto& id : nodeIds) {
    if (index.emplace(id, ids.size()).second) ids.push_back(id);
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  pairs.reserve(dependencies.size());
  for (const auto& [from, to] : dependencies) {
    auto fromIt = index.find(from);
    auto toIt = index.find(to);
    if (fromIt == index.end() || toIt == index.end()) continue;
    pairs.emplace_back(fromIt->second, toIt->second);
  }
  std::vector<std::string> order;
  order.reserve(ids.size());
  for (const std::size_t position : SortIndexed(ids, pairs)) order.emplace_back(ids[position]);
  return order;
}

std::vector<std::size_t> GraphTopology::SortIndexed(
    const std::vector<std::string_view>& ids, const std::vector<std::pair<std::size_t, std::size_t>>& dependencies) {
  // Successors in the order first added; a repeated pair counts once. Most nodes have a few successors, so
  // a linear search finds repeats; a node with many keeps a set as well.
  constexpr std::size_t kLinearLimit = 16;
  struct Node {
    std::vector<std::size_t> successors;
    std::unordered_set<std::size_t> successorSet;
    std::size_t inDegree = 0;
  };
  std::vector<Node> nodes(ids.size());
  for (const auto& [from, to] : dependencies) {
    if (from >= nodes.size() || to >= nodes.size()) continue;
    Node& source = nodes[from];
    bool added = false;
    if (source.successors.size() < kLinearLimit) {
      added = std::find(source.successors.begin(), source.successors.end(), to) == source.successors.end();
    } else {
      if (source.successorSet.empty()) source.successorSet.insert(source.successors.begin(), source.successors.end());
      added = source.successorSet.insert(to).second;
    }
    if (added) {
      source.successors.push_back(to);
      if (!source.successorSet.empty()) source.successorSet.insert(to);
      ++nodes[to].inDegree;
    }
  }

  // The ready ids as a min-heap by ordinal id: the smallest ready id is placed next.
  const auto later = [&ids](std::size_t a, std::size_t b) { return OrdinalLessThan(ids[b], ids[a]); };
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].inDegree == 0) ready.push_back(i);
  }
  std::make_heap(ready.begin(), ready.end(), later);
  std::vector<std::size_t> order;
  order.reserve(ids.size());
  while (!ready.empty()) {
    std::pop_heap(ready.begin(), ready.end(), later);
    const std::size_t next = ready.back();
    ready.pop_back();
    order.push_back(next);
    for (std::size_t successor : nodes[next].successors) {
      if (--nodes[successor].inDegree == 0) {
        ready.push_back(successor);
        std::push_heap(ready.begin(), ready.end(), later);
      }
    }
  }
  if (order.size() < ids.size()) throw GraphCycleException();
  return order;
}

}  // namespace quorb
