// EagerScheduler run loop: seeding, admission under back-pressure and the gate, launch and body dispatch.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/ExactlyOneViolationException.h"
#include "core/abstractions/ReservedKeys.h"
#include "core/concurrency/Spin.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/execution/PortCoercion.h"
#include "core/validation/LoopValidation.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace quorb {

namespace {

constexpr std::int64_t kLiveOutputCapPerStream = 10485760;
constexpr auto kSpin = std::chrono::microseconds(50);
// How long a runner waits for the next body before it gives its pool thread back. Longer lingering (say while
// the loop applies a burst of completions) was measured to cost more than the wake-ups it saves: the spinning
// runners take the cores the bodies need.
constexpr auto kRunnerLinger = std::chrono::microseconds(50);
// How much longer the loop spins while a runner it posted has yet to start.
constexpr auto kStartingSpin = std::chrono::microseconds(200);
// How long a body launched while every runner was busy waits for one of them before a runner is posted for it.
constexpr auto kUnattendedLimit = std::chrono::microseconds(20);
constexpr std::size_t kMaxPendingEvents = 256;
// How long a busy loop may keep a body's live lines back while its start events wait for the next batch.
constexpr auto kMaxSinkHold = std::chrono::milliseconds(2);
constexpr std::int64_t kTicksPerMillisecond = DateTimeOffset::kTicksPerSecond / 1000;
// How long events a runner left unsent while it held the lent loop may wait before the run's thread sends them
// (well within kMaxSinkHold, so held live lines still go out in time).
constexpr auto kLentFlushDelay = std::chrono::microseconds(500);
// The most inputs the one body of a step may take for the loop to be lent while it runs: the runner that applies
// its completion frees them, and a step that touches many messages is better applied where they were made.
constexpr std::size_t kLentStepInputs = 4;

}  // namespace

