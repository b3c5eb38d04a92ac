// The parts a gather node has collected, per outer correlation and scatter.
#pragma once

#include "core/abstractions/Message.h"
#include "core/dataflow/Correlation.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorb {

// One per gather node: (outer correlation, parts id) → entry. Entries stay after they were emitted.
// Scheduler loop only; no lock.
class GatherTable {
public:
  struct Entry {
    // Part index → message, sorted by index.
    std::map<std::int32_t, Message> Parts;
    // Part indices that will never arrive.
    std::set<std::int32_t> DeadIndices;
    // The number of parts, once known.
    std::optional<std::int32_t> Count;
    bool Emitted = false;

    // The count is known and parts + dead indices reach it. Scheduler loop only.
    bool IsComplete() const noexcept {
      return Count.has_value() &&
             static_cast<std::int64_t>(Parts.size()) + static_cast<std::int64_t>(DeadIndices.size()) >= *Count;
    }
  };

  // The entry for the pair, created empty when missing (second: whether it was created). The reference stays
  // valid while the table lives. Scheduler loop only.
  std::pair<Entry&, bool> GetOrCreate(const Correlation& outer, std::string_view partsId);

  // The entry for the pair, or null. Scheduler loop only.
  const Entry* Find(const Correlation& outer, std::string_view partsId) const;

  // Entries held. Scheduler loop only.
  std::size_t Size() const noexcept { return entries_.size(); }

private:
  struct Key {
    Correlation Outer;
    std::string PartsId;
  };
  struct KeyView {
    const Correlation& Outer;
    std::string_view PartsId;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Key& key) const noexcept { return Combine(key.Outer, key.PartsId); }
    std::size_t operator()(const KeyView& key) const noexcept { return Combine(key.Outer, key.PartsId); }
    static std::size_t Combine(const Correlation& outer, std::string_view partsId) noexcept;
  };
  struct KeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return a.PartsId == b.PartsId && a.Outer == b.Outer;
    }
  };

  std::unordered_map<Key, Entry, KeyHash, KeyEqual> entries_;
};

}  // namespace quorb
