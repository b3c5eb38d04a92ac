// The outcome map.
#include "core/execution/OutcomeMap.h"

#include "core/abstractions/HashCombine.h"

namespace quorb {

// Keeps the latest outcome for each node and correlation, plus the run's failures and skipped
// nodes. Calls by id go to the indexed form when the id was numbered by IndexNodes, and otherwise
// to a separate hash map. Indexed root outcomes sit in an array; other correlations go to a table
// fronted by a one-entry cache per node. Record and TryGet both maintain that cache, so writes to
// the table must pass through Record.
std::size_t OutcomeMap::KeyHash::Combine(std::string_view nodeId, const Correlation& corr) noexcept {
  std::size_t seed = std::hash<std::string_view>{}(nodeId);
  HashCombine(seed, corr);
  return seed;
}

void OutcomeMap::IndexNodes(std::vector<std::string> nodeIds) {
  ids_ = std::move(nodeIds);
  index_.clear();
  // Sized once here; the indexed methods use the node number without a range check, so it must
  // come from this numbering.
  rootOutcomes_.assign(ids_.size(), kNone);
  recordCounts_.assign(ids_.size(), 0);
  skippedIndexed_.assign(ids_.size(), false);
  recent_.assign(ids_.size(), Recent{});
}

std::int32_t OutcomeMap::FindNode(std::string_view nodeId) const {
  if (ids_.empty()) return -1;
  if (index_.empty()) {
    index_.reserve(ids_.size());
    // For ids a, b, a the map holds a → 0 and b → 1, since try_emplace leaves an existing entry
    // alone.
    for (std::size_t i = 0; i < ids_.size(); ++i) index_.try_emplace(ids_[i], static_cast<std::int32_t>(i));
  }
  const auto it = index_.find(nodeId);
  return it == index_.end() ? -1 : it->second;
}

void OutcomeMap::Record(const std::string& nodeId, const Correlation& correlation, BranchOutcome outcome,
                        const std::optional<std::string>& error) {
  // Redirecting numbered ids keeps each pair in one place, whichever form recorded it.
  if (const std::int32_t node = FindNode(nodeId); node >= 0) {
    Record(node, correlation, outcome, error);
    return;
  }
  outcomes_.insert_or_assign(Key{nodeId, correlation}, outcome);
  if (outcome == BranchOutcome::Failed) failures_.emplace_back(nodeId, error.value_or(kDefaultFailure));
  if (outcome == BranchOutcome::RoutedSkip) AddSkipped(nodeId);
}

void OutcomeMap::RecordImpossible(const std::string& nodeId, const Correlation& correlation) {
  Record(nodeId, correlation, BranchOutcome::RoutedSkip);
}

std::optional<BranchOutcome> OutcomeMap::TryGet(std::string_view nodeId, const Correlation& correlation) const {
  if (const std::int32_t node = FindNode(nodeId); node >= 0) return TryGet(node, correlation);
  // The view key lets the lookup hash and compare without building a string or copying the
  // correlation.
  auto it = outcomes_.find(KeyView{nodeId, correlation});
  if (it == outcomes_.end()) return std::nullopt;
  return it->second;
}

void OutcomeMap::Record(std::int32_t node, const Correlation& correlation, BranchOutcome outcome,
                        const std::optional<std::string>& error) {
  // Counts calls, not distinct pairs: replacing an outcome also raises it, so a reader comparing
  // counts notices the change.
  ++recordCounts_[static_cast<std::size_t>(node)];
  // A node has just one root correlation, so a single slot per node is enough and the cache is not
  // involved.
  if (correlation.IsRoot()) {
    rootOutcomes_[static_cast<std::size_t>(node)] = static_cast<std::int8_t>(outcome);
  } else {
    Recent& recent = recent_[static_cast<std::size_t>(node)];
    if (recent.Valid && recent.Corr.SameAs(correlation)) {
      // The last look at this very correlation is current (every record of the node passes here): when it found
      // nothing, there is nothing to search for.
      if (recent.Outcome == kNone) {
        indexedOutcomes_.EmplaceNew(node, correlation, outcome);
      } else {
        *indexedOutcomes_.TryEmplace(node, correlation, outcome).first = outcome;
      }
      recent.Outcome = static_cast<std::int8_t>(outcome);
    } else {
      *indexedOutcomes_.TryEmplace(node, correlation, outcome).first = outcome;
      recent = Recent{correlation, static_cast<std::int8_t>(outcome), true};
    }
  }
  if (outcome == BranchOutcome::Failed) {
    failures_.emplace_back(ids_[static_cast<std::size_t>(node)], error.value_or(kDefaultFailure));
  }
  if (outcome == BranchOutcome::RoutedSkip) AddSkipped(node);
}

void OutcomeMap::RecordImpossible(std::int32_t node, const Correlation& correlation) {
  Record(node, correlation, BranchOutcome::RoutedSkip);
}

std::optional<BranchOutcome> OutcomeMap::TryGet(std::int32_t node, const Correlation& correlation) const {
  if (correlation.IsRoot()) {
    const std::int8_t outcome = rootOutcomes_[static_cast<std::size_t>(node)];
    if (outcome == kNone) return std::nullopt;
    return static_cast<BranchOutcome>(outcome);
  }
  // The same correlation object as last time: its outcome cannot have changed without a Record, which updates
  // the entry.
  Recent& recent = recent_[static_cast<std::size_t>(node)];
  // Reading may rewrite the cache although the method is const, so even lookups belong on the
  // scheduler loop.
  if (!recent.Valid || !recent.Corr.SameAs(correlation)) {
    const BranchOutcome* found = indexedOutcomes_.Find(node, correlation);
    // A miss is cached as well; that is what lets a following Record of the same correlation
    // insert without searching.
    recent = Recent{correlation, found == nullptr ? kNone : static_cast<std::int8_t>(*found), true};
  }
  if (recent.Outcome == kNone) return std::nullopt;
  return static_cast<BranchOutcome>(recent.Outcome);
}

void OutcomeMap::AddSkipped(const std::string& nodeId) {
  // The set filters repeats while the vector keeps the order of first insertion.
  if (skippedSet_.insert(nodeId).second) skipped_.push_back(nodeId);
}

void OutcomeMap::AddSkipped(std::int32_t node) {
  // The flag spares the string lookup when an indexed node is skipped again in another
  // correlation.
  if (skippedIndexed_[static_cast<std::size_t>(node)]) return;
  skippedIndexed_[static_cast<std::size_t>(node)] = true;
  AddSkipped(ids_[static_cast<std::size_t>(node)]);
}

}  // namespace quorb
