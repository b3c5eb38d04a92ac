// EagerScheduler construction: refusals in their order, node classes, edge queues, readiness rows.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/HashCombine.h"
#include "core/builtins/MergeNode.h"
#include "core/common/NameOrder.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/dataflow/TemplateResolver.h"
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

namespace {

// The most room a new event batch reserves (a loop flushes once it holds 256 events, or when idle).
constexpr std::size_t kEventBatchRoom = 512;

}  // namespace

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
  shared_->Pool = &pool_;
  shared_->Reducers = reducers_;
  // The subscription is a member: should any check below refuse the graph, unwinding drops it, so a failed
  // build leaves nothing behind on the debugger.
  if (debugger_) {
    debugSubscription_ = debugger_->ResumeRequests().Subscribe(
        [shared = shared_](const StepMode& mode) { shared->Inbox.Write(DebugResume{mode}); });
  }

  nodes_.reserve(graph.Nodes().size());
  admitWatch_.Resize(graph.Nodes().size());
  impossibleWatch_.Resize(graph.Nodes().size());
  for (const NodeModel& node : graph.Nodes()) nodes_.push_back(NodeEntry{node});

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
  IndexLooperInputs();
  for (const auto& [output, gathers] : loopValidation_->ScatterGathers()) {
    const std::int32_t scatter = FindIndex(output.NodeId);
    for (const std::string& gather : gathers) {
      const std::int32_t index = FindIndex(gather);
      if (scatter >= 0 && index >= 0) scattersOfGather_[index].push_back(scatter);
    }
  }

  for (std::int32_t i = 0; i < static_cast<std::int32_t>(nodes_.size()); ++i) {
    NodeEntry& node = Node(i);
    node.Active.push_back(Correlation::Root());
    if (!node.IsLooper) node.Unresolved.push_back(Correlation::Root());
    // Every row starts pending, so no node can be impossible before a row says so (which touches it then), but
    // for the nodes the scheduler runs itself with nothing to start them: a looper with no seed connection and a
    // non-blocking merge with no input connection never send anything.
    Touch(i);
    if (node.IsLooper && node.LooperInbound[NodeEntry::kSeedInbound] < 0) {
      unseededLoopers_.push_back(NodeCorr{i, Correlation::Root()});
    }
    if (node.IsNonBlockingMerge && std::all_of(node.InboundByInput.begin(), node.InboundByInput.end(),
                                               [](std::int32_t edge) { return edge < 0; })) {
      TouchAll(i);
    }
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
  const std::size_t edgeCount = graph.Connections().size();
  edgeQueues_.reserve(edgeCount);
  edgeTargets_.reserve(edgeCount);
  // Each node's block of outputs and of inputs starts where the previous node's ends.
  std::vector<std::int32_t> outputBase(nodes_.size() + 1, 0);
  std::vector<std::int32_t> inputBase(nodes_.size() + 1, 0);
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    outputBase[n + 1] = outputBase[n] + static_cast<std::int32_t>(nodes_[n].Model.Outputs().size());
    inputBase[n + 1] = inputBase[n] + static_cast<std::int32_t>(nodes_[n].Model.Inputs().size());
  }
  inboundByInput_.assign(static_cast<std::size_t>(inputBase.back()), -1);

  // A wide node's inputs sorted by name, made on its first inbound edge, so finding an input scans nothing.
  constexpr std::size_t kScannedInputs = 8;
  std::vector<std::vector<std::pair<std::string_view, std::int32_t>>> sortedInputs;
  // Every input of the name takes the edge; a later edge into the same name replaces an earlier one.
  const auto setInbound = [&](std::int32_t to, std::string_view port, std::int32_t edge) {
    const auto& inputs = Node(to).Model.Inputs();
    std::int32_t* rows = inboundByInput_.data() + inputBase[static_cast<std::size_t>(to)];
    bool found = false;
    if (inputs.size() <= kScannedInputs) {
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (inputs[k].Name == port) {
          rows[k] = edge;
          found = true;
        }
      }
    } else {
      if (sortedInputs.empty()) sortedInputs.resize(nodes_.size());
      auto& sorted = sortedInputs[static_cast<std::size_t>(to)];
      if (sorted.empty()) {
        sorted.reserve(inputs.size());
        for (std::size_t k = 0; k < inputs.size(); ++k) {
          sorted.emplace_back(inputs[k].Name, static_cast<std::int32_t>(k));
        }
        SortByName(sorted);
      }
      auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair<std::string_view, std::int32_t>(port, -1));
      for (; it != sorted.end() && it->first == port; ++it) {
        rows[it->second] = edge;
        found = true;
      }
    }
    if (!found) undeclaredInbound_.insert_or_assign(std::pair<std::int32_t, std::string_view>(to, port), edge);
  };

  // Per edge the output it leaves by (its position among all outputs; -1: undeclared); per output and per node
  // how many edges leave it, at the next position (turned into starts below).
  std::vector<std::int32_t> sourceOutput;
  sourceOutput.reserve(edgeCount);
  std::vector<std::int32_t> outputStart(static_cast<std::size_t>(outputBase.back()) + 1, 0);
  std::vector<std::int32_t> nodeStart(nodes_.size() + 1, 0);
  // The loop checks resolved every connection's ends already.
  const auto& ends = loopValidation_->ConnectionEnds();
  const auto endOf = [&](std::size_t end, const std::string& id) {
    return end < nodes_.size() ? static_cast<std::int32_t>(end) : IndexOf(id);
  };
  std::int32_t i = 0;
  for (const ConnectionModel& connection : graph.Connections()) {
    const std::int32_t from = endOf(ends[static_cast<std::size_t>(i)].first, connection.FromNode);
    const std::int32_t to = endOf(ends[static_cast<std::size_t>(i)].second, connection.ToNode);
    const auto& outputs = Node(from).Model.Outputs();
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
    if (source != nullptr) {
      const std::int32_t output =
          outputBase[static_cast<std::size_t>(from)] + static_cast<std::int32_t>(source - outputs.data());
      sourceOutput.push_back(output);
      ++outputStart[static_cast<std::size_t>(output) + 1];
    } else {
      sourceOutput.push_back(-1);
      undeclaredOutbound_[std::pair<std::int32_t, std::string_view>(from, connection.FromPort)].push_back(i);
    }
    ++nodeStart[static_cast<std::size_t>(from) + 1];
    setInbound(to, connection.ToPort, i);
    ++i;
  }

  // Counting sort: each list keeps edge order.
  for (std::size_t k = 1; k < outputStart.size(); ++k) outputStart[k] += outputStart[k - 1];
  for (std::size_t k = 1; k < nodeStart.size(); ++k) nodeStart[k] += nodeStart[k - 1];
  edgesByOutput_.resize(static_cast<std::size_t>(outputStart.back()));
  outboundEdges_.resize(edgeCount);
  {
    std::vector<std::int32_t> outputNext(outputStart.begin(), outputStart.end() - 1);
    std::vector<std::int32_t> nodeNext(nodeStart.begin(), nodeStart.end() - 1);
    for (std::int32_t edge = 0; edge < i; ++edge) {
      const auto e = static_cast<std::size_t>(edge);
      const auto from = static_cast<std::size_t>(edgeTargets_[e].FromIndex);
      outboundEdges_[static_cast<std::size_t>(nodeNext[from]++)] = edge;
      if (sourceOutput[e] < 0) continue;
      std::int32_t& next = outputNext[static_cast<std::size_t>(sourceOutput[e])];
      edgesByOutput_[static_cast<std::size_t>(next++)] = edge;
    }
  }

  // The wide nodes' inputs by name, one block per node that has them.
  std::vector<std::int32_t> byNameStart(nodes_.size() + 1, 0);
  for (std::size_t n = 0; n < sortedInputs.size(); ++n) {
    for (const auto& [name, k] : sortedInputs[n]) inputsByName_.push_back(k);
    byNameStart[n + 1] = static_cast<std::int32_t>(inputsByName_.size());
  }

  outputInfos_.resize(static_cast<std::size_t>(outputBase.back()));
  const auto view = [](const std::vector<std::int32_t>& list, std::int32_t begin, std::int32_t end) {
    return std::span<const std::int32_t>(list.data() + begin, static_cast<std::size_t>(end - begin));
  };
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    NodeEntry& node = nodes_[n];
    node.OutboundEdges = view(outboundEdges_, nodeStart[n], nodeStart[n + 1]);
    node.InboundByInput = view(inboundByInput_, inputBase[n], inputBase[n + 1]);
    node.InputsByName = view(inputsByName_, byNameStart[n], byNameStart[n + 1]);
    node.OutputInfos = std::span<NodeEntry::OutputInfo>(outputInfos_.data() + outputBase[n],
                                                        static_cast<std::size_t>(outputBase[n + 1] - outputBase[n]));
    // An output named like an earlier one of the node has no edges of its own: edges leave by the first.
    const auto& outputs = node.Model.Outputs();
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      std::size_t same = 0;
      while (same < k && outputs[same].Name != outputs[k].Name) ++same;
      const auto o = static_cast<std::size_t>(outputBase[n]) + same;
      node.OutputInfos[k].Edges = view(edgesByOutput_, outputStart[o], outputStart[o + 1]);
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
    // them (the first input of a name owns the row, as the tracker numbers rows: inputs of one name share
    // their edge, so an edge without a row yet is the first of its name).
    std::vector<std::string> connected;
    const auto& inputs = node.Model.Inputs();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const std::int32_t edge = node.InboundByInput[k];
      if (edge < 0) continue;
      EdgeTarget& target = edgeTargets_[static_cast<std::size_t>(edge)];
      if (target.ToRow < 0) target.ToRow = static_cast<std::int32_t>(connected.size());
      connected.push_back(inputs[k].Name);
    }

    std::vector<PortKey> templateRefs;
    for (const auto& [name, value] : node.Model.Parameters()) {
      if (!value) continue;
      for (PortKey& ref : TemplateResolver::ExtractReferences(*value)) {
        const std::int32_t referenced = FindIndex(ref.NodeId);
        if (referenced < 0) continue;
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
        TemplateReaders& readers = Node(referenced).TemplateConsumersByPort[ref.Port];
        readers.Nodes.push_back(i);
        readers.Views.emplace_back();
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
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      const PortDescriptor& port = outputs[k];
      NodeEntry::OutputInfo& info = node.OutputInfos[k];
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
      info.TemplateRead = node.TemplateConsumersByPort.contains(port.Name);
      // Only templates look a port's values up by correlation; of any other port the run reports the value
      // under the root or else the first.
      if (!info.TemplateRead) portValues_.ReportOnly(info.Slot);
    }
  }
  // Rows of edges into an input whose name an earlier input of the node already owns, or whose node keeps
  // no rows, come from the tracker itself.
  for (EdgeTarget& target : edgeTargets_) {
    const std::int32_t slot = Node(target.ToIndex).ReadinessSlot;
    if (target.ToRow < 0 && slot >= 0) target.ToRow = readiness_->PortPosition(slot, target.Connection->ToPort);
  }
}

