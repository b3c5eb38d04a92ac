// The engine's one topological sort: deterministic, smallest ready id first, cycles refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

class GraphTopology {
public:
  GraphTopology() = delete;

  using Dependency = std::pair<std::string, std::string>;

  // Orders the distinct ids so that for every pair (a, b) — b depends on a — a comes before b, taking at every
  // position the ordinally smallest id whose predecessors are all placed. Pairs naming an id outside the set are
  // ignored; a repeated pair counts once. Throws GraphCycleException when the ids cannot all be ordered; nothing
  // partial is returned. Thread-safe.
  static std::vector<std::string> Sort(const std::vector<std::string>& nodeIds,
                                       const std::vector<Dependency>& dependencies);

  // The same order over ids already numbered: `ids` distinct, each pair (a, b) naming positions in `ids`
  // (positions out of range are ignored). Returns the positions in order. Thread-safe.
  static std::vector<std::size_t> SortIndexed(const std::vector<std::string_view>& ids,
                                              const std::vector<std::pair<std::size_t, std::size_t>>& dependencies);

  // Throws GraphCycleException when `count` numbered ids cannot all be ordered by the pairs, as SortIndexed would;
  // for a caller that needs no order, it compares no ids. Thread-safe.
  static void RequireAcyclic(std::size_t count, const std::vector<std::pair<std::size_t, std::size_t>>& dependencies);
};

}  // namespace quorb
