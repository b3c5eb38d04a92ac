// EagerScheduler completion and commit: inbox dispatch, metadata merge, exactly-one outputs, held messages,
// the run's result.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/ExactlyOneViolationException.h"
#include "core/abstractions/ReservedKeys.h"
#include "core/common/Error.h"
#include "core/validation/LoopValidation.h"

#include <type_traits>
#include <utility>

namespace quorb {

namespace {

constexpr const char* kResultPort = "result";

}  // namespace

void EagerScheduler::Apply(SchedulerEvent&& record) {
  std::visit(
      [this](auto&& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ActivationCompleted>) {
          OnCompleted(std::move(r));
        } else if constexpr (std::is_same_v<T, ActivationFaulted>) {
          OnFaulted(r);
        } else if constexpr (std::is_same_v<T, ActivationCanceled>) {
          OnCanceled(r);
        } else if constexpr (std::is_same_v<T, CommitProgressed>) {
          OnCommitProgressed(r);
        } else if constexpr (std::is_same_v<T, DebugResume>) {
          OnDebugResume(r.Mode);
        } else if constexpr (std::is_same_v<T, TimerFired>) {
          OnTimerFired(r);
        } else if constexpr (std::is_same_v<T, TimerFaulted>) {
          OnTimerFaulted(r);
        }
      },
      record);
}

std::optional<EagerScheduler::InFlight> EagerScheduler::TakeInFlight(std::int64_t activationId) {
  std::optional<InFlight> found = inFlight_.Take(activationId);
  if (!found) {
    throw InvalidOperationError("Activation " + std::to_string(activationId) +
                                " reported back but is not in flight — scheduler bookkeeping bug.");
  }
  UnmarkInFlight(found->Node, found->Ac);
  return found;
}

void EagerScheduler::OnCompleted(ActivationCompleted&& record) {
  const std::int64_t id = record.Id.Value;
  std::optional<InFlight> taken = TakeInFlight(id);
  InFlight& entry = *taken;
  const NodeEntry& node = Node(entry.Node);

  if (stopped_) {
    Touch(entry.Node);
    EndActivity(id, ActivationOutcome::Completed, std::nullopt);
    DisposeUntransferredScopeOp(record.Result);
    ledger_.Completed(0, 0);
    return;
  }

  if (flowResultNode_ == entry.Node && resultCaptured_) {
    Touch(entry.Node);
    const std::string error = "flow.result resolved more than once";
    EndFaultedActivity(id, entry.Node, entry.Ac, error);
    ledger_.Faulted();
    HandleFault(entry.Node, entry.Mc, entry.Ac, entry.InputsSeen(), error, ElapsedMs(entry.Sw), false);
    return;
  }

  // Worked on in the record itself, which outlives this call: a result moved once less.
  NodeResult& wrapped = record.Result;
  if (!record.Wrapped) {
    ConsumedMetadata(node, entry, consumedScratch_);
    wrapped = NodeInvocation::WrapResult(std::move(wrapped), consumedScratch_, *reducers_);
    consumedScratch_.clear();
    if (entry.InputsSeen().empty() && !entry.Mc.IsRoot()) AddMissingFrames(wrapped, entry.Mc);
  }

  try {
    ValidateExactlyOneOnSuccess(node, wrapped);
  } catch (const ExactlyOneViolationException& violation) {
    EndActivity(id, ActivationOutcome::Failed, std::string(violation.what()));
    DisposeUntransferredScopeOp(wrapped);
    ledger_.Faulted();
    throw;
  }

  EndActivity(id, ActivationOutcome::Completed, std::nullopt);

  if (flowResultNode_ == entry.Node) {
    const auto result = wrapped.Outputs.find(kResultPort);
    if (result != wrapped.Outputs.end() && !result->second.empty()) officialResult_ = result->second.front().Payload;
    resultCaptured_ = true;
  }

  CommitScopeOp(wrapped);

  const CommitCounts counts = CommitOutputs(entry.Node, wrapped, entry.Mc);
  ledger_.Completed(counts.Committed, counts.Held);
  // The node itself is not touched: the outcome recorded here settles the correlation this activation ran at,
  // and a correlation still waiting to launch touched the node when it arrived. The settled one leaves the
  // node's list now, while it is the outcome table's last look, so that a queue giving up a message later
  // finds nothing left to launch there.
  outcomes_.Record(entry.Node, entry.Ac, BranchOutcome::Produced);
  PruneSettled(entry.Node, entry.Mc, entry.Ac);
  // An any-of node runs on its first input; a message that reached it at the same correlation while it ran can
  // never be consumed now, and would keep the run from ending.
  if (node.IsAnyOf) RetireQueuedInputs(entry.Node, entry.Ac);
  Emit(NodeCompleted{node.Model.Id(), std::move(wrapped), ElapsedMs(entry.Sw)});
  // Freeing the activation's inputs is no part of what launches next: it waits until the turn's launches are out.
  retired_.push_back(std::move(entry));
}