std::int32_t EagerScheduler::FindIndex(std::string_view nodeId) const {
  // The loop checks number the graph's nodes as the node table does.
  const std::optional<std::size_t> found = loopValidation_->NodeIndexOf(nodeId);
  return found ? static_cast<std::int32_t>(*found) : -1;
}

std::int32_t EagerScheduler::IndexOf(std::string_view nodeId) const {
  const std::int32_t found = FindIndex(nodeId);
  if (found < 0) throw InvalidOperationError("No node '" + std::string(nodeId) + "' exists in the graph.");
  return found;
}

std::span<const std::int32_t> EagerScheduler::OutboundOf(std::int32_t index, std::string_view port) const {
  const NodeEntry& node = Node(index);
  const auto& outputs = node.Model.Outputs();
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (outputs[k].Name == port) return node.OutputInfos[k].Edges;
  }
  const auto found = undeclaredOutbound_.find(std::pair<std::int32_t, std::string_view>(index, port));
  if (found == undeclaredOutbound_.end()) return {};
  return found->second;
}

std::unique_ptr<INode> EagerScheduler::Prototype(std::int32_t node) const { return Node(node).Factory->Create(); }

void EagerScheduler::FlushEvents() {
  if (!pendingEvents_.empty()) {
    std::vector<ExecutionEvent> events = std::move(pendingEvents_);
    pendingEvents_.clear();
    // A moved-from vector starts over with no room: room for a batch like this one, so a busy run's batches
    // do not grow (and move every event) again and again.
    pendingEvents_.reserve(std::clamp<std::size_t>(events.size(), 8, kEventBatchRoom));
    emit_(std::move(events));
    shared_->Flushes.fetch_add(1, std::memory_order_seq_cst);
  }
  unsentSince_ = Stopwatch{};
  ReleaseHeldSinks();
}

