// EagerScheduler construction: refusals in their order, node classes, edge queues, readiness rows.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/HashCombine.h"
#include "core/builtins/MergeNode.h"
#include "core/execution/ExecutionErrors.h"
#include "core/execution/TemplateResolver.h"
#include "core/validation/ContractValidation.h"
#include "core/validation/DiagnosticSink.h"
#include "core/validation/LoopValidation.h"
#include "core/validation/NodeTypeTable.h"
#include "core/validation/ScopeAnalysis.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <string>
#include <utility>

namespace quorb {

std::size_t EagerScheduler::NodeCorrHash::operator()(const NodeCorr& key) const noexcept {
  std::size_t seed = std::hash<std::int32_t>{}(key.Node);
  HashCombine(seed, key.Corr.Hash());
  return seed;
}

std::size_t EagerScheduler::NodePortCorrHash::operator()(const NodePortCorr& key) const noexcept {
  std::size_t seed = std::hash<std::int32_t>{}(key.Node);
  HashCombine(seed, key.Port);
  HashCombine(seed, key.Corr.Hash());
  return seed;
}

// The node types of the graph, resolved once, and the activation policy of every node. Nodes of one type
// with the same inputs and parameter texts share one policy: the type's answer depends only on those.
struct EagerScheduler::Construction {
  Construction(const GraphModel& graph, const INodeDefinitionProvider& registry) : Types(graph, registry) {
    PolicyOf.resize(Types.NodeCount(), &kNoPolicy);
    Asked.resize(Types.TypeCount());
  }

  // The policy of `model` (at `node` in graph order): a policy already asked of a node of the same type with
  // the same inputs and parameters, else the prototype's answer. `parameters` makes the parameter texts on
  // first use.
  template <class Parameters>
  const ActivationPolicy& PolicyFor(std::size_t node, const NodeModel& model, Parameters&& parameters) {
    // A few earlier answers per type are compared; a type whose nodes all differ asks every time.
    constexpr std::size_t kCompared = 4;
    auto& asked = Asked[Types.TypeIndexOf(node)];
    for (const auto& [other, policy] : asked) {
      if (other->Inputs() == model.Inputs() && other->Parameters() == model.Parameters()) return *policy;
    }
    const ActivationPolicy& policy =
        Policies.emplace_back(Types.Of(node).Prototype->ActivationFor(model.Inputs(), parameters()));
    if (asked.size() < kCompared) asked.emplace_back(&model, &policy);
    return policy;
  }

