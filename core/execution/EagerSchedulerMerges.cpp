// EagerScheduler non-blocking merges, empty scatters and gathers: run inline by the scheduler, never as bodies.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/ReservedKeys.h"
#include "core/validation/LoopValidation.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorb {

namespace {

const std::string kOutPort = "out";
constexpr std::string_view kGatherInput = "in1";

}  // namespace

bool EagerScheduler::DrainReadyMerges() {
  bool any = false;
  for (;;) {
    bool progress = false;
    for (const std::int32_t merge : mergeNodes_) {
      if (stopped_) return any || progress;
      if (ForwardOneReadyMerge(merge)) progress = true;
    }
    for (const auto& [gather, table] : gatherTables_) {
      if (stopped_) return any || progress;
      if (EvaluateGather(gather)) progress = true;
    }
    if (!progress) return any;
    any = true;
  }
}

bool EagerScheduler::ForwardOneReadyMerge(std::int32_t index) {
  const NodeEntry& node = Node(index);
  // Earlier-declared ports win when several queues hold messages.
  std::int32_t edge = -1;
  for (const std::int32_t inbound : node.InboundByInput) {
    if (inbound >= 0 && edgeQueues_[static_cast<std::size_t>(inbound)].Count() > 0) {
      edge = inbound;
      break;
    }
  }
  if (edge < 0 || !AdmissionTestPasses(node)) return false;

  EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(edge)];
  const Correlation correlation = Correlation::FromMessage(queue.Messages().front());
  if (!forwardedCorrelations_[index].insert(correlation).second) {
    // The second message stays queued; the run stops.
    FailNode(index, "non-blocking merge '" + node.Model.Id() +
                        "' received two messages at the same correlation in one logical run; use distinct "
                        "triggers/runs or correlations, or a blocking join.");
    return true;
  }
  const Message message = TakeHead(edge);
  ledger_.MergeConsumed();
  PostCommitProgressed(edge);
  // Nothing more can happen to the merge at this correlation but a second message, which fails it here: the
  // impossible sweep need not look at it again (a merge in a loop would otherwise gain one to look at per
  // iteration).
  std::vector<Correlation>& unresolved = Node(index).Unresolved;
  if (const auto found = std::find(unresolved.rbegin(), unresolved.rend(), correlation); found != unresolved.rend()) {
    unresolved.erase(std::next(found).base());
  }
  if (!CountStep()) return true;
  const Message forwarded{message.Payload,
                          message.Metadata.With(std::string(ReservedKeys::kSequence), Value(messageSequence_++))};
  const CommitCounts counts = CommitMessage(index, kOutPort, forwarded, correlation);
  ledger_.MergeForwarded(counts.Committed, counts.Held);
  return true;
}

GatherTable::Entry& EagerScheduler::GatherEntry(std::int32_t index, const Correlation& outer,
                                                const std::string& partsId) {
  auto [entry, created] = gatherTables_.at(index).GetOrCreate(outer, partsId);
  if (created) {
    ledger_.OpenGather();
    GatherState& state = gatherStates_.at(index);
    state.Open.emplace_back(outer, partsId);
    state.Outers.insert(outer);
  }
  return entry;
}

bool EagerScheduler::EvaluateGather(std::int32_t index) {
  const std::optional<std::int32_t> edge = InboundEdge(index, kGatherInput);
  bool progress = false;

  // Parts waiting in the queue are taken whatever the state of their correlation, so a part that arrives
  // twice is always seen.
  if (edge) {
    std::vector<Correlation> queued;
    for (const Message& message : edgeQueues_[static_cast<std::size_t>(*edge)].Messages()) {
      Correlation correlation = Correlation::FromMessage(message);
      if (correlation.Parts() && std::find(queued.begin(), queued.end(), correlation) == queued.end()) {
        queued.push_back(std::move(correlation));
      }
    }
    for (const Correlation& correlation : queued) {
      bool finished = false;
      if (IngestPart(index, *edge, correlation, finished)) progress = true;
      if (stopped_) return true;
    }
  }

  // Then the correlations that may have gone dead. Those whose part is in (or dead), whose scatter never
  // happened, or whose entry was emitted need no further look and leave the list: a gather in a loop stays O(n).
  NodeEntry& node = Node(index);
  GatherState& state = gatherStates_.at(index);
  const std::vector<Correlation> unresolved = std::move(node.Unresolved);
  node.Unresolved.clear();
  for (const Correlation& correlation : unresolved) {
    if (stopped_) return true;
    bool finished = false;
    if (correlation.Parts()) {
      if (IngestPart(index, edge.value_or(-1), correlation, finished)) progress = true;
    } else {
      if (ResolveGatherFailure(index, correlation)) progress = true;
      finished = outcomes_.HasOutcome(index, correlation) || state.Outers.contains(correlation);
    }
    if (!finished) node.Unresolved.push_back(correlation);
  }
  if (stopped_) return true;

  // Emit the entries that became complete, in the order they were opened.
  for (std::size_t i = 0; i < state.Open.size();) {
    if (stopped_) return true;
    const auto [outer, partsId] = state.Open[i];
    GatherTable::Entry& entry = gatherTables_.at(index).GetOrCreate(outer, partsId).first;
    if (!entry.Emitted && entry.IsComplete()) {
      state.Open.erase(state.Open.begin() + static_cast<std::ptrdiff_t>(i));
      EmitGather(index, outer, entry);
      progress = true;
    } else {
      ++i;
    }
  }
  return progress;
}