ExecutionResult EagerScheduler::RunAsync(std::stop_token cancellation) {
  if (cancellation.stop_requested()) throw OperationCanceledError();
  callerToken_ = cancellation;
  shared_->Registry = registry_;
  runSource_.emplace(cancellation);
  shared_->RunToken = runSource_->Token();
  runStopwatch_ = std::chrono::steady_clock::now();

  std::optional<ExecutionResult> result;
  std::exception_ptr failure;
  // Stops a run that ends by an error: bodies settle, scopes drain with `reason`. Errors met while stopping
  // never replace the error that ended the run.
  const auto stopAfter = [this](const char* reason) {
    try {
      HardStopCore();
      SettleInFlightOnCancel();
      DrainScopesOnce(reason);
    } catch (...) {
    }
  };
  try {
    result = ScheduleRun();
  } catch (const ExactlyOneViolationException&) {
    failure = std::current_exception();
    stopAfter("invariant-violation");
  } catch (const OperationCanceledError&) {
    failure = std::current_exception();
    stopAfter("cancel");
  } catch (...) {
    failure = std::current_exception();
  }

  // Each final step runs even when an earlier one fails, so no scope is left open.
  const auto finalStep = [&failure](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  finalStep([this] { FinalizeOpenActivities(); });
  finalStep([this] { AwaitPendingTeardownsAsync(); });
  finalStep([this] { DrainScopesOnce("owner-fault"); });
  FlushEvents();
  debugSubscription_.Unsubscribe();
  DisposeLateScopeOpens();
  runEnded_.request_stop();
  settleWait_.reset();
  // Nothing of this run may go on waiting: a clock wait left armed by a run that ended by an error ends here.
  runSource_->RequestStop();
  runSource_->Dispose();

  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

ExecutionResult EagerScheduler::ScheduleRun() {
  shared_->Loop = this;
  SeedInvocation();
  AdmitReadyActivations();

  // A paused run waits for the debugger even when nothing else is outstanding (a breakpoint on a node
  // without inputs leaves the ledger at zero).
  while (paused_ || !ledger_.IsZero()) {
    if (StepAlongAChain() && MayLendLoop() && ownRecords_.empty() && !shared_->Inbox.HasLinkedItems()) {
      // Nothing is left that could ever post to the inbox: a lent loop would wait for ever.
      if (ledger_.InFlight() == 0 && Stalled()) {
        BreakStall();
        continue;
      }
      // Nothing to do but wait: a body still waiting gets a runner, then the runners may run the turns. The
      // events of this turn go out with a runner's next batch, or from here if none is sent soon.
      AttendPending(true);
      LendLoop();
      // A runner's turn that failed ends the run as if the turn had been the loop thread's own.
      if (loopFailure_) std::rethrow_exception(std::exchange(loopFailure_, nullptr));
      ThrowIfStopRequested(callerToken_);
      // A runner's turn that had more to launch left the rest of its admission to this thread.
      if (std::exchange(launchCut_, false)) Turn();
      continue;
    }
    WaitForInbox();
    // The inbox's writer side is looked at only once the settle deadline has passed.
    if (settleDeadline_ && settleDeadline_->stop_requested() && ownRecords_.empty() && !shared_->Inbox.HasItems()) {
      break;
    }
    Turn();
  }

  DrainScopesOnce("quiescence");
  if (stepCapExceeded_) throw StepCapExceededException(options_.StepCap);
  AwaitPendingTeardownsAsync();
  return Complete(!outcomes_.Failures().empty());
}

void EagerScheduler::Turn() {
  const std::int64_t dispatched = dispatched_;
  const std::size_t own = ownRecords_.size();
  TakeRecords(inboxBatch_);
  // Records from the bodies begin a new step; the loop's own records continue the last one.
  if (inboxBatch_.size() > own) stepLaunches_ = 0;
  for (SchedulerEvent& record : inboxBatch_) {
    if (paused_ && !std::holds_alternative<DebugResume>(record)) {
      deferredEvents_.push_back(std::move(record));
    } else {
      Apply(std::move(record));
    }
  }
  if (!paused_) AdmitReadyActivations();
  AttendPending(false);
  stepLaunches_ += dispatched_ - dispatched;
  // What the turn's records held is freed once its launches are out.
  inboxBatch_.clear();
  retired_.clear();
}

bool EagerScheduler::EventsUnsent() const { return !pendingEvents_.empty() || !heldSinks_.empty(); }

bool EagerScheduler::BatchDue() const {
  return pendingEvents_.size() >= kMaxPendingEvents ||
         (!heldSinks_.empty() && std::chrono::steady_clock::now() - heldSince_ >= kMaxSinkHold);
}

bool EagerScheduler::StepAlongAChain() const {
  return stepLaunches_ == 1 && lastLaunchInputs_ <= kLentStepInputs;
}

bool EagerScheduler::MayLendLoop() const {
  return inFlight_.size() <= 1 && debugger_ == nullptr && !paused_ && !stopped_ && !settleWait_;
}

void EagerScheduler::LendLoop() {
  BodyShared& s = *shared_;
  unsentShown_ = EventsUnsent();
  if (unsentShown_ && unsentSince_ == Stopwatch{}) unsentSince_ = std::chrono::steady_clock::now();
  s.Unsent.store(unsentShown_, std::memory_order_seq_cst);
  s.Watched.store(false, std::memory_order_seq_cst);
  s.LoopWanted.store(false, std::memory_order_seq_cst);
  s.LoopHeld.store(false, std::memory_order_seq_cst);
  using Clock = std::chrono::steady_clock;
  Clock::time_point flushAt = Clock::time_point::max();
  std::uint64_t flushesSeen = 0;
  const auto ready = [&] {
    return s.LoopWanted.load(std::memory_order_seq_cst) ||
           (flushAt == Clock::time_point::max() && s.Unsent.load(std::memory_order_seq_cst)) ||
           (!s.LoopHeld.load(std::memory_order_seq_cst) && s.Inbox.HasUnreadItems());
  };
  bool spun = false;
  for (;;) {
    if (callerToken_.stop_requested() || s.LoopWanted.load(std::memory_order_seq_cst)) break;
    if (s.Unsent.load(std::memory_order_seq_cst)) {
      const std::uint64_t flushes = s.Flushes.load(std::memory_order_seq_cst);
      if (flushAt == Clock::time_point::max()) {
        s.Watched.store(true, std::memory_order_seq_cst);
        flushesSeen = flushes;
        flushAt = Clock::now() + kLentFlushDelay;
      } else if (Clock::now() >= flushAt) {
        // No batch went out since the watch began: a body holds the runner that would send them.
        if (flushes == flushesSeen) {
          TakeLoopBack();
          FlushEvents();
          return;
        }
        flushesSeen = flushes;
        flushAt = Clock::now() + kLentFlushDelay;
      }
    } else if (flushAt != Clock::time_point::max()) {
      flushAt = Clock::time_point::max();
      s.Watched.store(false, std::memory_order_seq_cst);
      continue;
    }
    // Records no runner took (a timer's, say, or a report that found the loop held as it was let go).
    if (s.Inbox.HasUnreadItems() && s.TryHoldLoop()) {
      s.LoopWanted.store(true, std::memory_order_seq_cst);
      return;
    }
    // A short body reports within microseconds, and the run may end with it: a moment's watch saves a sleep.
    if (!std::exchange(spun, true)) {
      SpinUntil(kSpin, ready);
      continue;
    }
    s.Inbox.Park(callerToken_, flushAt, ready);
  }
  TakeLoopBack();
}

void EagerScheduler::TakeLoopBack() {
  BodyShared& s = *shared_;
  s.LoopWanted.store(true, std::memory_order_seq_cst);
  // A runner in a turn lets go when the turn ends.
  while (!s.TryHoldLoop()) std::this_thread::yield();
}

void EagerScheduler::OfferLoop(BodyShared& s) {
  for (;;) {
    // The report is linked in (a sequentially consistent exchange): whoever holds the loop now, or wants it
    // back, sees it.
    if (s.LoopWanted.load(std::memory_order_seq_cst)) {
      s.Inbox.WakeReader();
      return;
    }
    if (!s.TryHoldLoop()) return;
    if (!s.Loop->RunnerTurns()) {
      s.LoopWanted.store(true, std::memory_order_seq_cst);
      s.LoopHeld.store(false, std::memory_order_seq_cst);
      s.Inbox.WakeReader();
      return;
    }
    s.LoopHeld.store(false, std::memory_order_seq_cst);
    // The scheduler may be gone from here on. A report written before the loop was let go is read here; one
    // written after it finds the loop free.
    if (!s.Inbox.HasUnreadItems()) return;
  }
}

bool EagerScheduler::RunnerTurns() {
  BodyShared& s = *shared_;
  try {
    do {
      if (s.LoopWanted.load(std::memory_order_seq_cst) || callerToken_.stop_requested()) return false;
      // One launch per turn: a turn that would launch more leaves them to the run's thread, which keeps the loop
      // while several bodies run.
      runnerLaunches_ = 1;
      Turn();
      runnerLaunches_ = -1;
      if (launchCut_ || !MayLendLoop() || ledger_.IsZero()) return false;
      if (BatchDue()) FlushEvents();
    } while (!ownRecords_.empty());
    // A stalled run goes back to the run's thread, which breaks the stall: no report will come to take a turn.
    if (ledger_.InFlight() == 0 && Stalled()) return false;
    // As before the loop's thread sleeps: no body waits for a runner while this one runs its own.
    AttendPending(true);
    if (EventsUnsent()) {
      const Stopwatch now = std::chrono::steady_clock::now();
      if (unsentSince_ == Stopwatch{}) {
        unsentSince_ = now;
      } else if (now - unsentSince_ >= kLentFlushDelay) {
        FlushEvents();
      }
    }
    const bool waiting = EventsUnsent();
    if (waiting != unsentShown_) {
      unsentShown_ = waiting;
      s.Unsent.store(waiting, std::memory_order_seq_cst);
      if (waiting && !s.Watched.load(std::memory_order_seq_cst)) s.Inbox.WakeReader();
    }
    return true;
  } catch (...) {
    runnerLaunches_ = -1;
    loopFailure_ = std::current_exception();
    return false;
  }
}

void EagerScheduler::WaitForInbox() {
  if (!ownRecords_.empty()) {
    ThrowIfStopRequested(callerToken_);
    return;
  }
  // Completions of short bodies usually follow within microseconds: a brief spin saves the loop a sleep and a
  // wake-up per activation, and lets its events wait for the next batch. Events always go out before the loop
  // sleeps, so a long body never hides its start.
  // The spin polls only the link a writer sets, so it takes no lock and leaves the writers' own line alone.
  const InboxQueue<SchedulerEvent>& inbox = shared_->Inbox;
  if (!inbox.HasLinkedItems()) {
    const auto arrived = [&] {
      AttendPending(false);
      return inbox.HasLinkedItems();
    };
    SpinUntil(kSpin, arrived);
    // A runner just posted starts within a pool wake-up, and its body reports soon after: waiting for it costs
    // less than a sleep and a wake-up.
    if (!inbox.HasLinkedItems() && shared_->Starting.load(std::memory_order_relaxed) > 0) {
      SpinUntil(kStartingSpin, arrived);
    }
  }
  const bool ready = inbox.HasLinkedItems();
  // A body still waiting for a runner gets one before the loop may sleep.
  if (!ready) AttendPending(true);
  if (!ready || BatchDue()) FlushEvents();
  if (ready) {
    ThrowIfStopRequested(callerToken_);
    return;
  }
  // Nothing is left that could ever post to the inbox: the wait would last for ever. The room the stall's break
  // makes is applied by the turn that follows.
  if (ledger_.InFlight() == 0 && Stalled()) {
    BreakStall();
    return;
  }
  if (!settleWait_) {
    shared_->Inbox.WaitToRead(callerToken_);
  } else {
    // Hard-stopped: the wait also ends when the settle deadline passes; only the caller's stop cancels.
    try {
      shared_->Inbox.WaitToRead(settleWait_->Token());
    } catch (const OperationCanceledError&) {
      if (callerToken_.stop_requested()) throw;
    }
  }
  // The caller's stop reaches the bodies through the run's linked source, so their cancelled reports may be
  // waiting already; applying them as if the run went on would launch the cancelled activations again.
  ThrowIfStopRequested(callerToken_);
}

void EagerScheduler::SeedInvocation() {
  if (!flowInputNode_) {
    if (!invocation_.Artifacts.empty()) {
      throw FlowInvocationException("Artifacts were supplied to a flow without a flow.input contract.");
    }
    return;
  }
  const std::int32_t index = *flowInputNode_;
  const NodeEntry& node = Node(index);
  for (const auto& [name, message] : invocation_.Artifacts) {
    if (node.Model.FindOutput(name) == nullptr) throw FlowInvocationException("Unknown flow artifact '" + name + "'.");
  }
  for (const PortDescriptor& port : node.Model.Outputs()) {
    if (port.Required && !invocation_.Artifacts.contains(port.Name)) {
      throw FlowInvocationException("Missing required flow artifact '" + port.Name + "'.");
    }
  }

  Emit(NodeStarted{node.Model.Id()});
  CommitCounts counts;
  NodeOutputs outputs;
  for (const PortDescriptor& port : node.Model.Outputs()) {
    const auto artifact = invocation_.Artifacts.find(port.Name);
    if (artifact == invocation_.Artifacts.end()) {
      MarkOutputRoutedSkip(index, port.Name, Correlation::Root());
      continue;
    }
    const MessageMetadata metadata = StripCorrelationFrames(artifact->second.Metadata)
                                         .With(std::string(ReservedKeys::kSequence), Value(messageSequence_++));
    Message message{artifact->second.Payload, metadata};
    counts += CommitMessage(index, port.Name, message, Correlation::Root());
    outputs[port.Name] = std::vector<Message>{std::move(message)};
  }
  ledger_.RouteSeedCommitted(counts.Committed, counts.Held);
  outcomes_.Record(node.Model.Id(), Correlation::Root(), BranchOutcome::Produced);
  NodeResult result;
  result.Outputs = std::move(outputs);
  Emit(NodeCompleted{node.Model.Id(), std::move(result), 0});
}

void EagerScheduler::AdmitReadyActivations() {
  if (!AdmitRetries()) return;
  DrainInlineNodes();
  if (stopped_) return;
  AdmitCandidates();
}

bool EagerScheduler::AdmitRetries() {
  while (!retryQueue_.empty()) {
    if (stopped_) return false;
    if (LaunchCut()) return false;
    if (!shared_->Gate->TryAcquire()) return false;
    if (++stepCounter_ > options_.StepCap) {
      shared_->Gate->Release();
      stepCapExceeded_ = true;
      HardStopCore();
      return false;
    }
    RetryReady retry = std::move(retryQueue_.front());
    retryQueue_.pop_front();
    ledger_.FireRetry();
    RelaunchForRetry(std::move(retry));
  }
  return true;
}

void EagerScheduler::DrainInlineNodes() {
  for (;;) {
    bool progress = ResolveImpossibleToFixedPoint();
    if (stopped_) return;
    progress = DrainReadyLoopers() || progress;
    if (stopped_) return;
    progress = DrainReadyTimers() || progress;
    if (stopped_) return;
    progress = DrainReadyMerges() || progress;
    if (stopped_ || !progress) return;
  }
}

void EagerScheduler::AdmitCandidates() {
  // Only nodes touched since they were last found unable to launch are visited, in node-table order; every
  // other node would be skipped by the checks below, so the launches are those of a full pass.
  for (std::int32_t index = admitWatch_.NextFrom(0); index >= 0; index = admitWatch_.NextFrom(index + 1)) {
    NodeEntry& node = Node(index);
    if (flowInputNode_ == index || node.IsLooper || node.IsTimer || node.IsNonBlockingMerge || node.IsGather) {
      admitWatch_.Erase(index);
      continue;
    }
    const std::string& id = node.Model.Id();
    PruneResolved(index);

    bool keep = false;
    const std::size_t snapshot = node.Unresolved.size();
    for (std::size_t k = 0; k < snapshot; ++k) {
      const Correlation mc = node.Unresolved[k];
      Correlation made;
      const Correlation& ac = WithoutSelfIn(mc, id, made);
      if (outcomes_.HasOutcome(index, ac) || IsInFlight(index, ac)) continue;
      if (stopped_) return;
      const bool rootRows = mc.IsRoot() && node.ReadinessSlot >= 0;
      if (rootRows && node.RootIdleAt == readiness_->RootVersion(node.ReadinessSlot)) continue;
      if (!IsAdmissionCandidate(node, mc)) {
        if (rootRows) node.RootIdleAt = readiness_->RootVersion(node.ReadinessSlot);
        continue;
      }
      // A candidate held back by a full outbound queue needs another look; one launched here does not (its
      // completion settles it, and anything it leaves to launch touches the node when it arrives).
      if (!AdmissionTestPasses(node)) {
        keep = true;
        continue;
      }
      if (debugger_ && !paused_) {
        if (resumedNode_ == index) {
          resumedNode_.reset();
        } else if (stepPending_ || debugger_->ShouldPauseBefore(id)) {
          paused_ = true;
          stepPending_ = false;
          pausedNode_ = index;
          FlushEvents();
          debugger_->OnBreakpointHit(id, PeekInputs(index, mc));
          return;
        }
      }
      if (LaunchCut()) return;
      if (!shared_->Gate->TryAcquire()) return;
      LaunchNode(index, mc, ac);
    }
    if (!keep && node.Unresolved.size() == snapshot) admitWatch_.Erase(index);
  }
}

bool EagerScheduler::LaunchCut() {
  if (runnerLaunches_ < 0) return false;
  if (runnerLaunches_ == 0) {
    launchCut_ = true;
    return true;
  }
  --runnerLaunches_;
  return false;
}

bool EagerScheduler::AdmissionTestPasses(const NodeEntry& node) const {
  for (std::int32_t edge : node.OutboundEdges) {
    const EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(edge)];
    if (queue.FreeSlots() < queue.MaxBurst()) return false;
  }
  return true;
}

bool EagerScheduler::CountStep() {
  if (++stepCounter_ > options_.StepCap && !stopped_) {
    stepCapExceeded_ = true;
    HardStopCore();
    return false;
  }
  return true;
}

void EagerScheduler::LaunchNode(std::int32_t index, const Correlation& mc, const Correlation& ac) {
  const std::int64_t activationId = activationIdCounter_++;
  if (++stepCounter_ > options_.StepCap && !stopped_) {
    shared_->Gate->Release();
    stepCapExceeded_ = true;
    HardStopCore();
    return;
  }

  NodeEntry& node = Node(index);
  const auto& inputs = node.Model.Inputs();
  std::vector<std::optional<Message>>& taken = launchTaken_;
  taken.assign(inputs.size(), std::nullopt);
  std::int64_t count = 0;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::int32_t edge = node.InboundByInput[k];
    if (edge < 0) continue;
    if ((taken[k] = TakeMatching(edge, index, ac))) {
      ++count;
      PostCommitProgressed(edge);
    }
  }
  ledger_.Launch(count);

  const Stopwatch sw = std::chrono::steady_clock::now();
  InFlight& entry = inFlight_.Emplace(activationId, InFlight{index, mc, ac, sw, {}, nullptr});
  MarkInFlight(index, ac);
  Emit(NodeStarted{node.Model.Id()});
  BeginActivity(activationId, index, sw, nullptr);

  try {
    // The inputs for each connected input in port order, coerced to the port; a missing one is skipped for a
    // tolerant node, or an any-of node that took something, and fails the launch otherwise.
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      if (node.InboundByInput[k] < 0) continue;
      const PortDescriptor& port = inputs[k];
      if (taken[k]) {
        *taken[k] = PortCoercion::ForInput(port, std::move(*taken[k]));
        continue;
      }
      if (node.IsTolerant || (node.IsAnyOf && count > 0)) continue;
      const EdgeTarget& inbound = edgeTargets_[static_cast<std::size_t>(node.InboundByInput[k])];
      throw NodeInvocation::Absent(node.Model, port.Name, *inbound.Connection);
    }
    InputMessages gathered = GatherInputs(node, taken);
    taken.clear();
    ParameterMap parameters = ResolveParameterMap(node, ac);
    lastLaunchInputs_ = gathered.size();
    entry.Body = DispatchBody(activationId, index, std::move(gathered), std::move(parameters));
  } catch (const std::exception& error) {
    taken.clear();
    shared_->Gate->Release();
    shared_->Inbox.Write(ActivationFaulted{ActivationId{activationId}, error.what(), true});
  }
}

