// The gather table.
#include "core/execution/GatherTable.h"

#include "core/abstractions/HashCombine.h"

namespace quorb {

// Finds and creates gather entries under a two-part key. Lookups hash a borrowed view and inserts
// hash an owning key, and both go through this one function, because equal keys must hash alike
// for a view to find its stored entry.
std::size_t GatherTable::KeyHash::Combine(const Correlation& outer, std::string_view partsId) noexcept {
  std::size_t seed = outer.Hash();
  HashCombine(seed, partsId);
  return seed;
}

std::pair<GatherTable::Entry&, bool> GatherTable::GetOrCreate(const Correlation& outer, std::string_view partsId) {
  auto it = entries_.find(KeyView{outer, partsId});
  if (it != entries_.end()) return {it->second, false};
  // The id is copied only here, since the stored key must outlive the caller's view.
  auto inserted = entries_.emplace(Key{outer, std::string(partsId)}, Entry{});
  return {inserted.first->second, true};
}

const GatherTable::Entry* GatherTable::Find(const Correlation& outer, std::string_view partsId) const {
  auto it = entries_.find(KeyView{outer, partsId});
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace quorb
