// EagerScheduler loops: loopers never run a body; the scheduler reads their queues, starts, advances and ends
// loop instances, and writes their outputs all-or-nothing, parking an output that finds a queue full.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/ReservedKeys.h"
#include "core/common/Error.h"
#include "core/common/NumberText.h"
#include "core/execution/LooperLogic.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace quorb {

namespace {

constexpr std::string_view kInPort = "in";
constexpr std::string_view kFeedbackPort = "feedback";
constexpr std::string_view kBreakPort = "break";
// The order a looper reads its inputs in (NodeEntry::LooperInbound).
constexpr std::array<std::string_view, 3> kLooperInputs{kBreakPort, kFeedbackPort, kInPort};
const std::string kLoopPort = "loop";
const std::string kDonePort = "done";

Message WithLoopFrame(const Message& message, const std::string& looperId, LoopFrame frame) {
  return Message{message.Payload, message.Metadata.With(ReservedKeys::LoopKey(looperId), std::move(frame))};
}

Message WithoutLoopFrame(const Message& message, const std::string& looperId) {
  return Message{message.Payload, message.Metadata.Without(ReservedKeys::LoopKey(looperId))};
}

}  // namespace

void EagerScheduler::IndexLooperInputs() {
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    NodeEntry& node = nodes_[n];
    if (!node.IsLooper) continue;
    for (std::size_t k = 0; k < kLooperInputs.size(); ++k) {
      node.LooperInbound[k] = InboundEdge(static_cast<std::int32_t>(n), kLooperInputs[k]).value_or(-1);
      if (node.LooperInbound[k] >= 0) {
        edgeQueues_[static_cast<std::size_t>(node.LooperInbound[k])].CountInto(&looperInputsQueued_);
      }
    }
  }
}

bool EagerScheduler::DrainReadyLoopers() {
  bool any = false;
  for (;;) {
    // A looper steps only on a message at one of its inputs.
    if (looperInputsQueued_ == 0) return any;
    bool progress = false;
    for (const auto& [looper, table] : loopTables_) {
      if (stopped_) return any || progress;
      if (parkedLooperUnits_.contains(looper)) continue;
      // A step dead-ends no instance: it retires the instance it ends, and the one it opens or advances is at an
      // iteration nothing has reached yet, whose return rows are all pending. Only a return row that settles
      // without a message does (TouchForRow).
      if (EvaluateLooperInline(looper)) progress = true;
    }
    if (!progress) return any;
    any = true;
  }
}

std::optional<EagerScheduler::LooperPick> EagerScheduler::SelectLooperMessage(std::int32_t looper) const {
  // A break always wins over a feedback, and both over a new seed.
  const std::array<std::int32_t, 3>& edges = Node(looper).LooperInbound;
  for (std::size_t k = 0; k < kLooperInputs.size(); ++k) {
    const std::int32_t edge = edges[k];
    if (edge >= 0 && edgeQueues_[static_cast<std::size_t>(edge)].Count() > 0) return LooperPick{kLooperInputs[k], edge};
  }
  return std::nullopt;
}