bool EagerScheduler::IngestPart(std::int32_t index, std::int32_t edge, const Correlation& correlation,
                                bool& finished) {
  const std::string& id = IdOf(index);
  const PartsFrame& parts = *correlation.Parts();
  const Correlation outer = Correlation::Of(correlation.Frames(), std::nullopt);
  GatherTable::Entry& entry = GatherEntry(index, outer, parts.Id);
  if (!entry.Count) {
    entry.Count = parts.Count;
  } else if (*entry.Count != parts.Count) {
    FailNode(index, "gather '" + id + "': parts id '" + parts.Id + "' carried inconsistent counts (" +
                        std::to_string(*entry.Count) + " vs " + std::to_string(parts.Count) + ").");
    return true;
  }

  bool progress = false;
  if (edge >= 0) {
    EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(edge)];
    while (auto message = queue.TryDequeueMatching(
               [&](const Message& m) { return Correlation::FromMessage(m) == correlation; })) {
      Touch(edgeTargets_[static_cast<std::size_t>(edge)].FromIndex);
      ledger_.MergeConsumed();
      PostCommitProgressed(edge);
      progress = true;
      if (entry.Emitted) continue;
      if (parts.Index < 0 || parts.Index >= parts.Count) {
        FailNode(index, "gather '" + id + "': part index " + std::to_string(parts.Index) + " out of range [0," +
                            std::to_string(parts.Count) + ").");
        return true;
      }
      if (entry.Parts.contains(parts.Index)) {
        FailNode(index, "gather '" + id + "': duplicate part index " + std::to_string(parts.Index) + " for id '" +
                            parts.Id + "'.");
        return true;
      }
      entry.Parts.emplace(parts.Index, std::move(*message));
      if (!CountStep()) return true;  // the hard stop cleared the table
    }
  }

  if (entry.Emitted || entry.Parts.contains(parts.Index) || entry.DeadIndices.contains(parts.Index)) {
    finished = true;
    return progress;
  }
  if (readiness_->IsInputDeadTerminal(id, kGatherInput, correlation)) {
    entry.DeadIndices.insert(parts.Index);
    finished = true;
    return true;
  }
  return progress;
}

bool EagerScheduler::ResolveGatherFailure(std::int32_t index, const Correlation& correlation) {
  if (outcomes_.HasOutcome(index, correlation)) return false;
  if (!readiness_->IsInputDeadTerminal(IdOf(index), kGatherInput, correlation)) return false;
  if (gatherStates_.at(index).Outers.contains(correlation)) return false;
  // Only the scatter's own outcome tells that it never happened here: a node of the span can be skipped at this
  // correlation for a reason of its own (a template it reads) while the scatter still sends its parts, at
  // correlations of their own.
  if (const auto scatters = scattersOfGather_.find(index); scatters != scattersOfGather_.end()) {
    for (const std::int32_t scatter : scatters->second) {
      Correlation made;
      const auto outcome = outcomes_.TryGet(scatter, ViewIn(scatter, correlation, made));
      if (!outcome || *outcome == BranchOutcome::Produced) return false;
    }
  }
  // The whole scatter never happened here: the gather is skipped, and its consumers with it.
  ResolveImpossible(index, correlation, correlation);
  return true;
}

void EagerScheduler::EmitGather(std::int32_t index, const Correlation& outer, GatherTable::Entry& entry) {
  const NodeEntry& node = Node(index);
  const std::string& id = node.Model.Id();
  ValueList payloads;
  std::vector<MessageMetadata> metadata;
  payloads.reserve(entry.Parts.size());
  metadata.reserve(entry.Parts.size());
  for (const auto& [partIndex, part] : entry.Parts) {
    payloads.push_back(part.Payload);
    metadata.push_back(part.Metadata.Without(ReservedKeys::kParts));
  }
  MessageMetadata merged = reducers_->Merge(metadata);
  for (const auto& [looper, frame] : outer.Frames()) merged = merged.With(ReservedKeys::LoopKey(looper), frame);
  if (!entry.DeadIndices.empty()) {
    ValueList dead;
    for (const std::int32_t partIndex : entry.DeadIndices) dead.emplace_back(partIndex);
    merged = merged.With(std::string(ReservedKeys::kMergePartial), Value(std::move(dead)));
  }
  merged = merged.With(std::string(ReservedKeys::kSequence), Value(messageSequence_++));
  const Message message{Value(std::move(payloads)), std::move(merged)};

  const std::string& port = node.Model.Outputs().empty() ? kOutPort : node.Model.Outputs().front().Name;
  const CommitCounts counts = CommitMessage(index, port, message, outer);
  ledger_.MergeForwarded(counts.Committed, counts.Held);
  ledger_.CloseGather();
  outcomes_.Record(index, outer, BranchOutcome::Produced);
  entry.Emitted = true;

  NodeResult result;
  result.Status = NodeStatus::Success;
  result.Outputs[port] = std::vector<Message>{message};
  Emit(NodeCompleted{id, std::move(result), 0});
}

void EagerScheduler::OpenEmptyScatter(std::int32_t index, const std::string& port, const Correlation& correlation) {
  const auto& scatterGathers = loopValidation_->ScatterGathers();
  const auto gathers = scatterGathers.find(PortKey{IdOf(index), port});
  if (gathers == scatterGathers.end()) return;
  const std::string partsId = IdOf(index) + "#" + std::to_string(partsIdCounter_++);
  for (const std::string& gatherId : gathers->second) {
    const std::int32_t node = FindIndex(gatherId);
    if (node < 0 || !gatherTables_.contains(node)) continue;
    EnsureActive(node, correlation);
    // Complete at once: the gather's next evaluation emits an empty list.
    GatherEntry(node, correlation, partsId).Count = 0;
  }
}

}  // namespace quorb
