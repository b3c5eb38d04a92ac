// What became of each node in each correlation, with the failures and skipped nodes a run reports.
#pragma once

#include "core/dataflow/Correlation.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/execution/SlotKey.h"
#include "core/execution/SlotKeyTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorb {

// What became of a node in one correlation. The scheduler records the first three; Canceled is never recorded.
enum class BranchOutcome : std::int32_t {
  Produced = 0,
  RoutedSkip = 1,
  Failed = 2,
  Canceled = 3,
};

// Outcomes by (node, correlation), failures in recording order, skipped node ids in order of first insertion.
// Only grows during a run. Scheduler loop only; no lock.
class OutcomeMap {
public:
  static constexpr const char* kDefaultFailure = "Node reported failure.";

  // Stores the outcome (a later one replaces an earlier one for the same pair). Failed also appends (node,
  // error) to the failures, with kDefaultFailure when the error is none; RoutedSkip also adds the node to the
  // skipped nodes. Scheduler loop only.
  void Record(const std::string& nodeId, const Correlation& correlation, BranchOutcome outcome,
              const std::optional<std::string>& error = std::nullopt);

  // Stores RoutedSkip and adds the node to the skipped nodes. Scheduler loop only.
  void RecordImpossible(const std::string& nodeId, const Correlation& correlation);

  // The outcome of the pair, or none. Scheduler loop only.
  std::optional<BranchOutcome> TryGet(std::string_view nodeId, const Correlation& correlation) const;
  bool HasOutcome(std::string_view nodeId, const Correlation& correlation) const {
    return TryGet(nodeId, correlation).has_value();
  }

  // ---- The same by node index, once IndexNodes has numbered the node ids (the scheduler's hot path). The
  // two forms share one table: an outcome recorded by id is found by index and the other way round. ----

  // Numbers `nodeIds` 0, 1, 2, … (a repeated id keeps its first number); call once, before anything is
  // recorded. Scheduler loop only.
  void IndexNodes(std::vector<std::string> nodeIds);
  void Record(std::int32_t node, const Correlation& correlation, BranchOutcome outcome,
              const std::optional<std::string>& error = std::nullopt);
  void RecordImpossible(std::int32_t node, const Correlation& correlation);
  std::optional<BranchOutcome> TryGet(std::int32_t node, const Correlation& correlation) const;
  bool HasOutcome(std::int32_t node, const Correlation& correlation) const {
    return TryGet(node, correlation).has_value();
  }
  // How many outcomes were recorded for the indexed node so far: unchanged means nothing of it was resolved
  // since it was last read. Scheduler loop only.
  std::uint64_t RecordCount(std::int32_t node) const noexcept { return recordCounts_[static_cast<std::size_t>(node)]; }

  // The failures in recording order and the skipped node ids. Scheduler loop only.
  const std::vector<NodeFailure>& Failures() const noexcept { return failures_; }
  const std::vector<std::string>& SkippedNodeIds() const noexcept { return skipped_; }

private:
  struct Key {
    std::string NodeId;
    Correlation Corr;
  };
  struct KeyView {
    std::string_view NodeId;
    const Correlation& Corr;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Key& key) const noexcept { return Combine(key.NodeId, key.Corr); }
    std::size_t operator()(const KeyView& key) const noexcept { return Combine(key.NodeId, key.Corr); }
    static std::size_t Combine(std::string_view nodeId, const Correlation& corr) noexcept;
  };
  struct KeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return a.NodeId == b.NodeId && a.Corr == b.Corr;
    }
  };

  static constexpr std::int8_t kNone = -1;

  std::int32_t FindNode(std::string_view nodeId) const;
  void AddSkipped(const std::string& nodeId);
  void AddSkipped(std::int32_t node);

  // Indexed nodes: the root outcome in a plain array, other correlations by (index, correlation).
  std::vector<std::string> ids_;
  std::vector<std::uint64_t> recordCounts_;
  // id → index, built on the first lookup by id (the scheduler's hot path asks by index only).
  mutable std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> index_;
  std::vector<std::int8_t> rootOutcomes_;
  std::vector<bool> skippedIndexed_;
  SlotKeyTable<BranchOutcome> indexedOutcomes_;
  // Per indexed node, the last correlation asked about or recorded and its outcome: the scheduler asks about one
  // node's current correlation many times in a row, and each search of the growing table is a cache miss.
  struct Recent {
    Correlation Corr;
    std::int8_t Outcome = kNone;
    bool Valid = false;
  };
  mutable std::vector<Recent> recent_;
  // Ids that were not indexed.
  std::unordered_map<Key, BranchOutcome, KeyHash, KeyEqual> outcomes_;
  std::vector<NodeFailure> failures_;
  std::vector<std::string> skipped_;
  std::set<std::string, std::less<>> skippedSet_;
};

}  // namespace quorb