bool EagerScheduler::EvaluateLooperInline(std::int32_t looper) {
  const auto pick = SelectLooperMessage(looper);
  if (!pick) return false;
  const NodeEntry& node = Node(looper);
  const std::string& id = node.Model.Id();
  const bool seed = pick->Port == kInPort;
  // Feedback and break are taken without the admission test: they end or advance an instance already counted.
  if (seed && !AdmissionTestPasses(node)) return false;

  EdgeQueue& queue = edgeQueues_[static_cast<std::size_t>(pick->Edge)];
  const Correlation s = Correlation::FromMessage(queue.Messages().front());
  const Correlation c = s.WithoutSelf(id);
  const std::int32_t slot = node.ReadinessSlot;
  if (slot >= 0 ? !readiness_->AreTemplateRefsReady(slot, c) && !readiness_->AnyTemplateRefDead(slot, c)
                : !readiness_->AreTemplateRefsReady(id, c) && !readiness_->AnyTemplateRefDead(id, c)) {
    return false;
  }

  Message message = TakeHead(pick->Edge);
  ledger_.LooperConsumed();
  PostCommitProgressed(pick->Edge);
  if (!CountStep()) return true;

  LoopInstanceTable& table = loopTables_.at(looper);
  std::string instanceId;
  std::optional<LoopFrame> current;
  Correlation loopCorrelation;
  // The instance's iteration in flight, taken out while the message is handled; its storage is reused when the
  // next iteration goes out.
  std::map<std::string, std::int32_t>::node_type iteration;
  if (seed) {
    if (table.ActiveInstances().contains(s)) {
      FailNode(looper, "Looper '" + id + "': two concurrent seeds for one correlation '" + s.ToString() +
                           "' — the single-seed invariant was violated (a producer emitted more than one message "
                           "into 'in').");
      return true;
    }
    instanceId = table.Mint(s);
    loopCorrelation = s;
  } else {
    loopCorrelation = c;
    current = s.TryGetFrame(id);
    if (!current) {
      throw InvalidOperationError("Looper '" + id + "' consumed a '" + std::string(pick->Port) +
                                  "' message with no loop frame.");
    }
    const auto active = table.ActiveInstances().find(loopCorrelation);
    if (active == table.ActiveInstances().end() || active->second != current->InstanceId) return true;
    instanceId = current->InstanceId;
    iteration = table.IterationsInFlight().extract(instanceId);
  }

  const auto [n, error] = ParseN(looper, loopCorrelation);
  if (error) {
    FailNode(looper, *error);
    return true;
  }

  const LooperLogic::StepResult step = LooperLogic::Step(pick->Port, current, instanceId, n);
  if (step.Done) {
    EmitLooperOutput(looper, kDonePort, WithoutLoopFrame(message, id));
    const auto active = table.ActiveInstances().find(loopCorrelation);
    if (active != table.ActiveInstances().end() && active->second == instanceId) {
      table.Retire(instanceId);
      ledger_.CloseLoopInstance();
    }
    outcomes_.Record(looper, loopCorrelation, BranchOutcome::Produced);
    return true;
  }

  if (seed) {
    table.ActiveInstances().emplace(s, instanceId);
    ledger_.OpenLoopInstance();
  }
  const std::int32_t next = step.Next->Iteration;
  if (options_.EmitNodeStatus) Emit(NodeStatusReported{id, std::to_string(next + 1) + "/" + std::to_string(n)});
  EmitLooperOutput(looper, kLoopPort, WithLoopFrame(message, id, *step.Next));
  if (iteration.empty()) {
    table.IterationsInFlight()[instanceId] = next;
  } else {
    iteration.mapped() = next;
    const auto placed = table.IterationsInFlight().insert(std::move(iteration));
    if (!placed.inserted) placed.position->second = next;
  }
  return true;
}

std::pair<std::int32_t, std::optional<std::string>> EagerScheduler::ParseN(std::int32_t looper,
                                                                          const Correlation& correlation) const {
  const NodeEntry& node = Node(looper);
  const std::string& id = node.Model.Id();
  // Parameters without templates are read in place: a loop asks for its count every iteration.
  ParameterMap resolved;
  const ParameterMap* parameters = node.StaticParameters ? &*node.StaticParameters : &resolved;
  if (!node.StaticParameters) {
    try {
      resolved = ResolveParameterMap(node, correlation);
    } catch (const std::exception& error) {
      return {0, "Looper '" + id + "': could not resolve parameter 'n' — " + error.what()};
    }
  }
  const auto found = parameters->find("n");
  const std::string_view text = found == parameters->end() ? std::string_view() : std::string_view(found->second);
  if (const auto n = TryParseInt32(text, true); n && *n >= 0) return {*n, std::nullopt};
  return {0, "Looper '" + id + "': parameter 'n' must be a non-negative integer (was '" + std::string(text) + "')."};
}

