// The outcome map.
#include "core/execution/OutcomeMap.h"

#include "core/abstractions/HashCombine.h"

namespace quorb {

std::size_t OutcomeMap::KeyHash::Combine(std::string_view nodeId, const Correlation& corr) noexcept {
  std::size_t seed = std::hash<std::string_view>{}(nodeId);
  HashCombine(seed, corr);
  return seed;
}

void OutcomeMap::Record(const std::string& nodeId, const Correlation& correlation, BranchOutcome outcome,
                        const std::optional<std::string>& error) {
  outcomes_.insert_or_assign(Key{nodeId, correlation}, outcome);
  if (outcome == BranchOutcome::Failed) failures_.emplace_back(nodeId, error.value_or(kDefaultFailure));
  if (outcome == BranchOutcome::RoutedSkip) AddSkipped(nodeId);
}

void OutcomeMap::RecordImpossible(const std::string& nodeId, const Correlation& correlation) {
  outcomes_.insert_or_assign(Key{nodeId, correlation}, BranchOutcome::RoutedSkip);
  AddSkipped(nodeId);
}

std::optional<BranchOutcome> OutcomeMap::TryGet(std::string_view nodeId, const Correlation& correlation) const {
  auto it = outcomes_.find(KeyView{nodeId, correlation});
  if (it == outcomes_.end()) return std::nullopt;
  return it->second;
}

void OutcomeMap::AddSkipped(const std::string& nodeId) {
  if (skippedSet_.insert(nodeId).second) skipped_.push_back(nodeId);
}

}  // namespace quorb
