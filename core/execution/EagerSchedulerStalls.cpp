// EagerScheduler stalls: a run whose bounded queues keep it waiting for something that can never come.
//
// Queues are bounded, and a consumer takes messages by correlation, not in queue order. So a queue can fill with
// messages its consumer cannot take yet while the one it could take waits behind them — held back, or not even
// produced because back-pressure keeps its producer from launching. A join fed by parts, or by overlapping loop
// iterations, that arrive in different orders on its inputs does exactly that once more are out of order than a
// queue holds. Nothing then runs and nothing can arrive, and the run would wait for ever. The loop breaks such a
// stall where it would otherwise sleep: the smallest full queue that something waits to write into may hold one
// message more (for the rest of the run), and the loop goes on; again, if that is not enough. Capacity still
// bounds every queue in normal flow: it is exceeded only to break a stall, and only by what the stall needs.
#include "core/execution/EagerScheduler.h"

#include "core/common/Error.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

namespace {

constexpr std::string_view kSeedPort = "in";
// The most items of each kind the stall error lists.
constexpr std::size_t kListedItems = 8;

}  // namespace

bool EagerScheduler::Stalled() const {
  return !paused_ && !stopped_ && ledger_.InFlight() == 0 && ledger_.Timers() == 0 && ledger_.Retries() == 0 &&
         !ledger_.IsZero() && ownRecords_.empty() && !shared_->Inbox.HasItems();
}

void EagerScheduler::BreakStall() {
  // The smallest full queue by what it holds now; of equals, the first in edge order.
  std::int32_t chosen = -1;
  const auto consider = [&](std::int32_t edge) {
    const std::int32_t limit = edgeQueues_[static_cast<std::size_t>(edge)].Limit();
    if (chosen < 0) {
      chosen = edge;
      return;
    }
    const std::int32_t best = edgeQueues_[static_cast<std::size_t>(chosen)].Limit();
    if (limit < best || (limit == best && edge < chosen)) chosen = edge;
  };
  const auto full = [&](std::int32_t edge) { return edgeQueues_[static_cast<std::size_t>(edge)].FreeSlots() <= 0; };

  for (const HeldCommit& held : heldCommits_) {
    if (full(held.Edge)) consider(held.Edge);
  }
  for (const auto& [looper, units] : parkedLooperUnits_) {
    for (const auto& [edge, message] : units) {
      if (full(edge) && !TargetResolved(edge, Correlation::FromMessage(message))) consider(edge);
    }
  }
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(nodes_.size()); ++index) {
    if (!KeptBackForRoom(index)) continue;
    for (const std::int32_t edge : Node(index).OutboundEdges) {
      const EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(edge)];
      if (queue.FreeSlots() < queue.MaxBurst()) consider(edge);
    }
  }
  if (chosen < 0) throw InvalidOperationError(DescribeStall());

  edgeQueues_[static_cast<std::size_t>(chosen)].Grow();
  // The room is new, as if the consumer had taken a message: the oldest message held for the queue moves in, a
  // parked looper output gets another try, and the producer another look from admission.
  Touch(edgeTargets_[static_cast<std::size_t>(chosen)].FromIndex);
  PostCommitProgressed(chosen);
}

bool EagerScheduler::KeptBackForRoom(std::int32_t index) const {
  const NodeEntry& node = Node(index);
  if (flowInputNode_ == index || node.IsGather) return false;
  if (node.IsLooper) {
    // Only a new seed waits for room; a feedback or a break is taken whatever the queues hold.
    if (parkedLooperUnits_.contains(index)) return false;
    const auto pick = SelectLooperMessage(index);
    if (!pick || pick->Port != kSeedPort) return false;
    const Correlation seed = Correlation::FromMessage(edgeQueues_[static_cast<std::size_t>(pick->Edge)].Messages().front());
    const Correlation c = seed.WithoutSelf(node.Model.Id());
    const std::int32_t slot = node.ReadinessSlot;
    return slot >= 0 ? readiness_->AreTemplateRefsReady(slot, c) || readiness_->AnyTemplateRefDead(slot, c)
                     : readiness_->AreTemplateRefsReady(node.Model.Id(), c) ||
                           readiness_->AnyTemplateRefDead(node.Model.Id(), c);
  }
  if (node.IsNonBlockingMerge) {
    for (const std::int32_t edge : node.InboundByInput) {
      if (edge >= 0 && edgeQueues_[static_cast<std::size_t>(edge)].Count() > 0) return true;
    }
    return false;
  }
  for (const Correlation& mc : node.Unresolved) {
    Correlation made;
    const Correlation& ac = WithoutSelfIn(mc, node.Model.Id(), made);
    if (outcomes_.HasOutcome(index, ac) || IsInFlight(index, ac)) continue;
    if (node.IsTimer && armedSet_.contains(NodeCorr{index, ac})) continue;
    if (IsAdmissionCandidate(node, mc)) return true;
  }
  return false;
}

std::string EagerScheduler::DescribeStall() const {
  std::vector<std::string> items;
  std::size_t more = 0;
  const auto add = [&](std::string item) {
    if (items.size() < kListedItems) {
      items.push_back(std::move(item));
    } else {
      ++more;
    }
  };
  const auto plural = [](std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  const auto edgeName = [&](std::int32_t edge) {
    const ConnectionModel& connection = *edgeTargets_[static_cast<std::size_t>(edge)].Connection;
    return connection.Id + " to " + connection.ToNode + "." + connection.ToPort;
  };

  for (std::int32_t edge = 0; edge < static_cast<std::int32_t>(edgeQueues_.size()); ++edge) {
    const std::int32_t count = edgeQueues_[static_cast<std::size_t>(edge)].Count();
    if (count > 0) add(plural(static_cast<std::size_t>(count), "message", "messages") + " queued on " + edgeName(edge));
  }
  std::vector<std::size_t> held(edgeQueues_.size(), 0);
  for (const HeldCommit& commit : heldCommits_) ++held[static_cast<std::size_t>(commit.Edge)];
  for (const auto& [looper, units] : parkedLooperUnits_) {
    for (const auto& [edge, message] : units) ++held[static_cast<std::size_t>(edge)];
  }
  for (std::size_t edge = 0; edge < held.size(); ++edge) {
    if (held[edge] > 0) {
      add(plural(held[edge], "message", "messages") + " held for " + edgeName(static_cast<std::int32_t>(edge)));
    }
  }
  for (const auto& [looper, table] : loopTables_) {
    const std::size_t open = table.ActiveInstances().size();
    if (open > 0) add(plural(open, "open loop instance", "open loop instances") + " of " + IdOf(looper));
  }
  for (const auto& [gather, state] : gatherStates_) {
    if (!state.Open.empty()) add(plural(state.Open.size(), "open gather entry", "open gather entries") + " of " + IdOf(gather));
  }
  if (items.empty()) {
    // Only the ledger knows of it: its counts are all there is to show.
    add("ledger: " + std::to_string(ledger_.Queued()) + " queued, " + std::to_string(ledger_.Held()) + " held, " +
        std::to_string(ledger_.LoopInstances()) + " loop instances, " + std::to_string(ledger_.Gathers()) +
        " gathers");
  }

  std::string text = "Run stalled: nothing runs and nothing can arrive, yet work is outstanding (";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? "; " : "") + items[i];
  if (more > 0) text += "; and " + std::to_string(more) + " more";
  return text + ") — scheduler bookkeeping bug.";
}

}  // namespace quorb
