// EagerScheduler skips: impossible inputs spread along connections and template references, empty outputs,
// retired messages and dead-ended loop instances.
#include "core/execution/EagerScheduler.h"

#include "core/validation/LoopValidation.h"

#include <algorithm>
#include <utility>

namespace quorb {

namespace {

// CascadeDoneImpossible looks this name up among the looper's edges and template consumers, so it
// must match the port's name exactly.
constexpr const char* kDonePort = "done";

}  // namespace

// The view is the key under which a node's outcomes are recorded. A gather keeps the frames and
// drops the other part of the correlation; any other node drops its own frame, so for node L a
// message at {K#1, L#2} is seen as {K#1}.
Correlation EagerScheduler::ViewOf(std::int32_t node, const Correlation& correlation) const {
  if (Node(node).IsGather) return Correlation::Of(correlation.Frames(), std::nullopt);
  return correlation.WithoutSelf(IdOf(node));
}

// Gives the same view as ViewOf but avoids a copy where it can. The result refers either to the
// argument or to made, so it holds only while both live and made is not reused for another call.
const Correlation& EagerScheduler::ViewIn(std::int32_t node, const Correlation& correlation, Correlation& made) const {
  if (Node(node).IsGather) return made = Correlation::Of(correlation.Frames(), std::nullopt);
  return WithoutSelfIn(correlation, IdOf(node), made);
}

const Correlation& EagerScheduler::WithoutSelfIn(const Correlation& correlation, std::string_view key,
                                                 Correlation& made) {
  // Without a frame of its own in the correlation there is nothing to remove, so the argument
  // itself is returned and made stays untouched.
  if (!correlation.HasFrame(key)) return correlation;
  return made = correlation.WithoutSelf(key);
}

// Drops every correlation whose view already has an outcome. The node's record count serves as a
// version number, so repeated calls with no new outcome cost one comparison.
void EagerScheduler::PruneResolved(std::int32_t index) {
  NodeEntry& node = Node(index);
  // Nothing of the node was resolved since the last prune: every correlation left still needs a look.
  const std::uint64_t recorded = outcomes_.RecordCount(index);
  if (recorded == node.PrunedAtRecord) return;
  node.PrunedAtRecord = recorded;
  Correlation made;
  std::erase_if(node.Unresolved, [&](const Correlation& correlation) {
    return outcomes_.HasOutcome(index, ViewIn(index, correlation, made));
  });
}

// Cheaper prune for the moment just after the outcome for ac was recorded, where ac is the node's
// view of mc. It expects the one new record to be that outcome, and drops just the correlations
// that map to it.
void EagerScheduler::PruneSettled(std::int32_t index, const Correlation& mc, const Correlation& ac) {
  NodeEntry& node = Node(index);
  const std::uint64_t recorded = outcomes_.RecordCount(index);
  // With PrunedAtRecord at 4 and a count of 5, one outcome is new and the short path is enough. At
  // 6 another outcome came in between and needs the full prune; at 4 PruneResolved returns at
  // once.
  if (node.PrunedAtRecord + 1 != recorded) {
    PruneResolved(index);
    return;
  }
  node.PrunedAtRecord = recorded;
  Correlation made;
  // The root is seen as itself from every node.
  std::erase_if(node.Unresolved, [&](const Correlation& correlation) {
    // The view of mc is ac by precondition, so it need not be computed again.
    if (correlation.SameAs(mc)) return true;
    if (correlation.IsRoot()) return ac.IsRoot();
    return ViewIn(index, correlation, made) == ac;
  });
}

// Repeats three steps until a round changes nothing: skip watched nodes that became impossible,
// skip loopers that will get no seed, retire loop instances that can no longer return. A cascade
// reaches direct consumers only, so a longer chain is resolved by the sweep going on and by
// further rounds. Returns whether anything was resolved.
bool EagerScheduler::ResolveImpossibleToFixedPoint() {
  if (stopped_) return false;
  bool any = false;
  for (;;) {
    bool progress = false;
    // Only nodes whose rows or state changed since they were last looked at can have become impossible; they
    // are visited in node-table order, nodes touched behind the sweep in the next one, as a full sweep would.
    for (std::int32_t index = impossibleWatch_.NextFrom(0); index >= 0; index = impossibleWatch_.NextFrom(index + 1)) {
      // Taken off the watch before the visit, so that a change made while the node is being
      // handled can put it back. Erasing afterwards would lose that change.
      impossibleWatch_.Erase(index);
      NodeEntry& node = Node(index);
      // Loopers are settled by the two steps after this sweep, which judge the seed and return
      // inputs separately.
      if (flowInputNode_ == index || node.IsLooper || node.IsGather) continue;
      const std::string& id = node.Model.Id();
      PruneResolved(index);
      // The bound is fixed here and each entry is copied, because the cascade below activates
      // correlations while this loop is still walking the list.
      const std::size_t snapshot = node.Unresolved.size();
      for (std::size_t k = 0; k < snapshot; ++k) {
        const Correlation m = node.Unresolved[k];
        Correlation made;
        const Correlation& a = ViewIn(index, m, made);
        // A run in flight will settle its own outcome, and an armed timer is still due to act, so
        // neither may be skipped here. The outcome check also covers one recorded earlier in this
        // same loop.
        if (outcomes_.HasOutcome(index, a) || IsInFlight(index, a)) continue;
        if (node.IsTimer && armedSet_.contains(NodeCorr{index, a})) continue;
        // A node ready at m is never skipped there; readiness and impossibility exclude each other, so the
        // cheaper question goes first.
        const std::int32_t slot = node.ReadinessSlot;
        const bool skipped = slot >= 0 ? readiness_->IsNodeImpossible(slot, m) && !readiness_->IsNodeReady(slot, m)
                                       : readiness_->IsNodeImpossible(id, m) && !readiness_->IsNodeReady(id, m);
        // A non-blocking merge runs no body, so inputs that settled empty cannot make it fail loud: with nothing
        // forwarded and nothing to come, it is skipped as if they were impossible.
        if (!skipped && !(node.IsNonBlockingMerge && MergeNeverForwards(index, m))) continue;
        // The outcome and the queued inputs go by the node's view a, while the cascade carries the
        // full correlation m, from which consumers take their own view. Recording first makes the
        // outcome visible to everything the cascade triggers.
        outcomes_.RecordImpossible(index, a);
        RetireQueuedInputs(index, a);
        CascadeImpossibleFrom(index, m);
        progress = true;
      }
    }
    // Both steps run in each round, even after the sweep made progress, since their cascades may
    // give the next sweep new nodes to look at.
    if (SkipUnseededLoopers()) progress = true;
    if (RetireDeadEndedInstances()) progress = true;
    if (!progress) return any;
    any = true;
  }
}

// Applies the same steps as the sweep to one node, with the two correlations given apart: outcome
// is the key for the record and the queues, cascade is what consumers are told. An outcome that
// already exists stands, and nothing is repeated.
void EagerScheduler::ResolveImpossible(std::int32_t node, const Correlation& cascade, const Correlation& outcome) {
  if (outcomes_.HasOutcome(node, outcome)) return;
  outcomes_.RecordImpossible(node, outcome);
  RetireQueuedInputs(node, outcome);
  CascadeImpossibleFrom(node, cascade);
}

// Marks the inputs of direct consumers, over edges and template references, as impossible at this
// correlation. It records no outcome for those consumers; whether they are skipped too depends on
// their other inputs and is decided by the fixed-point loop.
void EagerScheduler::CascadeImpossibleFrom(std::int32_t index, const Correlation& correlation) {
  for (const std::int32_t edge : Node(index).OutboundEdges) {
    const EdgeTarget& target = edgeTargets_[static_cast<std::size_t>(edge)];
    EnsureActive(target.ToIndex, correlation);
    SetRowAt(target.ToIndex, target.ToRow, correlation, InputState::Impossible);
  }
  for (const PortDescriptor& port : Node(index).Model.Outputs()) {
    const auto& consumers = Node(index).TemplateConsumersByPort;
    const auto found = consumers.find(port.Name);
    if (found == consumers.end()) continue;
    // Activation has to come before the broadcast, which writes rows only for correlations already
    // in a consumer's Active list.
    for (const std::int32_t consumer : found->second.Nodes) EnsureActive(consumer, correlation);
    BroadcastTemplateImpossible(index, port.Name, correlation);
  }
}

// Removes the messages waiting for a node at a view that is now resolved, both from its inbound
// queues and from the held commits, and tells the ledger how many went. Two queued and one held
// message give RetireQueued(2) and RetireParked(1); without this the ledger would go on counting
// messages that no longer exist.
void EagerScheduler::RetireQueuedInputs(std::int32_t index, const Correlation& ac) {
  const NodeEntry& node = Node(index);
  std::int64_t queued = 0;
  std::int64_t held = 0;
  for (const std::int32_t edge : node.InboundByInput) {
    // A negative edge stands for an input that has no connection.
    if (edge < 0) continue;
    EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(edge)];
    const auto seenFromNode = [&](const Message& m) { return ViewOf(index, Correlation::FromMessage(m)) == ac; };
    std::int64_t removed = 0;
    while (queue.TryDequeueMatching(seenFromNode)) ++removed;
    // Walking backwards keeps the indexes of entries not yet visited valid after an erase.
    for (std::size_t i = heldCommits_.size(); i-- > 0;) {
      if (heldCommits_[i].Edge == edge && seenFromNode(heldCommits_[i].Msg)) {
        heldCommits_.erase(heldCommits_.begin() + static_cast<std::ptrdiff_t>(i));
        ++held;
      }
    }
    // Taking messages out of the queue can let the sending side go on, so the producer is touched.
    // This comes after the held commits were cleaned, so none of the retired ones is left on this
    // edge by then.
    if (removed > 0) {
      Touch(edgeTargets_[static_cast<std::size_t>(edge)].FromIndex);
      PostCommitProgressed(edge);
    }
    queued += removed;
  }
  if (queued > 0) ledger_.RetireQueued(queued);
  if (held > 0) ledger_.RetireParked(held);
}

