// Sorting (name, position) pairs by name, fast for the short names of ports and nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

// The first eight bytes of `name` as one big-endian number, zero-padded: two names whose prefixes differ are
// ordered as their bytes are.
inline std::uint64_t NamePrefix(std::string_view name) noexcept {
  std::uint64_t prefix = 0;
  const std::size_t n = std::min<std::size_t>(name.size(), 8);
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = (prefix << 8) | (i < n ? static_cast<unsigned char>(name[i]) : 0U);
  }
  return prefix;
}

// Sorts pairs by their first member's bytes, then by their second: the order std::sort gives such pairs. Names
// that differ within their first eight bytes are told apart by one number, without a string comparison.
template <class Pair>
void SortByName(std::vector<Pair>& pairs) {
  struct Keyed {
    std::uint64_t Prefix;
    std::size_t At;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) keyed.push_back({NamePrefix(std::string_view(pairs[i].first)), i});
  std::sort(keyed.begin(), keyed.end(), [&pairs](const Keyed& a, const Keyed& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    const Pair& x = pairs[a.At];
    const Pair& y = pairs[b.At];
    const int order = std::string_view(x.first).compare(std::string_view(y.first));
    return order != 0 ? order < 0 : x.second < y.second;
  });
  std::vector<Pair> sorted;
  sorted.reserve(pairs.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(pairs[k.At]));
  pairs = std::move(sorted);
}

}  // namespace quorb