EagerScheduler::InputMessages EagerScheduler::GatherInputs(const NodeEntry& node,
                                                           std::vector<std::optional<Message>>& taken) {
  const auto& inputs = node.Model.Inputs();
  InputMessages gathered;
  if (node.InputsByName.empty()) {
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      if (taken[k]) gathered.insert_or_assign(inputs[k].Name, std::move(*taken[k]));
    }
    return gathered;
  }
  // A wide node's inputs go in by name, each after the last, so the map never searches; of inputs sharing a
  // name (sorted by position) the last one's message stays, as in port order.
  for (const std::int32_t k : node.InputsByName) {
    std::optional<Message>& message = taken[static_cast<std::size_t>(k)];
    if (!message) continue;
    const std::string& name = inputs[static_cast<std::size_t>(k)].Name;
    if (!gathered.empty() && std::prev(gathered.end())->first == name) {
      std::prev(gathered.end())->second = std::move(*message);
    } else {
      gathered.emplace_hint(gathered.end(), name, std::move(*message));
    }
  }
  return gathered;
}

bool EagerScheduler::IsAdmissionCandidate(const NodeEntry& node, const Correlation& correlation) const {
  // By slot when the node has rows; by id otherwise, which refuses a node without rows as it always did.
  const std::int32_t slot = node.ReadinessSlot;
  if (slot >= 0) return readiness_->IsNodeReady(slot, correlation) || readiness_->IsFailLoudCandidate(slot, correlation);
  const std::string& id = node.Model.Id();
  return readiness_->IsNodeReady(id, correlation) || readiness_->IsFailLoudCandidate(id, correlation);
}