  static inline const ActivationPolicy kNoPolicy{};
  NodeTypeTable Types;
  std::deque<ActivationPolicy> Policies;
  std::vector<std::vector<std::pair<const NodeModel*, const ActivationPolicy*>>> Asked;
  // Per node in graph order; the flow input keeps the empty policy (it never waits for anything).
  std::vector<const ActivationPolicy*> PolicyOf;
};

EagerScheduler::EagerScheduler(const GraphModel& graph, std::shared_ptr<const INodeDefinitionProvider> registry,
                               ExecutionOptions options, EmitCallback emit,
                               std::shared_ptr<const MetadataReducers> reducers,
                               std::optional<FlowInvocation> invocation, std::shared_ptr<OutputBudget> budget,
                               WorkerPool& pool)
    : registry_(std::move(registry)),
      options_(std::move(options)),
      emit_(std::move(emit)),
      // Every activation's sink copies this callback: it holds the run's callback by a shared handle, so a
      // copy allocates nothing.
      sinkEmit_([emit = std::make_shared<const EmitCallback>(emit_)](ExecutionEvent event) {
        std::vector<ExecutionEvent> one;
        one.push_back(std::move(event));
        (*emit)(std::move(one));
      }),
      reducers_(std::move(reducers)),
      clock_(options_.Clock),
      invocation_(invocation ? std::move(*invocation) : FlowInvocation::Empty()),
      budget_(std::move(budget)),
      debugger_(options_.Debug),
      pool_(pool),
      shared_(std::make_shared<BodyShared>()) {
  // The subscription is a member: should any check below refuse the graph, unwinding drops it, so a failed
  // build leaves nothing behind on the debugger.
  if (debugger_) {
    debugSubscription_ = debugger_->ResumeRequests().Subscribe(
        [shared = shared_](const StepMode& mode) { shared->Inbox.Write(DebugResume{mode}); });
  }

  nodes_.reserve(graph.Nodes().size());
  nodeIndex_.reserve(graph.Nodes().size());
  admitWatch_.Resize(graph.Nodes().size());
  impossibleWatch_.Resize(graph.Nodes().size());
  for (const NodeModel& node : graph.Nodes()) {
    nodeIndex_.emplace(node.Id(), static_cast<std::int32_t>(nodes_.size()));
    nodes_.push_back(NodeEntry{node});
  }

  if (options_.MaxDegreeOfParallelism < 1) {
    throw InvalidGraphException("MaxDegreeOfParallelism must be > 0 (was " +
                                std::to_string(options_.MaxDegreeOfParallelism) + ").");
  }
  if (options_.StepCap < 1) {
    throw InvalidGraphException("StepCap must be > 0 (was " + std::to_string(options_.StepCap) + ").");
  }
  shared_->Gate = std::make_unique<CountingGate>(options_.MaxDegreeOfParallelism, CountingGate::kMaxCount);

  // Resolving the types is the contract check's first step: an unregistered type is refused here, as there.
  Construction build(graph, *registry_);
  RunStaticChecks(graph, build);
  ClassifyNodes(build);
  BuildEdges(graph);
  readiness_.emplace(BuildReadiness(build));
  BuildIndexTables(build);

  for (std::int32_t i = 0; i < static_cast<std::int32_t>(nodes_.size()); ++i) {
    NodeEntry& node = Node(i);
    node.Active.push_back(Correlation::Root());
    if (!node.IsLooper) node.Unresolved.push_back(Correlation::Root());
    TouchAll(i);
  }

  // The cycle test of the dependencies (data edges without back edges, then template references) is the loop
  // checks' first check, which has already refused every cyclic graph with GraphCycleException above; sorting
  // the same dependencies again could never refuse anything, so it is not repeated.
}

EagerScheduler::~EagerScheduler() {
  // A scheduler dropped without running still releases the deadline task it may have started.
  runEnded_.request_stop();
}

void EagerScheduler::RunStaticChecks(const GraphModel& graph, const Construction& build) {
  for (const FlowDiagnostic& diagnostic : ContractValidation::Validate(graph, *registry_, &build.Types)) {
    if (diagnostic.Severity == DiagnosticSeverity::Error) {
      throw InvalidGraphException("Contract defect (" + diagnostic.Code + "): " + diagnostic.Message);
    }
  }

  ThrowingSink sink;
  loopValidation_ = std::make_unique<LoopValidation>(graph, *registry_, sink, false, &build.Types);

  // The loop checks above passed without a finding, so their own result is the analysis: no second run.
  const LoopAnalysisResult analysis = loopValidation_->Result(false);
  ScopeAnalysis scopes(graph, *registry_, &analysis, &build.Types);
  const ScopeAnalysisResult result = scopes.Run();
  if (!result.Findings.empty()) {
    const ScopeFinding& finding = result.Findings.front();
    throw InvalidGraphException("Scope defect (" + std::string(ToString(finding.Kind)) + ", scopeId '" +
                                finding.ScopeId + "'): " + finding.Detail);
  }
}

void EagerScheduler::ClassifyNodes(Construction& build) {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(nodes_.size()); ++i) {
    NodeEntry& node = Node(i);
    const NodeTypeTable::Type& type = build.Types.Of(static_cast<std::size_t>(i));
    node.Factory = type.Factory;

    if (type.IsFlowInput) {
      flowInputNode_ = i;
      continue;
    }
    if (type.IsFlowResult) flowResultNode_ = i;

    // The parameter texts, made once and only when something needs them.
    std::optional<ParameterMap> texts;
    const auto parameters = [&]() -> const ParameterMap& {
      if (!texts) texts = node.Model.ParameterTexts();
      return *texts;
    };
    const ActivationPolicy& policy = build.PolicyFor(static_cast<std::size_t>(i), node.Model, parameters);
    build.PolicyOf[static_cast<std::size_t>(i)] = &policy;
    const auto& values = node.Model.Parameters();
    if (std::none_of(values.begin(), values.end(),
                     [](const auto& p) { return p.second && p.second->find("{{") != std::string::npos; })) {
      node.StaticParameters = parameters();
    } else {
      node.HasTemplates = true;
    }
    const bool anyOf = policy.Kind == ActivationKind::AnyOf;
    const auto& inputs = node.Model.Inputs();
    if (anyOf && std::any_of(inputs.begin(), inputs.end(), [](const PortDescriptor& p) { return p.AcceptsBackEdge; })) {
      node.IsLooper = true;
      loopTables_.emplace(i, LoopInstanceTable(node.Model.Id()));
    }
    node.IsTolerant = policy.TolerateMissing;
    if (type.Timer) {
      node.IsTimer = true;
      node.Timer = type.Timer;
    }
    if (type.IsMerge) {
      switch (MergeNode::ResolveMergeMode(parameters())) {
        case MergeMode::NonBlocking:
          node.IsNonBlockingMerge = true;
          break;
        case MergeMode::GatherByParts:
          node.IsGather = true;
          gatherTables_.emplace(i, GatherTable());
          break;
        case MergeMode::BlockingJoin:
          break;
      }
    }
    node.IsAnyOf = anyOf && !node.IsLooper && !node.IsNonBlockingMerge && !node.IsGather;
    if (node.IsTimer) timerNodes_.push_back(i);
    if (node.IsNonBlockingMerge) mergeNodes_.push_back(i);
    if (node.IsGather) gatherStates_.emplace(i, GatherState());
  }
}