void EagerScheduler::EmitLooperOutput(std::int32_t looper, const std::string& port, const Message& message) {
  const Message copy{message.Payload,
                     message.Metadata.With(std::string(ReservedKeys::kSequence), Value(messageSequence_++))};
  const Correlation correlation = Correlation::FromMessage(copy);
  // As for a body's outputs, the metadata is kept only where a template reads it.
  const NodeEntry& node = Node(looper);
  const auto stored = [&] {
    return node.TemplateConsumersByPort.contains(port) ? copy : Message{copy.Payload, MessageMetadata::Empty()};
  };
  const auto& outputs = node.Model.Outputs();
  std::size_t output = 0;
  while (output < outputs.size() && outputs[output].Name != port) ++output;
  if (output == outputs.size()) {
    portValues_.Record(IdOf(looper), port, correlation, stored());
  } else if (const std::int32_t slot = node.OutputInfos[output].Slot; portValues_.Keeps(slot, correlation)) {
    portValues_.Record(slot, correlation, stored());
  }

  // The looper's own scratch list: nothing below emits another looper output.
  std::vector<std::int32_t>& edges = looperEdges_;
  edges.clear();
  for (const std::int32_t edge : OutboundOf(looper, port)) {
    if (!TargetResolved(edge, correlation)) edges.push_back(edge);
  }
  if (!edges.empty()) {
    const bool room = std::all_of(edges.begin(), edges.end(), [&](std::int32_t edge) {
      return edgeQueues_[static_cast<std::size_t>(edge)].FreeSlots() > 0;
    });
    const auto count = static_cast<std::int64_t>(edges.size());
    if (room) {
      for (const std::int32_t edge : edges) {
        edgeQueues_[static_cast<std::size_t>(edge)].Enqueue(copy);
        OnEdgeFilled(edge, correlation);
      }
      ledger_.LooperCommitted(count, 0);
    } else {
      // One output message is written to all its queues or to none, so no looper holds a half-written output.
      auto& parked = parkedLooperUnits_[looper];
      for (const std::int32_t edge : edges) parked.emplace_back(edge, copy);
      ledger_.LooperCommitted(0, count);
    }
  }
  ResolveTemplateConsumersForPort(looper, port, true, correlation);
}

void EagerScheduler::DrainParkedLooperUnits() {
  bool progress = true;
  while (progress && !parkedLooperUnits_.empty()) {
    progress = false;
    std::vector<std::int32_t> loopers;
    for (const auto& [looper, units] : parkedLooperUnits_) loopers.push_back(looper);
    for (const std::int32_t looper : loopers) {
      const auto parked = parkedLooperUnits_.find(looper);
      if (parked == parkedLooperUnits_.end()) continue;
      const auto total = static_cast<std::int64_t>(parked->second.size());
      std::vector<std::size_t> kept;
      for (std::size_t i = 0; i < parked->second.size(); ++i) {
        const auto& [edge, message] = parked->second[i];
        if (!TargetResolved(edge, Correlation::FromMessage(message))) kept.push_back(i);
      }
      const bool room = std::all_of(kept.begin(), kept.end(), [&](std::size_t i) {
        return edgeQueues_[static_cast<std::size_t>(parked->second[i].first)].FreeSlots() > 0;
      });
      if (!room) continue;  // still parked; the units whose target resolved meanwhile are dropped later
      std::vector<std::pair<std::int32_t, Message>> units = std::move(parked->second);
      parkedLooperUnits_.erase(parked);
      ledger_.RetireParked(total);
      for (const std::size_t i : kept) {
        auto& [edge, message] = units[i];
        const Correlation correlation = Correlation::FromMessage(message);
        edgeQueues_[static_cast<std::size_t>(edge)].Enqueue(std::move(message));
        OnEdgeFilled(edge, correlation);
      }
      if (!kept.empty()) ledger_.LooperCommitted(static_cast<std::int64_t>(kept.size()), 0);
      Touch(looper);
      progress = true;
    }
  }
}

void EagerScheduler::ClearLoopState() {
  for (auto& [looper, table] : loopTables_) table.Clear();
  loopsChanged_ = true;
  for (auto& [gather, table] : gatherTables_) table = GatherTable();
  for (auto& [gather, state] : gatherStates_) state = GatherState();
  parkedLooperUnits_.clear();
  unseededLoopers_.clear();
  CancelAndClearTimers();
}

}  // namespace quorb
