// EagerScheduler faults: retries with per-correlation budgets, the Stop, Continue and Error policies, fail loud.
#include "core/execution/EagerScheduler.h"

#include "core/validation/LoopValidation.h"

#include <utility>

namespace quorb {

namespace {

// Turns a failed activation into a queued retry, a message on the node's error output, a recorded
// failure the run survives, or a hard stop. OnFaulted settles the activation and passes it to
// HandleFault, which spends the retry budget first and consults the node's policy only when none
// is left. Queued retries come back through RelaunchForRetry, whose own failures return through
// the inbox as new faults.
constexpr const char* kErrorPort = "error";

}  // namespace

// The activation must still be in flight, as its entry is taken out and used unchecked. After a
// hard stop the ledger is still told, but nothing is retried or routed.
void EagerScheduler::OnFaulted(const ActivationFaulted& record) {
  const std::int64_t id = record.Id.Value;
  std::optional<InFlight> taken = TakeInFlight(id);
  const InFlight& entry = *taken;
  Touch(entry.Node);
  // Must precede HandleFault, which lowers the budget this reads: with one retry left, the
  // activity would otherwise end as Failed although a retry follows.
  EndFaultedActivity(id, entry.Node, entry.Ac, record.Error);
  ledger_.Faulted();
  if (stopped_) return;
  HandleFault(entry.Node, entry.Mc, entry.Ac, entry.InputsSeen(), record.Error, ElapsedMs(entry.Sw),
              record.PreDispatch);
}

void EagerScheduler::EndFaultedActivity(std::int64_t activationId, std::int32_t node, const Correlation& ac,
                                        const std::string& error) {
  std::optional<OpenActivity> found = openActivities_.Take(activationId);
  if (!found) return;
  const OpenActivity activity = std::move(*found);
  const std::unique_ptr<INode> prototype = Prototype(node);
  const bool retrying = !stopped_ && RetriesRemaining(node, ac, *prototype) >= 1;
  EmitEnd(activity, retrying ? ActivationOutcome::Retrying : ActivationOutcome::Failed, error);
}

// No entry means no retry has been spent yet, so the node's full count applies. Correlations have
// separate budgets, so one loop iteration can't use up another's.
std::int32_t EagerScheduler::RetriesRemaining(std::int32_t node, const Correlation& ac, const INode& prototype) const {
  const auto budget = retryBudgets_.find(NodeCorr{node, ac});
  return budget != retryBudgets_.end() ? budget->second : prototype.RetryCount();
}

void EagerScheduler::HandleFault(std::int32_t index, const Correlation& mc, const Correlation& ac,
                                 InputMessages inputs, const std::string& error, std::int64_t elapsedMs,
                                 bool preDispatch) {
  const std::unique_ptr<INode> prototype = Prototype(index);
  const std::int32_t remaining = RetriesRemaining(index, ac, *prototype);
  if (!stopped_ && remaining >= 1) {
    // With a retry count of 2, the first fault stores 1, the second stores 0, and the third falls
    // through to the policy.
    retryBudgets_[NodeCorr{index, ac}] = remaining - 1;
    ledger_.ScheduleRetry();
    retryQueue_.push_back(RetryReady{index, mc, ac, std::move(inputs), preDispatch, error});
    return;
  }

  const std::string& id = IdOf(index);
  OnError policy = prototype->OnError();
  // Routing a failure to an output the node does not have would drop it and let the run succeed.
  if (policy == OnError::Error && Node(index).Model.FindOutput(kErrorPort) == nullptr) policy = OnError::Stop;
  switch (policy) {
    case OnError::Continue:
      outcomes_.Record(id, ac, BranchOutcome::Failed, error);
      Emit(NodeFailed{id, error, elapsedMs});
      CascadeImpossibleFrom(index, mc);
      if (Node(index).IsAnyOf) RetireQueuedInputs(index, ac);
      break;
    case OnError::Error:
      RouteError(index, mc, ac, inputs, error, elapsedMs);
      if (Node(index).IsAnyOf) RetireQueuedInputs(index, ac);
      break;
    default:
      outcomes_.Record(id, ac, BranchOutcome::Failed, error);
      Emit(NodeFailed{id, error, elapsedMs});
      HardStopCore();
      break;
  }
}

void EagerScheduler::RelaunchForRetry(RetryReady retry) {
  const std::int64_t activationId = activationIdCounter_++;
  const Stopwatch sw = std::chrono::steady_clock::now();
  // The inputs are copied, so a relaunch that fails before dispatch still has them for the next
  // retry; they are cleared once the body holds them.
  InFlight& entry = inFlight_.Emplace(activationId, InFlight{retry.Node, retry.Mc, retry.Ac, sw, retry.Inputs, nullptr});
  MarkInFlight(retry.Node, retry.Ac);
  Emit(NodeStarted{IdOf(retry.Node)});
  BeginActivity(activationId, retry.Node, sw, &retry);

  // A launch that failed before its body started is not attempted again: its stored error is
  // posted as a new fault, using up one retry each round.
  if (retry.PreDispatch) {
    // TakeRecords gives back no gate slot for a pre-dispatch fault, so the slot AdmitRetries
    // acquired is released here.
    shared_->Gate->Release();
    shared_->Inbox.Write(ActivationFaulted{ActivationId{activationId}, retry.Error, true});
    return;
  }
  try {
    ParameterMap parameters = ResolveParameterMap(Node(retry.Node), retry.Ac);
    entry.Body = DispatchBody(activationId, retry.Node, std::move(retry.Inputs), std::move(parameters));
    entry.Inputs.clear();
  } catch (const std::exception& error) {
    shared_->Gate->Release();
    shared_->Inbox.Write(ActivationFaulted{ActivationId{activationId}, error.what(), true});
  }
}

void EagerScheduler::RouteError(std::int32_t index, const Correlation& mc, const Correlation& ac,
                                const InputMessages& inputs, const std::string& error, std::int64_t elapsedMs) {
  const NodeEntry& node = Node(index);
  // Recorded as Produced, not Failed, because the error message counts as the node's output.
  outcomes_.Record(node.Model.Id(), ac, BranchOutcome::Produced);
  const std::vector<MessageMetadata> consumed =
      NodeInvocation::ConsumedMetadata(node.Model, inputs, portValues_, ac, *loopValidation_);
  NodeResult result;
  result.Outputs[kErrorPort] = std::vector<Message>{Message{Value(error), MessageMetadata::Empty()}};
  NodeResult wrapped = NodeInvocation::WrapResult(result, consumed, *reducers_);
  // Without inputs there is no consumed metadata to carry the loop frames, so they come from the
  // correlation.
  if (inputs.empty() && !mc.IsRoot()) AddMissingFrames(wrapped, mc);
  const CommitCounts counts = CommitOutputs(index, wrapped, mc);
  ledger_.RouteErrorCommitted(counts.Committed, counts.Held);
  Emit(NodeCompleted{node.Model.Id(), std::move(wrapped), elapsedMs});
}

// Fails a node outside any activation: no retry or policy applies, and the outcome is recorded at
// the root correlation.
void EagerScheduler::FailNode(std::int32_t index, const std::string& error) {
  const std::string& id = IdOf(index);
  outcomes_.Record(id, Correlation::Root(), BranchOutcome::Failed, error);
  Emit(NodeFailed{id, error, 0});
  HardStopCore();
}

}  // namespace quorb