Message EagerScheduler::TakeHead(std::int32_t edge) {
  Message message = *edgeQueues_[static_cast<std::size_t>(edge)].TryDequeueMatching([](const Message&) { return true; });
  TouchProducer(edgeTargets_[static_cast<std::size_t>(edge)].FromIndex);
  return message;
}

std::optional<Message> EagerScheduler::TakeMatching(std::int32_t edge, std::int32_t node, const Correlation& ac) {
  const std::string& id = IdOf(node);
  // Most activations run at the root correlation, which a message matches without a correlation being built.
  const bool root = ac.IsRoot();
  auto message = edgeQueues_[static_cast<std::size_t>(edge)].TryDequeueMatching([&](const Message& m) {
    return root ? Correlation::IsRootWithout(m, id) : Correlation::MessageMatchesWithout(m, id, ac);
  });
  if (message) TouchProducer(edgeTargets_[static_cast<std::size_t>(edge)].FromIndex);
  return message;
}

ParameterMap EagerScheduler::ResolveParameterMap(const NodeEntry& node, const Correlation& ac) const {
  if (node.StaticParameters) return *node.StaticParameters;
  ParameterMap parameters;
  for (auto& [name, value] :
       NodeInvocation::ResolveParameters(node.Model, portValues_, options_.Variables, ac, *loopValidation_)) {
    if (value) parameters.emplace(std::move(name), std::move(*value));
  }
  return parameters;
}