void EagerScheduler::BuildEdges(const GraphModel& graph) {
  edgeQueues_.reserve(graph.Connections().size());
  edgeTargets_.reserve(graph.Connections().size());
  std::int32_t i = 0;
  for (const ConnectionModel& connection : graph.Connections()) {
    const std::int32_t from = IndexOf(connection.FromNode);
    const std::int32_t to = IndexOf(connection.ToNode);
    const PortDescriptor* source = Node(from).Model.FindOutput(connection.FromPort);
    const std::int32_t maxBurst = source != nullptr ? source->MaxBurst : 1;

    const std::int32_t capacity = connection.Capacity.value_or(options_.EdgeCapacity);
    if (capacity < 1) {
      throw InvalidGraphException("Edge " + connection.Id + " capacity must be > 0 (was " + std::to_string(capacity) +
                                  ").");
    }
    if (maxBurst > capacity) {
      throw InvalidGraphException("Edge " + connection.Id + ": source port '" + connection.FromNode + "." +
                                  connection.FromPort + "' MaxBurst " + std::to_string(maxBurst) + " > capacity " +
                                  std::to_string(capacity) + ".");
    }

    edgeQueues_.emplace_back(i, capacity, maxBurst);
    edgeTargets_.push_back(EdgeTarget{&connection, to, from});
    Node(from).OutboundByPort[connection.FromPort].push_back(i);
    Node(to).InboundByPort[connection.ToPort] = i;
    Node(from).OutboundEdges.push_back(i);
    ++i;
  }

  for (NodeEntry& node : nodes_) {
    node.InboundByInput.reserve(node.Model.Inputs().size());
    for (const PortDescriptor& port : node.Model.Inputs()) {
      const auto found = node.InboundByPort.find(port.Name);
      node.InboundByInput.push_back(found == node.InboundByPort.end() ? -1 : found->second);
    }
  }
}