// Settles the connected inputs of one port as Empty rather than Impossible: the producer ran but
// sent nothing here. Template readers are not handled; ResolveTemplateConsumersForPort gives them
// their Empty rows.
void EagerScheduler::MarkOutputEmpty(std::int32_t index, const std::string& port, const Correlation& correlation) {
  for (const std::int32_t edge : OutboundOf(index, port)) {
    const EdgeTarget& target = edgeTargets_[static_cast<std::size_t>(edge)];
    EnsureActive(target.ToIndex, correlation);
    SetRowAt(target.ToIndex, target.ToRow, correlation, InputState::Empty);
  }
}

// Makes a single port impossible at this correlation without recording an outcome for the node, so
// its other ports are unaffected.
void EagerScheduler::MarkOutputRoutedSkip(std::int32_t index, const std::string& port,
                                          const Correlation& correlation) {
  // PullTemplateState reads this entry to tell a routed-away port from one that stayed empty. It
  // goes in before the consumers are activated, so a pull made from then on already finds it.
  routedAway_.insert(NodePortCorr{index, port, correlation});
  const NodeEntry& node = Node(index);
  for (const std::int32_t edge : OutboundOf(index, port)) {
    const EdgeTarget& target = edgeTargets_[static_cast<std::size_t>(edge)];
    EnsureActive(target.ToIndex, correlation);
    SetRowAt(target.ToIndex, target.ToRow, correlation, InputState::Impossible);
  }
  if (const auto consumers = node.TemplateConsumersByPort.find(port); consumers != node.TemplateConsumersByPort.end()) {
    for (const std::int32_t consumer : consumers->second.Nodes) EnsureActive(consumer, correlation);
  }
  BroadcastTemplateImpossible(index, port, correlation);
}

