// The topological sort.
#include "core/execution/GraphTopology.h"

#include "core/common/Ordinal.h"
#include "core/execution/ExecutionErrors.h"

#include <cstddef>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace quorb {

// Orders nodes so that each comes after those it depends on, with ties going to the smallest
// ordinal id. Sort turns ids into positions and drops what it cannot place, then SortIndexed does
// the ordering on positions alone and throws when a cycle leaves nodes unplaced.
std::vector<std::string> GraphTopology::Sort(const std::vector<std::string>& nodeIds,
                                             const std::vector<Dependency>& dependencies) {
  std::vector<std::string_view> ids;
  ids.reserve(nodeIds.size());
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(nodeIds.size());
  for (const auto& id : nodeIds) {
    // A repeated id keeps its first position. The views borrow from nodeIds, which outlives them
    // here.
    if (index.emplace(id, ids.size()).second) ids.push_back(id);
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  pairs.reserve(dependencies.size());
  for (const auto& [from, to] : dependencies) {
    auto fromIt = index.find(from);
    auto toIt = index.find(to);
    // A dependency naming an unlisted node is ignored, not an error.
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
  // Successors of every node in one array, each node's run sorted and rid of repeats (a repeated pair counts
  // once). Their order does not matter: the smallest ready id is placed next whatever order it became ready in.
  const std::size_t n = ids.size();
  std::vector<std::size_t> first(n + 1, 0);
  for (const auto& [from, to] : dependencies) {
    // Counting one slot ahead lets the running sum below turn counts into start offsets.
    if (from < n && to < n) ++first[from + 1];
  }
  for (std::size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<std::size_t> successors(first[n]);
  {
    // A copy serves as write cursors, so the offsets in first stay intact.
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const auto& [from, to] : dependencies) {
      if (from < n && to < n) successors[next[from]++] = to;
    }
  }
  std::vector<std::size_t> inDegree(n, 0);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto begin = successors.begin() + static_cast<std::ptrdiff_t>(first[i]);
    auto end = successors.begin() + static_cast<std::ptrdiff_t>(first[i + 1]);
    if (end - begin > 1) {
      std::sort(begin, end);
      end = std::unique(begin, end);
    }
    // Compacts in place: kept never passes the read position, and first[i + 1] was read before it
    // is overwritten. With three nodes and pairs (0,2), (0,1), (0,2), successors 2,1,2 become 1,2
    // and first goes from 0,3,3,3 to 0,2,2,2.
    first[i] = kept;
    for (auto it = begin; it != end; ++it) {
      ++inDegree[*it];
      successors[kept++] = *it;
    }
  }
  first[n] = kept;

  // The ready ids as a min-heap by ordinal id: the smallest ready id is placed next.
  const auto later = [&ids](std::size_t a, std::size_t b) { return OrdinalLessThan(ids[b], ids[a]); };
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (inDegree[i] == 0) ready.push_back(i);
  }
  std::make_heap(ready.begin(), ready.end(), later);
  std::vector<std::size_t> order;
  order.reserve(n);
  while (!ready.empty()) {
    std::pop_heap(ready.begin(), ready.end(), later);
    const std::size_t next = ready.back();
    ready.pop_back();
    order.push_back(next);
    for (std::size_t k = first[next]; k < first[next + 1]; ++k) {
      // Repeats were removed above, so the count reaches zero exactly once, when the last
      // predecessor is placed.
      if (--inDegree[successors[k]] == 0) {
        ready.push_back(successors[k]);
        std::push_heap(ready.begin(), ready.end(), later);
      }
    }
  }
  // Nodes on a cycle, or behind one, never reach zero; a node depending on itself counts too.
  if (order.size() < n) throw GraphCycleException();
  return order;
}

}  // namespace quorb