std::shared_ptr<const EagerScheduler::DispatchedBody> EagerScheduler::DispatchBody(std::int64_t activationId,
                                                                                 std::int32_t index,
                                                                                 InputMessages inputs,
                                                                                 ParameterMap parameters) {
  const NodeEntry& node = Node(index);
  std::shared_ptr<NodeOutputSink> sink;
  if (OpenActivity* open = openActivities_.Find(activationId)) {
    // The sink holds its lines until the activation's start events have gone out (FlushEvents releases it).
    sink = std::make_shared<NodeOutputSink>(node.Model.Id(), open->Activation, sinkEmit_, budget_,
                                            kLiveOutputCapPerStream, true);
    open->Sink = sink;
    if (heldSinks_.empty()) heldSince_ = std::chrono::steady_clock::now();
    heldSinks_.push_back(sink);
  }

  // The input is filled in place; without a sink it keeps the no-output it starts with.
  auto body = std::make_shared<DispatchedBody>();
  body->Id = activationId;
  body->Factory = node.Factory;
  body->Input.Inputs = std::move(inputs);
  body->Input.Parameters = std::move(parameters);
  if (sink) body->Input.Output = sink;
  body->Sink = std::move(sink);
  body->WrapOnRunner = !node.HasTemplates && body->Input.Inputs.size() == 1;
  // The runner's own reference travels with the body.
  body->Self = body;
  if (HandToRunner(*body)) {
    ++dispatched_;
    return body;
  }
  if (shared_->Pending.TryPush(body.get())) {
    // A runner that starts looking from now on sees the body; one that stopped looking before it was queued
    // is seen not looking here. When runners are busy, one of them may well be back within microseconds, so
    // the loop waits a moment before it pays for a pool wake-up (AttendPending); with none at all, a runner is
    // posted at once.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!pendingUnattended_ && !RunnerWillLook(*shared_)) {
      if (AnyRunnerBusy(*shared_)) {
        pendingUnattended_ = true;
        unattendedSince_ = std::chrono::steady_clock::now();
      } else {
        try {
          PostRunner(shared_);
        } catch (...) {
          // Unless a runner has taken it meanwhile, the body never runs: it is reported once, as a failed launch,
          // and freed with the shared state.
          if (!body->Claimed.exchange(true, std::memory_order_acq_rel)) throw;
        }
      }
    }
    ++dispatched_;
    return body;
  }
  // No runner is looking and the pending bodies are many: the body gets a runner of its own, so bodies never
  // wait for each other.
  try {
    pool_.Post([shared = shared_, first = std::move(body->Self)]() mutable { RunBodies(shared, std::move(first)); });
  } catch (...) {
    // The body has not started: it is reported once, as a failed launch.
    body->Self.reset();
    throw;
  }
  ++dispatched_;
  return body;
}