// Pushes Impossible to the template readers that are active now. A reader matches when its
// correlation, cut down to the loops of the output, equals the given one: for an output in loop A
// at {A#1}, readers at {A#1, B#1} and {A#1, B#2} match, and one at {A#2, B#1} does not.
void EagerScheduler::BroadcastTemplateImpossible(std::int32_t producer, const std::string& port,
                                                 const Correlation& correlation) {
  auto& consumers = Node(producer).TemplateConsumersByPort;
  const auto found = consumers.find(port);
  if (found == consumers.end()) return;
  const LoopScope& loops = loopValidation_->OutputLoopSet(IdOf(producer), port);
  const std::string row = ReadinessTracker::TemplatePortName(IdOf(producer), port);
  TemplateReaders& readers = found->second;
  for (std::size_t r = 0; r < readers.Nodes.size(); ++r) {
    const std::int32_t consumer = readers.Nodes[r];
    ReaderPositionsAt(readers.Views[r], consumer, loops, correlation, readerPositions_);
    const std::deque<Correlation>& active = Node(consumer).Active;
    for (const std::size_t k : readerPositions_) SetRow(consumer, row, active[k], InputState::Impossible);
  }
}

// Settles template rows once it is known whether the port produced. A stored value gives Satisfied
// and a missing one gives Empty, but each only when it agrees with produced; in the mixed cases
// the row is left as it was.
void EagerScheduler::ResolveTemplateConsumersForPort(std::int32_t producer, const std::string& port, bool produced,
                                                     const Correlation& correlation) {
  auto& consumers = Node(producer).TemplateConsumersByPort;
  const auto found = consumers.find(port);
  if (found == consumers.end()) return;
  const std::string& producerId = IdOf(producer);
  const LoopScope& loops = loopValidation_->OutputLoopSet(producerId, port);
  const std::string row = ReadinessTracker::TemplatePortName(producerId, port);
  TemplateReaders& readers = found->second;
  for (std::size_t r = 0; r < readers.Nodes.size(); ++r) {
    const std::int32_t consumer = readers.Nodes[r];
    const std::deque<Correlation>& active = Node(consumer).Active;
    // This path checks every active correlation. With produced false and three active correlations
    // of which one has a stored value, the other two become Empty and that one keeps its row.
    if (!produced || Node(consumer).ReadinessSlot < 0) {
      for (std::size_t k = 0; k < active.size(); ++k) {
        const Correlation& f = active[k];
        const bool stored = portValues_.TryGetMessage(producerId, port, f.RestrictTo(loops)) != nullptr;
        if (produced && stored) {
          SetRow(consumer, row, f, InputState::Satisfied);
        } else if (!produced && !stored) {
          SetRow(consumer, row, f, InputState::Empty);
        }
      }
      continue;
    }
    // Only the value just stored is new: a row that reads any other stored value was settled when that value
    // was stored, or made settled, and a settled row never changes. The reader is looked at again all the same.
    if (active.empty()) continue;
    Touch(consumer);
    ReaderPositionsAt(readers.Views[r], consumer, loops, correlation, readerPositions_);
    for (const std::size_t k : readerPositions_) {
      const Correlation& f = active[k];
      if (portValues_.TryGetMessage(producerId, port, f.RestrictTo(loops)) != nullptr) {
        SetRow(consumer, row, f, InputState::Satisfied);
      }
    }
  }
}