ReadinessTracker EagerScheduler::BuildReadiness(const Construction& build) {
  std::vector<NodeReadiness> rows;
  rows.reserve(nodes_.size());
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(nodes_.size()); ++i) {
    if (flowInputNode_ == i) continue;
    NodeEntry& node = Node(i);

    // Connected inputs are those with an inbound edge; each edge's row is the position of its input among
    // them (the first input of a name owns the row, as the tracker numbers rows).
    std::vector<std::string> connected;
    const auto& inputs = node.Model.Inputs();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const std::int32_t edge = node.InboundByInput[k];
      if (edge < 0) continue;
      EdgeTarget& target = edgeTargets_[static_cast<std::size_t>(edge)];
      if (target.ToRow < 0 && std::find(connected.begin(), connected.end(), inputs[k].Name) == connected.end()) {
        target.ToRow = static_cast<std::int32_t>(connected.size());
      }
      connected.push_back(inputs[k].Name);
    }

    std::vector<PortKey> templateRefs;
    for (const auto& [name, value] : node.Model.Parameters()) {
      if (!value) continue;
      for (PortKey& ref : TemplateResolver::ExtractReferences(*value)) {
        const auto referenced = nodeIndex_.find(ref.NodeId);
        if (referenced == nodeIndex_.end()) continue;
        if (std::find(templateRefs.begin(), templateRefs.end(), ref) == templateRefs.end()) {
          templateRefs.push_back(ref);
        }
        auto entry = std::find_if(templateConsumers_.begin(), templateConsumers_.end(),
                                  [&](const auto& e) { return e.first == ref; });
        if (entry == templateConsumers_.end()) {
          templateConsumers_.emplace_back(ref, std::vector<std::int32_t>{});
          entry = std::prev(templateConsumers_.end());
        }
        entry->second.push_back(i);
        Node(referenced->second).TemplateConsumersByPort[ref.Port].push_back(i);
      }
    }

    // The policy the classification asked for: a second prototype would answer the same.
    const ActivationPolicy& policy = *build.PolicyOf[static_cast<std::size_t>(i)];
    std::vector<std::string> anyOfPorts;
    if (policy.Kind == ActivationKind::AnyOf) {
      for (const std::string& port : policy.Ports) {
        if (std::find(connected.begin(), connected.end(), port) != connected.end()) anyOfPorts.push_back(port);
      }
    }

    node.ReadinessSlot = static_cast<std::int32_t>(rows.size());
    rows.push_back(NodeReadiness{node.Model.Id(), policy.Kind, std::move(connected), std::move(anyOfPorts),
                                 std::move(templateRefs), policy.TolerateMissing});
    node.HasReadiness = true;
  }
  return ReadinessTracker(std::move(rows));
}

void EagerScheduler::BuildIndexTables(const Construction& build) {
  std::vector<std::string> ids;
  ids.reserve(nodes_.size());
  for (const NodeEntry& node : nodes_) ids.push_back(node.Model.Id());
  outcomes_.IndexNodes(std::move(ids));

  const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::size_t ports = 0;
  for (const NodeEntry& node : nodes_) ports += node.Model.Outputs().size();
  portValues_.ReserveSlots(ports);
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    NodeEntry& node = nodes_[n];
    const NodeTypeTable::Type& type = build.Types.Of(n);
    const std::string& id = node.Model.Id();
    const auto& outputs = node.Model.Outputs();
    node.OutputInfos.reserve(outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      const PortDescriptor& port = outputs[k];
      NodeEntry::OutputInfo& info = node.OutputInfos.emplace_back();
      // Node ids are distinct, so a slot is new unless an earlier output of the node has the same name.
      std::size_t same = 0;
      while (same < k && outputs[same].Name != port.Name) ++same;
      info.Slot = same < k ? node.OutputInfos[same].Slot : portValues_.AddPortSlot(id, port.Name);
      // The flow input's routing and scatter outputs were never asked for (it never runs a body).
      if (flowInputNode_ != static_cast<std::int32_t>(n)) {
        if (contains(type.RoutingOutputs, port.Name)) info.Flags |= kRoutingOutput;
        if (contains(type.ScatterOutputs, port.Name)) info.Flags |= kScatterOutput;
      }
      if (info.Flags == 0 && port.IsExactlyOneOnSuccess()) info.Flags |= kExactlyOneOutput;
      if (const auto edges = node.OutboundByPort.find(port.Name); edges != node.OutboundByPort.end()) {
        info.Edges = &edges->second;
      }
    }
  }
  // Rows of edges into an input whose name an earlier input of the node already owns, or whose node keeps
  // no rows, come from the tracker itself.
  for (EdgeTarget& target : edgeTargets_) {
    const std::int32_t slot = Node(target.ToIndex).ReadinessSlot;
    if (target.ToRow < 0 && slot >= 0) target.ToRow = readiness_->PortPosition(slot, target.Connection->ToPort);
  }
}