std::int32_t EagerScheduler::NodeWatch::NextFrom(std::int32_t from) const {
  if (from < 0) from = 0;
  std::size_t word = static_cast<std::size_t>(from) >> 6;
  std::uint64_t bits = 0;
  if (word < low_) {
    word = low_;
    if (word >= high_) return -1;
    bits = words_[word];
  } else {
    if (word >= high_) return -1;
    bits = words_[word] & (~std::uint64_t{0} << (static_cast<unsigned>(from) & 63U));
  }
  // Empty words skipped from the lowest known one on are empty for every later visit too, until an insert; a
  // visit that finds nothing from there leaves the set known empty.
  for (;;) {
    if (bits != 0) return static_cast<std::int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    if (word == low_ && words_[word] == 0) low_ = word + 1;
    if (++word >= high_) {
      if (low_ >= high_) {
        low_ = words_.size();
        high_ = 0;
      }
      return -1;
    }
    bits = words_[word];
  }
}

void EagerScheduler::Touch(std::int32_t node) { admitWatch_.Insert(node); }

void EagerScheduler::TouchProducer(std::int32_t node) {
  // Room freed on an outbound queue matters only to activations still waiting to launch; a node gets new ones
  // through EnsureActive, which touches it. A node inside a loop keeps its root unresolved all run long: while
  // admission last found it no candidate there and its root rows are unchanged, it has nothing to launch there.
  // A correlation the node has an outcome at is only waiting for the next prune (a node that just ran at one
  // keeps it until its next visit).
  const NodeEntry& entry = Node(node);
  Correlation made;
  for (const Correlation& correlation : entry.Unresolved) {
    if (correlation.IsRoot()) {
      if (entry.ReadinessSlot >= 0 && entry.RootIdleAt == readiness_->RootVersion(entry.ReadinessSlot)) continue;
    } else if (outcomes_.HasOutcome(node, ViewIn(node, correlation, made))) {
      continue;
    }
    admitWatch_.Insert(node);
    return;
  }
}

