// EagerScheduler delay timers: a timer node never runs a body; the scheduler takes its input, waits on the run's
// clock and sends the same message out once the wait ends.
#include "core/execution/EagerScheduler.h"

#include "core/execution/DurationParser.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace quorb {

namespace {

// now + duration, kept inside the range of a date-time.
DateTimeOffset DeadlineAfter(const DateTimeOffset& now, Duration duration) {
  // Both ends are clamped before the addition, so the sum cannot overflow. A duration longer than
  // the room left gives kMaxTicks; with now at 100 ticks, a duration of -250 is cut to -100 and
  // gives 0.
  DateTimeOffset deadline = now;
  const std::int64_t room = DateTimeOffset::kMaxTicks - now.ticks;
  const std::int64_t add = std::max<std::int64_t>(duration.count(), -now.ticks);
  deadline.ticks += std::min(add, room);
  return deadline;
}

}  // namespace

// Arms the timer inputs that pass the admission checks and tells whether the pass made progress. A
// refused step or a failed arming ends the pass at once and also returns true.
bool EagerScheduler::DrainReadyTimers() {
  bool progress = false;
  for (const std::int32_t index : timerNodes_) {
    if (stopped_) return progress;
    NodeEntry& node = Node(index);
    const std::string& id = node.Model.Id();
    PruneResolved(index);
    // The count is taken once, so correlations added during the pass wait for the next call.
    const std::size_t snapshot = node.Unresolved.size();
    for (std::size_t k = 0; k < snapshot; ++k) {
      const Correlation m = node.Unresolved[k];
      // Armed timers and outcomes are keyed by this form; m itself is kept too, because the commit
      // after the wait needs it.
      const Correlation a = m.WithoutSelf(id);
      if (armedSet_.contains(NodeCorr{index, a}) || outcomes_.HasOutcome(index, a) || IsInFlight(index, a)) continue;
      if (!IsAdmissionCandidate(node, m)) continue;
      if (!AdmissionTestPasses(node)) continue;
      if (!CountStep()) return true;
      if (!TryArmTimer(index, m, a)) return true;
      progress = true;
    }
  }
  return progress;
}

// False means FailNode has been called. The duration is settled before any message is taken, so a
// bad one leaves the input queues as they were.
bool EagerScheduler::TryArmTimer(std::int32_t index, const Correlation& m, const Correlation& a) {
  const NodeEntry& node = Node(index);
  const std::string& id = node.Model.Id();
  const TimerSpec& spec = *node.Timer;

  std::string text;
  try {
    const ParameterMap parameters = ResolveParameterMap(node, a);
    if (const auto found = parameters.find(spec.DurationParam); found != parameters.end()) text = found->second;
  } catch (const std::exception& error) {
    FailNode(index, "Delay '" + id + "': could not resolve duration — " + error.what());
    return false;
  }
  Duration duration{};
  if (!DurationParser::TryParse(text, duration)) {
    FailNode(index, "Delay '" + id + "': invalid duration '" + text + "'.");
    return false;
  }

  // One message from every connected input; the one taken last is sent on.
  std::optional<Message> message;
  // Counts every message taken, not just the one sent on: three connected inputs that each give
  // one make ArmTimer retire or hold account of 3.
  std::int64_t consumed = 0;
  const auto& inputs = node.Model.Inputs();
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::int32_t edge = node.InboundByInput[k];
    // A negative edge marks an input without a connection. A connected input with no match is
    // passed over too; the arming fails only when no input gives a message.
    if (edge < 0) continue;
    if (auto taken = TakeMatching(edge, index, a)) {
      message = std::move(taken);
      ++consumed;
      PostCommitProgressed(edge);
    }
  }
  if (!message) {
    FailNode(index, "Delay '" + id + "': required input produced no value.");
    return false;
  }

  const std::int64_t timerId = timerIdCounter_++;
  const DateTimeOffset deadline = DeadlineAfter(clock_->UtcNow(), duration);
  // Linked to the run's stop source, so HardStopCore ends the wait just as this timer's own
  // RequestStop does.
  auto wakeup = std::make_shared<LinkedStopSource>(runSource_->Token());
  try {
    // The clock's wait blocks, so it runs on the pool; it only posts to the inbox, which outlives the run.
    pool_.Post([clock = clock_, duration, token = wakeup->Token(), shared = shared_, timer = TimerId{timerId}, id,
                text] {
      try {
        clock->Delay(duration, token);
      } catch (const OperationCanceledError&) {
        // A canceled wait ends silently, since the code that stops it fires or clears the timer
        // itself, or stops the run.
        return;
      } catch (const std::exception& error) {
        shared->Inbox.Write(
            TimerFaulted{timer, "Delay '" + id + "': could not schedule duration '" + text + "' — " + error.what()});
        return;
      }
      shared->Inbox.Write(TimerFired{timer});
    });
  } catch (const std::exception& error) {
    // No timer entry exists yet, so CancelAndClearTimers could not reach this stop source; it is
    // released here.
    wakeup->RequestStop();
    wakeup->Dispose();
    FailNode(index, "Delay '" + id + "': could not schedule duration '" + text + "' — " + error.what());
    return false;
  }

  // The wait may already be over, but its record stays in the inbox until the loop reads it, so
  // this entry is in place before OnTimerFired looks for it.
  armedTimers_.emplace(timerId, ArmedTimer{TimerId{timerId}, id, a, spec.OutputPort, deadline, std::move(*message),
                                           m, std::move(wakeup)});
  armedSet_.insert(NodeCorr{index, a});
  ledger_.ArmTimer(consumed);
  Emit(NodeStarted{id});
  BeginTimerActivity(TimerId{timerId}, index);
  return true;
}