void EagerScheduler::TakeRecords(std::vector<SchedulerEvent>& records) {
  // The loop's own records first, as if they had reached the inbox before the others.
  records.swap(ownRecords_);
  const std::size_t from = records.size();
  shared_->Inbox.ReadAvailable(records);
  // The bodies' gate slots go back before anything is applied, so the admission that follows may use them; a
  // launch that failed before its body started gave its slot back itself.
  for (std::size_t i = from; i < records.size(); ++i) {
    const SchedulerEvent& record = records[i];
    const auto* faulted = std::get_if<ActivationFaulted>(&record);
    if (std::holds_alternative<ActivationCompleted>(record) || std::holds_alternative<ActivationCanceled>(record) ||
        (faulted != nullptr && !faulted->PreDispatch)) {
      shared_->Gate->Release();
    }
  }
}

void EagerScheduler::ReleaseHeldSinks() {
  for (const auto& sink : heldSinks_) sink->Release();
  heldSinks_.clear();
}

bool EagerScheduler::HandToRunner(DispatchedBody& body) {
  const std::size_t used = shared_->SlotsUsed.load(std::memory_order_acquire);
  const auto address = reinterpret_cast<std::uintptr_t>(&body);
  for (std::size_t k = 0; k < used; ++k) {
    const std::size_t slot = (runnerHint_ + k) % used;
    auto& state = shared_->Slots[slot].State;
    std::uintptr_t expected = BodyShared::kSlotLooking;
    if (state.load(std::memory_order_relaxed) != expected) continue;
    if (state.compare_exchange_strong(expected, address, std::memory_order_acq_rel)) {
      runnerHint_ = slot;
      return true;
    }
  }
  return false;
}

void EagerScheduler::RunBody(BodyShared& shared, std::shared_ptr<DispatchedBody> body,
                             std::atomic<std::uintptr_t>* slot) {
  const ActivationId id{body->Id};
  const std::stop_token& token = shared.RunToken;
  SchedulerEvent record = ActivationCanceled{id};
  try {
    const std::unique_ptr<INode> instance = body->Factory->Create();
    NodeResult result = instance->ExecuteAsync(body->Input, token);
    if (result.Status == NodeStatus::Failed) {
      DisposeUntransferredScopeOp(result);
      record = ActivationFaulted{id, result.Error.value_or(OutcomeMap::kDefaultFailure), false};
    } else {
      const bool wrapped = body->WrapOnRunner && WrapOnRunner(shared, *body, result);
      // Made in place: the result is moved once.
      record.emplace<ActivationCompleted>(id, std::move(result), wrapped);
    }
  } catch (const OperationCanceledError& error) {
    if (token.stop_requested()) {
      record = ActivationCanceled{id};
    } else {
      record = ActivationFaulted{id, error.what(), false};
    }
  } catch (const std::exception& error) {
    record = ActivationFaulted{id, error.what(), false};
  } catch (...) {
    record = ActivationFaulted{id, OutcomeMap::kDefaultFailure, false};
  }
  if (body->Sink) body->Sink->Close();
  // The in-flight entry keeps the body until the record is applied, so the loop frees what it built.
  body.reset();
  // The body's gate slot is given back by the loop as it takes the record in (TakeRecords), before it
  // applies anything, so the admission that follows may use it; the gate never leaves the loop's cache. The
  // record is posted before the body counts as finished, so a settle that saw every body finished finds every
  // record in the inbox. A body handed to the slot from here on waits there until this report is out.
  if (slot != nullptr) slot->store(BodyShared::kSlotLooking, std::memory_order_seq_cst);
  shared.Inbox.WriteQuietly(std::move(record));
  shared.Finished.fetch_add(1, std::memory_order_seq_cst);
  if (shared.SettleWaiting.load(std::memory_order_seq_cst)) {
    std::lock_guard lock(shared.RunningMutex);
    shared.RunningChanged.notify_all();
  }
  OfferLoop(shared);
}

bool EagerScheduler::WrapOnRunner(const BodyShared& shared, const DispatchedBody& body, NodeResult& result) {
  const MessageMetadata& consumed = body.Input.Inputs.begin()->second.Metadata;
  const std::optional<MessageMetadata> merged = shared.Reducers->MergeSingle(consumed);
  if (!merged) return false;
  for (auto& [port, messages] : result.Outputs) {
    for (Message& message : messages) message.Metadata = NodeInvocation::Combine(*merged, message.Metadata);
  }
  return true;
}

void EagerScheduler::RunBodies(const std::shared_ptr<BodyShared>& shared, std::shared_ptr<DispatchedBody> first) {
  BodyShared& s = *shared;
  const bool posted = first == nullptr;

  // Take a free slot: the runner looks for its next body there and among the pending ones. Without a free slot
  // it runs what it has and what is pending, and gives the thread back.
  std::size_t index = BodyShared::kRunnerSlots;
  const std::uintptr_t initial = posted ? BodyShared::kSlotLooking : BodyShared::kSlotBusy;
  for (std::size_t k = 0; k < BodyShared::kRunnerSlots; ++k) {
    std::uintptr_t expected = BodyShared::kSlotFree;
    if (s.Slots[k].State.compare_exchange_strong(expected, initial, std::memory_order_seq_cst)) {
      index = k;
      break;
    }
  }
  if (index != BodyShared::kRunnerSlots) {
    std::size_t used = s.SlotsUsed.load(std::memory_order_relaxed);
    while (used <= index && !s.SlotsUsed.compare_exchange_weak(used, index + 1, std::memory_order_seq_cst)) {
    }
  }
  std::atomic<std::uintptr_t>* slot = index != BodyShared::kRunnerSlots ? &s.Slots[index].State : nullptr;
  if (!posted) {
    PostRunnerIfPending(shared);
    RunBody(s, std::move(first), slot);
  }
  // Looking now (or never to be seen looking): a body queued from here on is seen below.
  if (posted) s.Starting.fetch_sub(1, std::memory_order_seq_cst);
  if (slot == nullptr) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (RunPending(shared, nullptr)) {
    }
    return;
  }

  auto& state = *slot;
  for (;;) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (s.Pending.MayHaveItems()) {
      // Busy while it runs a pending body, so the loop hands this runner nothing meanwhile; a body handed over
      // first runs first.
      std::uintptr_t expected = BodyShared::kSlotLooking;
      if (state.compare_exchange_strong(expected, BodyShared::kSlotBusy, std::memory_order_acq_rel)) {
        RunPending(shared, slot);
        continue;
      }
    }
    std::uintptr_t seen = state.load(std::memory_order_acquire);
    if (seen == BodyShared::kSlotLooking) {
      SpinUntil(kRunnerLinger, [&] {
        seen = state.load(std::memory_order_acquire);
        return seen != BodyShared::kSlotLooking || s.Pending.MayHaveItems();
      });
      if (seen == BodyShared::kSlotLooking) {
        if (s.Pending.MayHaveItems()) continue;
        // Nothing came: leave, unless a body is being handed over right now, or one was queued as this runner
        // left (the loop saw it looking and posted no other).
        std::uintptr_t expected = BodyShared::kSlotLooking;
        if (state.compare_exchange_strong(expected, BodyShared::kSlotFree, std::memory_order_seq_cst)) {
          std::atomic_thread_fence(std::memory_order_seq_cst);
          while (RunPending(shared, nullptr)) {
          }
          return;
        }
        seen = expected;
      }
    }
    state.store(BodyShared::kSlotBusy, std::memory_order_relaxed);
    // The loop may have counted on this runner for bodies it queued before it handed this one over: another
    // runner comes for them before this one starts a body that may take long.
    PostRunnerIfPending(shared);
    RunBody(s, std::move(reinterpret_cast<DispatchedBody*>(seen)->Self), slot);
  }
}