std::int32_t EagerScheduler::IndexOf(std::string_view nodeId) const {
  const auto found = nodeIndex_.find(nodeId);
  if (found == nodeIndex_.end()) {
    throw InvalidOperationError("No node '" + std::string(nodeId) + "' exists in the graph.");
  }
  return found->second;
}

std::unique_ptr<INode> EagerScheduler::Prototype(std::int32_t node) const { return Node(node).Factory->Create(); }

void EagerScheduler::FlushEvents() {
  if (!pendingEvents_.empty()) {
    std::vector<ExecutionEvent> events = std::move(pendingEvents_);
    pendingEvents_.clear();
    // A moved-from vector starts over with no room; most turns emit a handful of events.
    pendingEvents_.reserve(8);
    emit_(std::move(events));
  }
  ReleaseHeldSinks();
}

std::int32_t EagerScheduler::NodeWatch::NextFrom(std::int32_t from) const {
  if (from < 0) from = 0;
  std::size_t word = static_cast<std::size_t>(from) >> 6;
  std::uint64_t bits = 0;
  if (word < low_) {
    word = low_;
    if (word >= words_.size()) return -1;
    bits = words_[word];
  } else {
    if (word >= words_.size()) return -1;
    bits = words_[word] & (~std::uint64_t{0} << (static_cast<unsigned>(from) & 63U));
  }
  // Empty words skipped from the lowest known one on are empty for every later visit too, until an insert.
  for (;;) {
    if (bits != 0) return static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    if (word == low_ && words_[word] == 0) low_ = word + 1;
    if (++word >= words_.size()) return -1;
    bits = words_[word];
  }
}

void EagerScheduler::Touch(std::int32_t node) { admitWatch_.Insert(node); }

void EagerScheduler::TouchAll(std::int32_t node) {
  admitWatch_.Insert(node);
  impossibleWatch_.Insert(node);
}

void EagerScheduler::TouchForRow(std::int32_t node, InputState state) {
  // Only an impossible row can make a node impossible.
  if (state == InputState::Impossible || state == InputState::TentativeImpossible) {
    TouchAll(node);
  } else {
    Touch(node);
  }
}

void EagerScheduler::SetRowAt(std::int32_t node, std::int32_t row, const Correlation& correlation,
                              InputState state) {
  const std::int32_t slot = Node(node).ReadinessSlot;
  if (slot < 0) {
    // A node without rows: the tracker refuses it as it would by name.
    readiness_->Set(IdOf(node), std::string_view(), correlation, state);
  } else {
    readiness_->Set(slot, row, correlation, state);
  }
  TouchForRow(node, state);
}

void EagerScheduler::SetRow(std::int32_t node, std::string_view port, const Correlation& correlation,
                            InputState state) {
  const std::int32_t slot = Node(node).ReadinessSlot;
  if (slot >= 0) {
    readiness_->Set(slot, readiness_->PortPosition(slot, port), correlation, state);
  } else {
    readiness_->Set(IdOf(node), port, correlation, state);
  }
  TouchForRow(node, state);
}

bool EagerScheduler::IsActive(const NodeEntry& node, const Correlation& correlation) {
  if (node.Active.size() <= kLinearActiveLimit) {
    return std::find(node.Active.begin(), node.Active.end(), correlation) != node.Active.end();
  }
  return node.ActiveSet.contains(correlation);
}

std::int64_t EagerScheduler::ElapsedMs(Stopwatch since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace quorb