// Finds the positions in the reader's Active list whose restricted correlation equals the given
// one, through an index that is extended on each call. It relies on Active growing only at its
// end, and on a view being used with the same loops each time, since the stored hashes depend on
// both.
void EagerScheduler::ReaderPositionsAt(TemplateReaders::View& view, std::int32_t reader, const LoopScope& loops,
                                       const Correlation& correlation, std::vector<std::size_t>& positions) {
  const std::deque<Correlation>& active = Node(reader).Active;
  // With Indexed at 3 and five active correlations, just positions 3 and 4 are hashed and added.
  for (; view.Indexed < active.size(); ++view.Indexed) {
    view.ByView.Insert(active[view.Indexed].RestrictTo(loops).Hash(), static_cast<std::uint32_t>(view.Indexed));
  }
  positions.clear();
  // The index is searched by a tag derived from the hash, which different correlations can share,
  // so each candidate is compared in full.
  view.ByView.ForEachTag(FlatIndex::TagOf(correlation.Hash()), [&](std::size_t k) {
    if (active[k].RestrictTo(loops) == correlation) positions.push_back(k);
  });
  // Ascending positions make the rows get set in the order of the Active list, as a plain scan
  // would do.
  std::sort(positions.begin(), positions.end());
}

// Works out a template input's state from what is already stored, the counterpart to the
// broadcasts that push it. The value is looked up first, so a stored one satisfies the reader even
// when the producer has no outcome yet.
InputState EagerScheduler::PullTemplateState(std::string_view producer, std::string_view port,
                                             const Correlation& consumer) const {
  const Correlation v = consumer.RestrictTo(loopValidation_->OutputLoopSet(producer, port));
  if (portValues_.TryGetMessage(producer, port, v) != nullptr) return InputState::Satisfied;
  // Outcomes are keyed without the producer's own frame, while values and routed-away entries are
  // looked up with v as it is.
  const auto outcome = outcomes_.TryGet(producer, v.WithoutSelf(producer));
  if (!outcome) return InputState::Pending;
  if (*outcome == BranchOutcome::Produced) {
    const std::int32_t index = FindIndex(producer);
    const bool routedAway = index >= 0 && routedAway_.contains(NodePortCorr{index, std::string(port), v});
    return routedAway ? InputState::Impossible : InputState::Empty;
  }
  return InputState::Impossible;
}