void EagerScheduler::AddMissingFrames(NodeResult& result, const Correlation& correlation) {
  for (auto& [port, messages] : result.Outputs) {
    for (Message& message : messages) {
      for (const auto& [key, frame] : correlation.Frames()) {
        std::string name = ReservedKeys::LoopKey(key);
        if (message.Metadata.Find(name) == nullptr) message.Metadata = message.Metadata.With(std::move(name), frame);
      }
      if (correlation.Parts() && message.Metadata.Find(ReservedKeys::kParts) == nullptr) {
        message.Metadata = message.Metadata.With(std::string(ReservedKeys::kParts), *correlation.Parts());
      }
    }
  }
}

void EagerScheduler::ConsumedMetadata(const NodeEntry& node, const InFlight& entry,
                                      std::vector<MessageMetadata>& consumed) const {
  consumed.clear();
  if (node.HasTemplates) {
    consumed = NodeInvocation::ConsumedMetadata(node.Model, entry.InputsSeen(), portValues_, entry.Ac,
                                                *loopValidation_);
    return;
  }
  // Without templates only the inputs count, in port order.
  const InputMessages& inputs = entry.InputsSeen();
  const auto& ports = node.Model.Inputs();
  if (node.InputsByName.empty()) {
    for (const PortDescriptor& port : ports) {
      const auto message = inputs.find(port.Name);
      if (message != inputs.end()) consumed.push_back(message->second.Metadata);
    }
    return;
  }
  // A wide node's ports by name walk the map alongside instead of searching it once per port.
  std::vector<const MessageMetadata*> byPort(ports.size(), nullptr);
  auto message = inputs.begin();
  for (const std::int32_t k : node.InputsByName) {
    const std::string& name = ports[static_cast<std::size_t>(k)].Name;
    while (message != inputs.end() && message->first < name) ++message;
    if (message != inputs.end() && message->first == name) {
      byPort[static_cast<std::size_t>(k)] = &message->second.Metadata;
    }
  }
  for (const MessageMetadata* metadata : byPort) {
    if (metadata != nullptr) consumed.push_back(*metadata);
  }
}

void EagerScheduler::CommitScopeOp(NodeResult& wrapped) {
  if (!wrapped.ScopeOp) return;
  // An opening node's own outputs are inside its scope; a closing node's outputs are outside.
  if (auto* open = dynamic_cast<ScopeOp::Open*>(wrapped.ScopeOp.get())) {
    AdoptScope(*open);
    wrapped = StampScopeMarker(wrapped, open->Marker);
  } else if (const auto* close = dynamic_cast<const ScopeOp::Close*>(wrapped.ScopeOp.get())) {
    wrapped = StripScopeMarker(wrapped, close->ScopeId);
    CloseScope(close->ScopeId);
  }
}

void EagerScheduler::ValidateExactlyOneOnSuccess(const NodeEntry& node, const NodeResult& result) const {
  const auto& outputs = node.Model.Outputs();
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if ((node.OutputInfos[k].Flags & kExactlyOneOutput) == 0) continue;
    const PortDescriptor& port = outputs[k];
    const auto found = result.Outputs.find(port.Name);
    const std::int64_t count = found == result.Outputs.end() ? 0 : static_cast<std::int64_t>(found->second.size());
    if (count != 1) throw ExactlyOneViolationException(node.Model.Id(), port.Name, count);
  }
}