void EagerScheduler::OnTimerFired(const TimerFired& record) {
  if (stopped_) return;
  const DateTimeOffset now = clock_->UtcNow();
  // Every due timer fires, and so does the one whose wait just ended even when the clock still reads a moment
  // before its deadline (the wait and the reading are measured apart): otherwise it would never fire.
  std::vector<const ArmedTimer*> due;
  // A record can arrive for a timer that an earlier record already fired as due; it then matches
  // no entry, and nothing fires twice.
  for (const auto& [id, timer] : armedTimers_) {
    if (timer.Deadline <= now || id == record.Id.Value) due.push_back(&timer);
  }
  // Commits follow the deadlines, not the order of arrival; with equal deadlines the timer armed
  // first goes first, so 5 fires before 7.
  std::sort(due.begin(), due.end(), [](const ArmedTimer* a, const ArmedTimer* b) {
    if (a->Deadline != b->Deadline) return a->Deadline < b->Deadline;
    return a->Id.Value < b->Id.Value;
  });
  // The loop below erases from armedTimers_, so it works from ids instead of pointers into the
  // map.
  std::vector<std::int64_t> order;
  order.reserve(due.size());
  for (const ArmedTimer* timer : due) order.push_back(timer->Id.Value);

  for (const std::int64_t id : order) {
    const auto found = armedTimers_.find(id);
    ArmedTimer timer = std::move(found->second);
    armedTimers_.erase(found);
    if (const auto activity = timerActivities_.find(id); activity != timerActivities_.end()) {
      const OpenActivity open = std::move(activity->second);
      timerActivities_.erase(activity);
      EmitEnd(open, ActivationOutcome::Completed, std::nullopt);
    }
    if (timer.Wakeup) {
      timer.Wakeup->RequestStop();
      timer.Wakeup->Dispose();
    }
    const std::int32_t index = IndexOf(timer.NodeId);
    armedSet_.erase(NodeCorr{index, timer.Ac});
    const CommitCounts counts = CommitMessage(index, timer.OutputPort, timer.Msg, timer.Mc);
    ledger_.FireTimer(counts.Committed, counts.Held);
    // With the armedSet_ entry gone, this outcome is what keeps DrainReadyTimers from arming the
    // same correlation again.
    outcomes_.Record(index, timer.Ac, BranchOutcome::Produced);
    NodeResult result;
    result.Outputs = NodeResult::One(timer.OutputPort, timer.Msg.Payload);
    Emit(NodeCompleted{timer.NodeId, std::move(result), 0});
  }
}

void EagerScheduler::OnTimerFaulted(const TimerFaulted& record) {
  if (stopped_) return;
  const auto found = armedTimers_.find(record.Id.Value);
  // The timer may have fired or been cleared while the record waited in the inbox; such a late
  // fault is ignored.
  if (found == armedTimers_.end()) return;
  FailNode(IndexOf(found->second.NodeId), record.Error);
}

// Nothing is sent on and no outcome is recorded: the messages the timers hold are dropped with
// their entries.
void EagerScheduler::CancelAndClearTimers() {
  for (auto& [id, timer] : armedTimers_) {
    if (timer.Wakeup) {
      timer.Wakeup->RequestStop();
      timer.Wakeup->Dispose();
    }
    if (const auto activity = timerActivities_.find(id); activity != timerActivities_.end()) {
      const OpenActivity open = std::move(activity->second);
      timerActivities_.erase(activity);
      EmitEnd(open, ActivationOutcome::Canceled, std::nullopt);
    }
  }
  armedTimers_.clear();
  armedSet_.clear();
}

}  // namespace quorb