bool EagerScheduler::RunPending(const std::shared_ptr<BodyShared>& shared, std::atomic<std::uintptr_t>* slot) {
  BodyShared& s = *shared;
  for (;;) {
    const std::optional<DispatchedBody*> taken = s.Pending.TryPop();
    if (!taken) {
      if (slot != nullptr) slot->store(BodyShared::kSlotLooking, std::memory_order_seq_cst);
      return false;
    }
    DispatchedBody& body = **taken;
    if (body.Claimed.exchange(true, std::memory_order_acq_rel)) {
      // The loop took it back: its launch failed, and nothing of it runs.
      body.Self.reset();
      continue;
    }
    // More wait: another runner comes for them before this one starts a body that may take long.
    PostRunnerIfPending(shared);
    RunBody(s, std::move(body.Self), slot);
    return true;
  }
}

void EagerScheduler::PostRunnerIfPending(const std::shared_ptr<BodyShared>& shared) {
  if (!shared->Pending.MayHaveItems() || RunnerWillLook(*shared)) return;
  try {
    PostRunner(shared);
  } catch (...) {
    // The pool is shutting down or out of threads: the runners take the pending bodies in turn.
  }
}

void EagerScheduler::PostRunner(const std::shared_ptr<BodyShared>& shared) {
  shared->Starting.fetch_add(1, std::memory_order_seq_cst);
  try {
    shared->Pool->Post([shared] { RunBodies(shared, nullptr); });
  } catch (...) {
    shared->Starting.fetch_sub(1, std::memory_order_seq_cst);
    throw;
  }
}

void EagerScheduler::AttendPending(bool now) {
  if (!pendingUnattended_) return;
  // A runner that looks takes a pending body, and posts another runner when more wait.
  if (!shared_->Pending.MayHaveItems() || RunnerWillLook(*shared_)) {
    pendingUnattended_ = false;
    return;
  }
  if (!now && std::chrono::steady_clock::now() - unattendedSince_ < kUnattendedLimit) return;
  pendingUnattended_ = false;
  try {
    PostRunner(shared_);
  } catch (const std::exception& error) {
    // No runner can be had: the pending bodies no runner has taken never run, and their launches fail.
    while (const std::optional<DispatchedBody*> taken = shared_->Pending.TryPop()) {
      DispatchedBody& body = **taken;
      if (body.Claimed.exchange(true, std::memory_order_acq_rel)) continue;
      const std::int64_t id = body.Id;
      body.Self.reset();
      --dispatched_;
      shared_->Gate->Release();
      shared_->Inbox.Write(ActivationFaulted{ActivationId{id}, error.what(), true});
    }
  }
}

bool EagerScheduler::BodyShared::TryHoldLoop() {
  bool expected = false;
  return !LoopHeld.load(std::memory_order_relaxed) &&
         LoopHeld.compare_exchange_strong(expected, true, std::memory_order_seq_cst);
}

bool EagerScheduler::BodyShared::AnySlot(bool (*holds)(std::uintptr_t state)) const {
  const std::size_t used = SlotsUsed.load(std::memory_order_seq_cst);
  for (std::size_t k = 0; k < used; ++k) {
    if (holds(Slots[k].State.load(std::memory_order_seq_cst))) return true;
  }
  return false;
}

bool EagerScheduler::AnyRunnerBusy(const BodyShared& shared) {
  return shared.AnySlot([](std::uintptr_t state) { return state != BodyShared::kSlotFree; });
}

bool EagerScheduler::RunnerWillLook(const BodyShared& shared) {
  return shared.Starting.load(std::memory_order_seq_cst) > 0 ||
         shared.AnySlot([](std::uintptr_t state) { return state == BodyShared::kSlotLooking; });
}

EagerScheduler::BodyShared::~BodyShared() {
  while (const std::optional<DispatchedBody*> taken = Pending.TryPop()) {
    // Only a body its launch took back can be left here; dropping its own reference frees it.
    std::shared_ptr<DispatchedBody> self = std::move((*taken)->Self);
  }
}