EagerScheduler::CommitCounts EagerScheduler::CommitOutputs(std::int32_t index, const NodeResult& result,
                                                           const Correlation& mc) {
  const NodeEntry& node = Node(index);
  CommitCounts counts;
  const auto& outputs = node.Model.Outputs();
  // A message's correlation comes from its loop and parts keys, which "msg:seq" leaves alone: messages sharing
  // one metadata (all of a wrapped result's, as a rule) share it, and it is derived once.
  const MessageMetadata* derivedFrom = nullptr;
  Correlation derived;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const PortDescriptor& port = outputs[k];
    const bool scatter = (node.OutputInfos[k].Flags & kScatterOutput) != 0;
    const auto found = result.Outputs.find(port.Name);
    if (found != result.Outputs.end() && !found->second.empty()) {
      const std::vector<Message>& messages = found->second;
      std::string partsId;
      if (scatter) partsId = node.Model.Id() + "#" + std::to_string(partsIdCounter_++);
      for (std::size_t i = 0; i < messages.size(); ++i) {
        MessageMetadata metadata = messages[i].Metadata;
        if (scatter) {
          metadata = metadata.With(std::string(ReservedKeys::kParts),
                                   PartsFrame{partsId, static_cast<std::int32_t>(i),
                                              static_cast<std::int32_t>(messages.size())});
        }
        metadata = metadata.With(std::string(ReservedKeys::kSequence), Value(messageSequence_++));
        const Message committed{messages[i].Payload, std::move(metadata)};
        if (scatter) {
          counts += CommitOutputMessage(index, k, committed, Correlation::FromMessage(committed));
          continue;
        }
        if (derivedFrom == nullptr || !derivedFrom->SameAs(messages[i].Metadata)) {
          if (matchedMetadata_.SameAs(messages[i].Metadata) && matchedCorrelation_.SameAs(mc) && !mc.IsRoot()) {
            derived = mc;
          } else {
            derived = Correlation::FromMessage(messages[i], mc);
            if (derived.SameAs(mc) && !mc.IsRoot()) {
              matchedMetadata_ = messages[i].Metadata;
              matchedCorrelation_ = mc;
            }
          }
          derivedFrom = &messages[i].Metadata;
        }
        counts += CommitOutputMessage(index, k, committed, derived);
      }
    } else if (scatter) {
      OpenEmptyScatter(index, port.Name, mc);
    } else if ((node.OutputInfos[k].Flags & kRoutingOutput) != 0) {
      MarkOutputRoutedSkip(index, port.Name, mc);
    } else {
      MarkOutputEmpty(index, port.Name, mc);
      ResolveTemplateConsumersForPort(index, port.Name, false, mc);
    }
  }
  return counts;
}

EagerScheduler::CommitCounts EagerScheduler::CommitMessage(std::int32_t index, const std::string& port,
                                                           const Message& message, const Correlation& correlation) {
  NodeEntry& node = Node(index);
  const auto& outputs = node.Model.Outputs();
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (outputs[k].Name == port) return CommitOutputMessage(index, k, message, correlation);
  }
  // A port the node does not declare: by name, as the tables hold it.
  portValues_.Record(node.Model.Id(), port, correlation, message);
  CommitCounts counts;
  for (const std::int32_t edge : OutboundOf(index, port)) counts += CommitToEdge(edge, message, correlation);
  ResolveTemplateConsumersForPort(index, port, true, correlation);
  return counts;
}

EagerScheduler::CommitCounts EagerScheduler::CommitToEdge(std::int32_t edge, const Message& message,
                                                          const Correlation& correlation) {
  const std::int32_t target = edgeTargets_[static_cast<std::size_t>(edge)].ToIndex;
  Correlation made;
  if (outcomes_.HasOutcome(target, ViewIn(target, correlation, made))) return CommitCounts{};
  EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(edge)];
  if (queue.FreeSlots() > 0) {
    queue.Enqueue(message);
    OnEdgeFilled(edge, correlation);
    return CommitCounts{1, 0};
  }
  heldCommits_.push_back(HeldCommit{message, edge});
  return CommitCounts{0, 1};
}

EagerScheduler::CommitCounts EagerScheduler::CommitOutputMessage(std::int32_t index, std::size_t output,
                                                                 const Message& message,
                                                                 const Correlation& correlation) {
  NodeEntry& node = Node(index);
  const NodeEntry::OutputInfo& info = node.OutputInfos[output];
  // The metadata of a stored value is read only by what templates consume; a port no template reads keeps its
  // payload alone, and only where the run's result reports it, so a long loop does not hold every message until
  // the run ends.
  if (portValues_.Keeps(info.Slot, correlation)) {
    portValues_.Record(info.Slot, correlation,
                       info.TemplateRead ? message : Message{message.Payload, MessageMetadata::Empty()});
  }
  CommitCounts counts;
  for (const std::int32_t edge : info.Edges) {
    counts += CommitToEdge(edge, message, correlation);
  }
  if (!node.TemplateConsumersByPort.empty()) {
    ResolveTemplateConsumersForPort(index, node.Model.Outputs()[output].Name, true, correlation);
  }
  return counts;
}

Correlation EagerScheduler::TargetKey(std::int32_t target, const Correlation& correlation) const {
  if (Node(target).IsGather) return Correlation::Of(correlation.Frames(), std::nullopt);
  return correlation.WithoutSelf(IdOf(target));
}

void EagerScheduler::OnEdgeFilled(std::int32_t edge, const Correlation& correlation) {
  const EdgeTarget& target = edgeTargets_[static_cast<std::size_t>(edge)];
  EnsureActive(target.ToIndex, correlation);
  SetRowAt(target.ToIndex, target.ToRow, correlation, InputState::Satisfied);
}

