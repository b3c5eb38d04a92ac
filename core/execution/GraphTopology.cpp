// The topological sort.
#include "core/execution/GraphTopology.h"

#include "core/common/Ordinal.h"
#include "core/execution/ExecutionErrors.h"

#include <cstddef>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorb {

std::vector<std::string> GraphTopology::Sort(const std::vector<std::string>& nodeIds,
                                             const std::vector<Dependency>& dependencies) {
  struct Node {
    std::vector<std::size_t> successors;  // in the order they were first added
    std::unordered_set<std::size_t> successorSet;
    std::size_t inDegree = 0;
  };
  std::vector<std::string_view> ids;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& id : nodeIds) {
    if (index.emplace(id, ids.size()).second) ids.push_back(id);
  }
  std::vector<Node> nodes(ids.size());
  for (const auto& [from, to] : dependencies) {
    auto fromIt = index.find(from);
    auto toIt = index.find(to);
    if (fromIt == index.end() || toIt == index.end()) continue;
    Node& source = nodes[fromIt->second];
    if (source.successorSet.insert(toIt->second).second) {
      source.successors.push_back(toIt->second);
      ++nodes[toIt->second].inDegree;
    }
  }

  auto byId = [&ids](std::size_t a, std::size_t b) { return OrdinalLessThan(ids[a], ids[b]); };
  std::set<std::size_t, decltype(byId)> ready(byId);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].inDegree == 0) ready.insert(i);
  }
  std::vector<std::string> order;
  order.reserve(ids.size());
  while (!ready.empty()) {
    const std::size_t next = *ready.begin();
    ready.erase(ready.begin());
    order.emplace_back(ids[next]);
    for (std::size_t successor : nodes[next].successors) {
      if (--nodes[successor].inDegree == 0) ready.insert(successor);
    }
  }
  if (order.size() < ids.size()) throw GraphCycleException();
  return order;
}

}  // namespace quorb