bool EagerScheduler::IsInFlight(std::int32_t node, const Correlation& ac) const {
  const NodeEntry& entry = Node(node);
  if (ac.IsRoot() && entry.RootInFlight > 0) return true;
  if (entry.InFlightCount > 0 && entry.InFlightCorr == ac) return true;
  return !inFlightIndex_.empty() && inFlightIndex_.contains(NodeCorr{node, ac});
}

void EagerScheduler::MarkInFlight(std::int32_t node, const Correlation& ac) {
  // The root correlation, by far the most common, is counted on the node itself, and so is one other (a node
  // inside a loop runs one iteration at a time): no hashing, no allocation.
  NodeEntry& entry = Node(node);
  if (ac.IsRoot()) {
    ++entry.RootInFlight;
  } else if (entry.InFlightCount == 0) {
    entry.InFlightCorr = ac;
    entry.InFlightCount = 1;
  } else if (entry.InFlightCorr == ac) {
    ++entry.InFlightCount;
  } else {
    ++inFlightIndex_[NodeCorr{node, ac}];
  }
}

void EagerScheduler::UnmarkInFlight(std::int32_t node, const Correlation& ac) {
  NodeEntry& entry = Node(node);
  if (ac.IsRoot() && entry.RootInFlight > 0) {
    --entry.RootInFlight;
    return;
  }
  if (!ac.IsRoot() && entry.InFlightCount > 0 && entry.InFlightCorr == ac) {
    // The correlation stays referenced until the next one replaces it: dropping it here would free it on this
    // hot path for nothing.
    --entry.InFlightCount;
    return;
  }
  const auto key = inFlightIndex_.find(NodeCorr{node, ac});
  if (key != inFlightIndex_.end() && --key->second == 0) inFlightIndex_.erase(key);
}

std::optional<std::int32_t> EagerScheduler::InboundEdge(std::int32_t node, std::string_view port) const {
  const NodeEntry& entry = Node(node);
  const auto& inputs = entry.Model.Inputs();
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    if (inputs[k].Name != port) continue;
    if (entry.InboundByInput[k] < 0) return std::nullopt;
    return entry.InboundByInput[k];
  }
  const auto found = undeclaredInbound_.find(std::pair<std::int32_t, std::string_view>(node, port));
  if (found == undeclaredInbound_.end()) return std::nullopt;
  return found->second;
}

void EagerScheduler::PostCommitProgressed(std::int32_t edge) { ownRecords_.emplace_back(CommitProgressed{EdgeId{edge}}); }

DebugInputs EagerScheduler::PeekInputs(std::int32_t index, const Correlation& mc) const {
  const NodeEntry& node = Node(index);
  const std::string& id = node.Model.Id();
  const Correlation own = mc.WithoutSelf(id);
  DebugInputs inputs;
  const auto& ports = node.Model.Inputs();
  for (std::size_t k = 0; k < ports.size(); ++k) {
    const std::int32_t edge = node.InboundByInput[k];
    if (edge < 0) continue;
    const Message* message = edgeQueues_[static_cast<std::size_t>(edge)].PeekMatching(
        [&](const Message& m) { return Correlation::FromMessage(m).WithoutSelf(id) == own; });
    if (message != nullptr) inputs.emplace(ports[k].Name, message->Payload);
  }
  return inputs;
}

void EagerScheduler::OnDebugResume(StepMode mode) {
  if (!paused_) return;
  paused_ = false;
  std::vector<SchedulerEvent> deferred = std::move(deferredEvents_);
  deferredEvents_.clear();
  for (SchedulerEvent& record : deferred) Apply(std::move(record));
  resumedNode_ = pausedNode_;
  pausedNode_.reset();
  stepPending_ = mode == StepMode::OneActivation;
  if (resumedNode_) Touch(*resumedNode_);
}

std::int32_t EagerScheduler::NextActivation(std::int32_t node) { return ++Node(node).LastActivation; }

void EagerScheduler::BeginActivity(std::int64_t activationId, std::int32_t node, Stopwatch sw,
                                   const RetryReady* retry) {
  if (!options_.EmitNodeActivity) return;
  std::int32_t attempt = 1;
  if (retry != nullptr) {
    const std::unique_ptr<INode> prototype = Prototype(node);
    attempt = prototype->RetryCount() - RetriesRemaining(node, retry->Ac, *prototype) + 1;
  }
  const std::int32_t number = NextActivation(node);
  openActivities_.Emplace(activationId, OpenActivity{node, number, [sw] { return ElapsedMs(sw); }, nullptr});
  Emit(ActivationStarted{IdOf(node), number, attempt});
}

void EagerScheduler::BeginTimerActivity(TimerId timer, std::int32_t node) {
  if (!options_.EmitNodeActivity) return;
  const std::int32_t number = NextActivation(node);
  const DateTimeOffset start = clock_->UtcNow();
  timerActivities_[timer.Value] = OpenActivity{
      node, number,
      [clock = clock_, start] { return (clock->UtcNow().UtcTicks() - start.UtcTicks()) / kTicksPerMillisecond; },
      nullptr};
  Emit(ActivationStarted{IdOf(node), number, 1});
}

void EagerScheduler::EndActivity(std::int64_t activationId, ActivationOutcome outcome,
                                 std::optional<std::string> error) {
  std::optional<OpenActivity> found = openActivities_.Take(activationId);
  if (!found) return;
  const OpenActivity activity = std::move(*found);
  EmitEnd(activity, outcome, std::move(error));
}

void EagerScheduler::EmitEnd(const OpenActivity& activity, ActivationOutcome outcome,
                             std::optional<std::string> error) {
  if (activity.Sink) {
    // Lines still held (the start events are still pending) go out in their place, before the end.
    for (ExecutionEvent& line : activity.Sink->CloseTakingHeld()) Emit(std::move(line));
  }
  Emit(ActivationEnded{IdOf(activity.Node), activity.Activation, outcome, activity.Elapsed(), std::move(error)});
}

}  // namespace quorb
