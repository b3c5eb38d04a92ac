// Scope findings: member names and printing.
#include "core/validation/ScopeFinding.h"

namespace quorb {

// Turns findings into text for messages and test output. Two lookups map the enum values to their
// names, and the stream operator combines those names with the scope id, the node ids and the
// detail. The names are string literals, so the returned views stay valid for the whole run of the
// program.
std::string_view ToString(ScopeFindingTier tier) noexcept {
  // Every value other than Structural prints as PairShape, so a further tier would need its own
  // case here.
  return tier == ScopeFindingTier::Structural ? "Structural" : "PairShape";
}

std::string_view ToString(ScopeFindingKind kind) noexcept {
  switch (kind) {
    case ScopeFindingKind::UnpairedScopeBegin: return "UnpairedScopeBegin";
    case ScopeFindingKind::UnpairedScopeEnd: return "UnpairedScopeEnd";
    case ScopeFindingKind::ScopeIdCollision: return "ScopeIdCollision";
    case ScopeFindingKind::DuplicateScopeEnd: return "DuplicateScopeEnd";
    case ScopeFindingKind::ScopeRegionNotAllOf: return "ScopeRegionNotAllOf";
    case ScopeFindingKind::ScopeRegionUnguaranteedOutput: return "ScopeRegionUnguaranteedOutput";
    case ScopeFindingKind::ScopeRegionEscapes: return "ScopeRegionEscapes";
    case ScopeFindingKind::ScopeRegionExternalInput: return "ScopeRegionExternalInput";
    case ScopeFindingKind::ScopeRegionUnsafePolicy: return "ScopeRegionUnsafePolicy";
    case ScopeFindingKind::ScopeEndNotReached: return "ScopeEndNotReached";
    case ScopeFindingKind::ScopeBeginInLoop: return "ScopeBeginInLoop";
    case ScopeFindingKind::ScopeEndInLoop: return "ScopeEndInLoop";
    case ScopeFindingKind::ScopeBeginInBranch: return "ScopeBeginInBranch";
    case ScopeFindingKind::ScopeEndInBranch: return "ScopeEndInBranch";
    case ScopeFindingKind::ScopeBoundaryCrossesLoop: return "ScopeBoundaryCrossesLoop";
    case ScopeFindingKind::ScopeImproperNesting: return "ScopeImproperNesting";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "UnpairedScopeBegin";
}

std::ostream& operator<<(std::ostream& out, const ScopeFinding& finding) {
  out << ToString(finding.Kind) << " (" << ToString(finding.Tier) << ") scopeId '" << finding.ScopeId << "' [";
  // The separator precedes each id but the first: two ids give "[a, b]", an empty list gives "[]".
  for (std::size_t i = 0; i < finding.NodeIds.size(); ++i) out << (i ? ", " : "") << finding.NodeIds[i];
  return out << "]: " << finding.Detail;
}

}  // namespace quorb
