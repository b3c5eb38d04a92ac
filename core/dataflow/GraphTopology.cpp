// The topological sort.
#include "core/dataflow/GraphTopology.h"

#include "core/common/Ordinal.h"
#include "core/dataflow/ExecutionErrors.h"

#include <cstddef>
#include <algorithm>
#include <string_view>
#include <unordered_map>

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

namespace {

// The dependency graph of n numbered ids: the successors of every id in one array (id i's run from First[i] to
// First[i + 1], sorted and rid of repeats: a repeated pair counts once) and how many predecessors each id has.
struct Successors {
  std::vector<std::size_t> First;
  std::vector<std::size_t> List;
  std::vector<std::size_t> InDegree;

  Successors(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& dependencies)
      : First(n + 1, 0), InDegree(n, 0) {
    for (const auto& [from, to] : dependencies) {
      if (from < n && to < n) ++First[from + 1];
    }
    for (std::size_t i = 0; i < n; ++i) First[i + 1] += First[i];
    List.resize(First[n]);
    {
      std::vector<std::size_t> next(First.begin(), First.end() - 1);
      for (const auto& [from, to] : dependencies) {
        if (from < n && to < n) List[next[from]++] = to;
      }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto begin = List.begin() + static_cast<std::ptrdiff_t>(First[i]);
      auto end = List.begin() + static_cast<std::ptrdiff_t>(First[i + 1]);
      if (end - begin > 1) {
        std::sort(begin, end);
        end = std::unique(begin, end);
      }
      First[i] = kept;
      for (auto it = begin; it != end; ++it) {
        ++InDegree[*it];
        List[kept++] = *it;
      }
    }
    First[n] = kept;
  }

  // Places `id`: its successors lose a predecessor, and those left with none are handed to `ready`.
  template <class Ready>
  void Place(std::size_t id, Ready&& ready) {
    for (std::size_t k = First[id]; k < First[id + 1]; ++k) {
      if (--InDegree[List[k]] == 0) ready(List[k]);
    }
  }
};

}  // namespace

std::vector<std::size_t> GraphTopology::SortIndexed(
    const std::vector<std::string_view>& ids, const std::vector<std::pair<std::size_t, std::size_t>>& dependencies) {
  // The order of a node's successors does not matter: the smallest ready id is placed next whatever order it
  // became ready in.
  const std::size_t n = ids.size();
  Successors graph(n, dependencies);

  // The ready ids as a min-heap by ordinal id: the smallest ready id is placed next.
  const auto later = [&ids](std::size_t a, std::size_t b) { return OrdinalLessThan(ids[b], ids[a]); };
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (graph.InDegree[i] == 0) ready.push_back(i);
  }
  std::make_heap(ready.begin(), ready.end(), later);
  std::vector<std::size_t> order;
  order.reserve(n);
  while (!ready.empty()) {
    std::pop_heap(ready.begin(), ready.end(), later);
    const std::size_t next = ready.back();
    ready.pop_back();
    order.push_back(next);
    graph.Place(next, [&](std::size_t id) {
      ready.push_back(id);
      std::push_heap(ready.begin(), ready.end(), later);
    });
  }
  if (order.size() < n) throw GraphCycleException();
  return order;
}

void GraphTopology::RequireAcyclic(std::size_t count,
                                   const std::vector<std::pair<std::size_t, std::size_t>>& dependencies) {
  Successors graph(count, dependencies);
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < count; ++i) {
    if (graph.InDegree[i] == 0) ready.push_back(i);
  }
  std::size_t placed = 0;
  while (!ready.empty()) {
    const std::size_t next = ready.back();
    ready.pop_back();
    ++placed;
    graph.Place(next, [&](std::size_t id) { ready.push_back(id); });
  }
  if (placed < count) throw GraphCycleException();
}

}  // namespace quorb