void EagerScheduler::EnsureActive(std::int32_t index, const Correlation& correlation) {
  NodeEntry& node = Node(index);
  bool sweep = true;
  if (node.HasReadiness) {
    // A node with rows is active exactly where it has them: at the root from the start, elsewhere from here.
    const bool made = readiness_->MaterializeRows(node.ReadinessSlot, correlation,
                                                  [&](std::string_view producer, std::string_view port) {
                                                    return PullTemplateState(producer, port, correlation);
                                                  });
    if (!made) return;
    // Fresh input rows are pending, and only an impossible row makes a node impossible: a node whose rows
    // hold no template reference (whose initial state may already be impossible) need not be swept for it.
    sweep = !readiness_->Readiness(node.ReadinessSlot).TemplateRefs.empty();
  } else {
    if (IsActive(node, correlation)) return;
    if (node.Active.size() >= kLinearActiveLimit) {
      if (node.ActiveIndex.empty()) {
        for (std::size_t k = 0; k < node.Active.size(); ++k) {
          node.ActiveIndex.Insert(node.Active[k].Hash(), static_cast<std::uint32_t>(k));
        }
      }
      node.ActiveIndex.Insert(correlation.Hash(), static_cast<std::uint32_t>(node.Active.size()));
    }
  }
  // The list is read by the template broadcasts and, for a node without rows, by IsActive; a node with rows
  // and no template reference needs none of it, and a long loop would add to it every iteration.
  if (sweep || !node.HasReadiness) node.Active.push_back(correlation);
  if (!node.IsLooper) node.Unresolved.push_back(correlation);
  if (sweep) {
    TouchAll(index);
  } else {
    Touch(index);
  }
}

void EagerScheduler::OnCommitProgressed(const CommitProgressed& record) {
  if (stopped_) return;
  DrainParkedLooperUnits();
  if (heldCommits_.empty()) return;

  const std::int32_t edge = record.Edge.Value;
  EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(edge)];
  const std::int32_t target = edgeTargets_[static_cast<std::size_t>(edge)].ToIndex;
  std::size_t i = 0;
  while (queue.FreeSlots() > 0 && i < heldCommits_.size()) {
    if (heldCommits_[i].Edge != edge) {
      ++i;
      continue;
    }
    const Message message = std::move(heldCommits_[i].Msg);
    heldCommits_.erase(heldCommits_.begin() + static_cast<std::ptrdiff_t>(i));
    const Correlation correlation = Correlation::FromMessage(message);
    if (outcomes_.HasOutcome(target, TargetKey(target, correlation))) {
      ledger_.RetireParked(1);
    } else {
      queue.Enqueue(message);
      ledger_.CommitDrained();
      OnEdgeFilled(edge, correlation);
    }
  }
}

void EagerScheduler::OnCanceled(const ActivationCanceled& record) {
  EndActivity(record.Id.Value, ActivationOutcome::Canceled, std::nullopt);
  Touch(TakeInFlight(record.Id.Value)->Node);
  ledger_.Canceled();
}

ExecutionResult EagerScheduler::Complete(bool failuresRecorded) {
  bool failed = failuresRecorded;
  std::optional<std::string> defaultError;
  if (flowInputNode_ && !failed && !resultCaptured_) {
    failed = true;
    defaultError = ExecutionResult::kNoOfficialResult;
  }
  const std::vector<NodeFailure>& failures = outcomes_.Failures();

  ExecutionResult result;
  result.Status = failed ? ExecutionStatus::Failed : ExecutionStatus::Success;
  result.PortValues = portValues_.Snapshot();
  result.ElapsedMs = ElapsedMs(runStopwatch_);
  if (failed) {
    if (!failures.empty()) {
      result.FailedNodeId = failures.front().first;
      result.Error = failures.front().second;
    } else {
      if (flowResultNode_) result.FailedNodeId = IdOf(*flowResultNode_);
      result.Error = defaultError;
    }
  }
  if (!failures.empty()) result.Failures = failures;
  if (!outcomes_.SkippedNodeIds().empty()) result.SkippedNodeIds = outcomes_.SkippedNodeIds();
  result.Result = officialResult_;
  result.HasResult = resultCaptured_;
  Emit(GraphCompleted{result});
  return result;
}

void EagerScheduler::FinalizeOpenActivities() {
  for (const std::int64_t id : openActivities_.SortedIds()) {
    EmitEnd(*openActivities_.Take(id), ActivationOutcome::Abandoned, std::nullopt);
  }
  std::map<std::int64_t, OpenActivity> timers = std::move(timerActivities_);
  timerActivities_.clear();
  for (const auto& [id, activity] : timers) EmitEnd(activity, ActivationOutcome::Abandoned, std::nullopt);
}

const EagerScheduler::InputMessages& EagerScheduler::InFlight::InputsSeen() const {
  return Body ? Body->Input.Inputs : Inputs;
}

}  // namespace quorb