void EagerScheduler::TouchAll(std::int32_t node) {
  admitWatch_.Insert(node);
  impossibleWatch_.Insert(node);
}

void EagerScheduler::TouchForRow(std::int32_t node, InputState state) {
  // A looper's instance is dead-ended only by a return row that settled without a message.
  if (Node(node).IsLooper && state != InputState::Satisfied && state != InputState::Pending) loopsChanged_ = true;
  // Only an impossible row can make a node impossible; a non-blocking merge also gives up on inputs that all
  // settled empty.
  if (state == InputState::Impossible || state == InputState::TentativeImpossible ||
      (state == InputState::Empty && Node(node).IsNonBlockingMerge)) {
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
  // A looper's seed that will never come: its row holds the verdict (a row that settled with its message first
  // keeps it), SkipUnseededLoopers reads it.
  if ((state == InputState::Impossible || state == InputState::Empty) && Node(node).IsLooper && row >= 0) {
    const std::int32_t seedEdge = Node(node).LooperInbound[NodeEntry::kSeedInbound];
    if (seedEdge >= 0 && edgeTargets_[static_cast<std::size_t>(seedEdge)].ToRow == row) {
      unseededLoopers_.push_back(NodeCorr{node, correlation});
    }
  }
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
  return node.ActiveIndex.Find(correlation.Hash(),
                               [&](std::size_t k) { return node.Active[k] == correlation; }) >= 0;
}

std::int64_t EagerScheduler::ElapsedMs(Stopwatch since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace quorb