// Asks whether the node at the end of the edge already has an outcome for this correlation,
// translated into that node's own view.
bool EagerScheduler::TargetResolved(std::int32_t edge, const Correlation& correlation) const {
  const std::int32_t target = edgeTargets_[static_cast<std::size_t>(edge)].ToIndex;
  Correlation made;
  return outcomes_.HasOutcome(target, ViewIn(target, correlation, made));
}

bool EagerScheduler::RetireDeadEndedInstances() {
  // Whether an instance is dead-ended depends on the loop tables and on the loopers' rows alone: unchanged since
  // the last look, none can have become so (that look retired every one it found).
  if (!loopsChanged_) return false;
  // Cleared before the work starts, so a change flagged while instances are being retired is kept
  // for the next round.
  loopsChanged_ = false;
  bool progress = false;
  for (auto& [looper, table] : loopTables_) {
    const NodeEntry& node = Node(looper);
    // The connected return inputs, by their rows (a looper without rows is looked up by port name).
    std::vector<std::int32_t>& returnRows = returnRowsScratch_;
    std::vector<std::string_view>& returnPorts = returnPortsScratch_;
    returnRows.clear();
    returnPorts.clear();
    for (std::size_t k = 0; k < node.Model.Inputs().size(); ++k) {
      const PortDescriptor& port = node.Model.Inputs()[k];
      const std::int32_t edge = node.InboundByInput[k];
      if (!port.AcceptsBackEdge || edge < 0) continue;
      if (node.ReadinessSlot >= 0) {
        returnRows.push_back(edgeTargets_[static_cast<std::size_t>(edge)].ToRow);
      } else {
        returnPorts.push_back(port.Name);
      }
    }
    // Without a connected return input there is nothing to judge by. Going on would leave dead at
    // true and retire every instance that has an iteration in flight.
    if (returnRows.empty() && returnPorts.empty()) continue;

    // A copy: retiring an instance changes the table.
    std::vector<std::pair<Correlation, std::string>>& active = activeScratch_;
    active.assign(table.ActiveInstances().begin(), table.ActiveInstances().end());
    for (const auto& [seed, instanceId] : active) {
      const auto iteration = table.IterationsInFlight().find(instanceId);
      if (iteration == table.IterationsInFlight().end()) continue;
      // Return rows are keyed inside the loop, so the looper's frame is added to the seed: an
      // instance i1 in iteration 2 is checked at the seed plus {i1, 2}. One return input that is
      // not dead keeps the instance alive.
      const Correlation inside = seed.With(node.Model.Id(), LoopFrame{instanceId, iteration->second});
      bool dead = true;
      for (const std::int32_t row : returnRows) {
        if (!readiness_->IsInputDeadTerminal(node.ReadinessSlot, row, inside)) {
          dead = false;
          break;
        }
      }
      for (const std::string_view port : returnPorts) {
        if (!dead) break;
        dead = readiness_->IsInputDeadTerminal(node.Model.Id(), port, inside);
      }
      if (!dead) continue;
      // The instance leaves the table and the ledger's count together. The outcome is then
      // recorded at the seed, the looper's view from outside the instance, before consumers of the
      // done port are told.
      table.Retire(instanceId);
      ledger_.CloseLoopInstance();
      outcomes_.RecordImpossible(node.Model.Id(), seed);
      CascadeDoneImpossible(looper, seed);
      progress = true;
    }
  }
  activeScratch_.clear();
  return progress;
}

