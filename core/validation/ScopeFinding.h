// ScopeFinding: one defect of a flow's lifecycle scopes, its kind and its tier.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

enum class ScopeFindingTier : std::int32_t {
  PairShape = 0,   // pairing defects: begins and ends by scope id
  Structural = 1,  // region and nesting defects
};

enum class ScopeFindingKind : std::int32_t {
  UnpairedScopeBegin = 0,
  UnpairedScopeEnd = 1,
  ScopeIdCollision = 2,
  DuplicateScopeEnd = 3,
  ScopeRegionNotAllOf = 4,
  ScopeRegionUnguaranteedOutput = 5,
  ScopeRegionEscapes = 6,
  ScopeRegionExternalInput = 7,
  ScopeRegionUnsafePolicy = 8,
  ScopeEndNotReached = 9,
  ScopeBeginInLoop = 10,
  ScopeEndInLoop = 11,
  ScopeBeginInBranch = 12,
  ScopeEndInBranch = 13,
  ScopeBoundaryCrossesLoop = 14,
  ScopeImproperNesting = 15,
};

// The member names ("PairShape", "UnpairedScopeBegin", ...), as the engine's refusal prints them. Thread-safe.
std::string_view ToString(ScopeFindingTier tier) noexcept;
std::string_view ToString(ScopeFindingKind kind) noexcept;

// An immutable record; members in this order, compared member by member.
struct ScopeFinding {
  ScopeFindingKind Kind = ScopeFindingKind::UnpairedScopeBegin;
  ScopeFindingTier Tier = ScopeFindingTier::PairShape;
  std::string ScopeId;
  // The nodes concerned; which ones depends on the kind.
  std::vector<std::string> NodeIds;
  // An English sentence for the user.
  std::string Detail;

  friend bool operator==(const ScopeFinding&, const ScopeFinding&) = default;
};

// "<Kind> (<Tier>) scopeId '<id>' [a, b]: <Detail>", for test output. Thread-safe.
std::ostream& operator<<(std::ostream& out, const ScopeFinding& finding);

}  // namespace quorb