// Skips loopers noted as possibly left without a seed, including those noted by its own cascades,
// until the list is empty.
bool EagerScheduler::SkipUnseededLoopers() {
  bool progress = false;
  // Skipping a looper can leave the seed of a looper after it without a message: those are noted as the cascade
  // goes and taken by the next round.
  while (!unseededLoopers_.empty()) {
    // The list is moved out so that notes added by a cascade go into a fresh one and do not
    // disturb this iteration.
    const std::vector<NodeCorr> noted = std::move(unseededLoopers_);
    unseededLoopers_.clear();
    for (const auto& [looper, seed] : noted) {
      const NodeEntry& node = Node(looper);
      // The same looper and seed may be noted twice; the second note finds the outcome of the
      // first and does nothing.
      if (outcomes_.HasOutcome(looper, seed)) continue;
      // No seed connection: nothing ever seeds it.
      const std::int32_t edge = node.LooperInbound[NodeEntry::kSeedInbound];
      // A looper whose seed input can still deliver is passed over. Its note is gone by then, so
      // it is looked at here again only if it is noted once more.
      if (edge >= 0 && !readiness_->IsInputDeadTerminal(node.ReadinessSlot,
                                                        edgeTargets_[static_cast<std::size_t>(edge)].ToRow, seed)) {
        continue;
      }
      // A seed row settles once, so a dead one never started an instance here; the check costs nothing.
      if (loopTables_.at(looper).ActiveInstances().contains(seed)) continue;
      outcomes_.RecordImpossible(looper, seed);
      RetireQueuedInputs(looper, seed);
      // The looper never started at this seed, so all its outputs become impossible, whereas a
      // dead-ended instance resolves just its done port.
      CascadeImpossibleFrom(looper, seed);
      progress = true;
    }
  }
  return progress;
}

// True when no connected input can still bring a message at this correlation and none was
// forwarded before. One live input is enough for false; with no connected input at all, the
// forwarded record alone decides.
bool EagerScheduler::MergeNeverForwards(std::int32_t merge, const Correlation& correlation) const {
  const NodeEntry& node = Node(merge);
  for (const std::int32_t edge : node.InboundByInput) {
    if (edge < 0) continue;
    if (!readiness_->IsInputDeadTerminal(node.ReadinessSlot, edgeTargets_[static_cast<std::size_t>(edge)].ToRow,
                                         correlation)) {
      return false;
    }
  }
  const auto forwarded = forwardedCorrelations_.find(merge);
  return forwarded == forwardedCorrelations_.end() || !forwarded->second.contains(correlation);
}

// Tells consumers of the done port that no result will come, at the seed correlation because they
// sit outside the instance. The looper's outcome must be recorded beforehand: nothing is added to
// routedAway_ here, so a reader that pulls later gets Impossible from that outcome.
void EagerScheduler::CascadeDoneImpossible(std::int32_t looper, const Correlation& seed) {
  const NodeEntry& node = Node(looper);
  for (const std::int32_t edge : OutboundOf(looper, kDonePort)) {
    const EdgeTarget& target = edgeTargets_[static_cast<std::size_t>(edge)];
    EnsureActive(target.ToIndex, seed);
    SetRowAt(target.ToIndex, target.ToRow, seed, InputState::Impossible);
  }
  if (const auto consumers = node.TemplateConsumersByPort.find(kDonePort);
      consumers != node.TemplateConsumersByPort.end()) {
    for (const std::int32_t consumer : consumers->second.Nodes) EnsureActive(consumer, seed);
  }
  BroadcastTemplateImpossible(looper, kDonePort, seed);
}

}  // namespace quorb
