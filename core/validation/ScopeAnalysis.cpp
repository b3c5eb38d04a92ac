// Lifecycle scope analysis: boundaries, pairing by scope id, and the membership flood.
#include "core/validation/ScopeAnalysis.h"

#include "core/abstractions/INode.h"
#include "core/validation/Concat.h"

#include <algorithm>
#include <deque>

namespace quorb {

using validation_detail::Concat;

// Pairs scope begins and ends by equal id and floods forward from each begin to collect the nodes
// its scope holds. Run indexes nodes and edges, collects the boundaries, reports pairing defects
// and computes membership, then hands one-to-one pairs to the region and nesting checks if the
// loop analysis allows. The steps share state by node index, with nodes_.size() meaning "not
// found", and scopeMembers_ is derived from membership_ after the flood. A type table is built
// here only when none is passed; ownTypes_ must stay declared before types_, which takes its
// pointer.
ScopeAnalysis::ScopeAnalysis(const GraphModel& graph, const INodeDefinitionProvider& registry,
                             const LoopAnalysisResult* loops, const NodeTypeTable* types)
    : graph_(graph),
      loops_(loops),
      ownTypes_(types ? nullptr : std::make_unique<NodeTypeTable>(graph, registry)),
      types_(types ? types : ownTypes_.get()) {}

void ScopeAnalysis::IndexNodes() {
  nodes_.reserve(graph_.Nodes().size());
  index_.reserve(graph_.Nodes().size());
  for (const NodeModel& model : graph_.Nodes()) {
    Node node;
    node.Model = &model;
    node.AnyBackEdgeInput = std::any_of(model.Inputs().begin(), model.Inputs().end(),
                                        [](const PortDescriptor& port) { return port.AcceptsBackEdge; });
    // nodes_.size() is read before the push, so it is this node's own position in graph order, the
    // index the type table expects.
    node.Type = &types_->Of(nodes_.size());
    index_.emplace(model.Id(), nodes_.size());
    nodes_.push_back(std::move(node));
  }
  // Needs the finished index_: both ends of a connection are looked up by id, and an edge may
  // point to a node later in the graph.
  BuildEdges();
}

ScopeAnalysis::~ScopeAnalysis() = default;

// The stamp rises before use, so the initial 0 means "in no region". After regions 1 and 2, a node
// still marked 1 fails InRegion, and old reach marks lapse the same way.
void ScopeAnalysis::MarkRegion(const std::vector<std::size_t>& members) {
  if (regionMark_.empty()) {
    regionMark_.assign(nodes_.size(), 0);
    reachMark_.assign(nodes_.size(), 0);
  }
  ++regionStamp_;
  for (std::size_t member : members) regionMark_[member] = regionStamp_;
}

ScopeAnalysisResult ScopeAnalysis::Run() {
  // Without a boundary there is no pair, no member and so no finding: most graphs stop here, before any
  // node or edge is indexed.
  const bool anyBoundary = std::any_of(graph_.Nodes().begin(), graph_.Nodes().end(), [](const NodeModel& node) {
    // Either parameter is enough, so a graph with only a closesScope still goes on to be reported
    // as unpaired.
    for (const char* parameter : {kScopeIdParameter, kClosesScopeParameter}) {
      const std::optional<std::string>* value = node.FindParameter(parameter);
      if (value && *value && !(*value)->empty()) return true;
    }
    return false;
  });
  if (!anyBoundary) return {};
  IndexNodes();
  const Boundaries begins = CollectBoundaries(kScopeIdParameter);
  const Boundaries ends = CollectBoundaries(kClosesScopeParameter);
  const std::vector<Pair> pairs = PairShape(begins, ends);
  ComputeMembership(begins, pairs);
  // Without a loop analysis, or after a cycle or scope conflict, the pairing findings and the
  // membership are still returned.
  if (loops_ && loops_->ScopesConsistent && !loops_->HasCycle) {
    for (const Pair& pair : pairs) CheckRegion(pair, MembersOf(pair.ScopeId));
    CheckNesting(pairs);
  }
  return ScopeAnalysisResult{membership_, findings_};
}

void ScopeAnalysis::BuildEdges() {
  for (const ConnectionModel& connection : graph_.Connections()) {
    const std::size_t from = IndexOf(connection.FromNode);
    const std::size_t to = IndexOf(connection.ToNode);
    // A connection with an end that names no node is skipped, since nodes_.size() is not a valid
    // index.
    if (from == nodes_.size() || to == nodes_.size()) continue;
    // Loop back edges carry no scope.
    if (nodes_[to].AnyBackEdgeInput) {
      // The port decides, not the node: if only one of two inputs accepts back edges, wires into
      // the other still carry scope.
      const PortDescriptor* target = nodes_[to].Model->FindInput(connection.ToPort);
      if (target && target->AcceptsBackEdge) continue;
    }
    nodes_[from].Outgoing.emplace_back(to, connection.ToPort);
    nodes_[to].Incoming.push_back(Node::InEdge{from, connection.FromPort, connection.ToPort});
  }
  // Template references come from the loop analysis, so without it the flood follows wires alone.
  if (!loops_) return;
  for (const auto& [consumerId, refs] : loops_->TemplateRefs) {
    const std::size_t consumer = IndexOf(consumerId);
    if (consumer == nodes_.size()) continue;
    for (const PortKey& ref : refs) {
      const std::size_t referenced = IndexOf(ref.NodeId);
      if (referenced != nodes_.size()) nodes_[referenced].TemplateConsumers.push_back(consumer);
    }
  }
}

ScopeAnalysis::Boundaries ScopeAnalysis::CollectBoundaries(std::string_view parameter) const {
  Boundaries boundaries;
  for (std::size_t node = 0; node < nodes_.size(); ++node) {
    const std::optional<std::string>* value = nodes_[node].Model->FindParameter(parameter);
    // The parameter may be absent, hold no value or hold empty text; none of these makes a
    // boundary.
    if (!value || !*value || (*value)->empty()) continue;
    boundaries.GetOrAdd(**value).push_back(node);
  }
  return boundaries;
}

// One id can give two findings: two begins without an end are both a collision and an unpaired
// begin.
std::vector<ScopeAnalysis::Pair> ScopeAnalysis::PairShape(const Boundaries& begins, const Boundaries& ends) {
  auto ids = [this](const std::vector<std::size_t>& nodes) {
    std::vector<std::string> list;
    list.reserve(nodes.size());
    for (std::size_t node : nodes) list.push_back(IdOf(node));
    return list;
  };
  for (const auto& [scopeId, nodes] : begins) {
    if (nodes.size() > 1) {
      Report(ScopeFindingKind::ScopeIdCollision, scopeId, ids(nodes),
             Concat(std::to_string(nodes.size()), " scope-begin nodes share scopeId '", scopeId, "'."));
    }
    if (!ends.Contains(scopeId)) {
      Report(ScopeFindingKind::UnpairedScopeBegin, scopeId, ids(nodes),
             Concat("scope-begin scopeId '", scopeId, "' has no matching scope-end (closesScope)."));
    }
  }
  for (const auto& [scopeId, nodes] : ends) {
    if (nodes.size() > 1) {
      Report(ScopeFindingKind::DuplicateScopeEnd, scopeId, ids(nodes),
             Concat(std::to_string(nodes.size()), " scope-end nodes close scopeId '", scopeId, "'."));
    }
    if (!begins.Contains(scopeId)) {
      Report(ScopeFindingKind::UnpairedScopeEnd, scopeId, ids(nodes),
             Concat("scope-end closesScope '", scopeId, "' has no matching scope-begin."));
    }
  }
  std::vector<Pair> pairs;
  for (const auto& [scopeId, nodes] : begins) {
    const std::vector<std::size_t>* endNodes = ends.Find(scopeId);
    // Only one begin with one end makes a pair. Begins {3} and ends {7} give 3 to 7; begins {3, 4}
    // give none, as it is unclear which begin the end closes.
    if (nodes.size() == 1 && endNodes && endNodes->size() == 1) {
      pairs.push_back(Pair{scopeId, nodes.front(), endNodes->front()});
    }
  }
  return pairs;
}

void ScopeAnalysis::ComputeMembership(const Boundaries& begins, const std::vector<Pair>& pairs) {
  membershipSlot_.assign(nodes_.size(), static_cast<std::size_t>(-1));
  std::unordered_map<std::string_view, std::size_t> endOf;
  for (const Pair& pair : pairs) endOf.emplace(pair.ScopeId, pair.End);
  std::vector<char> visited(nodes_.size(), 0);
  std::vector<std::size_t> touched;
  std::deque<std::size_t> queue;
  for (const auto& [scopeId, beginNodes] : begins) {
    const auto paired = endOf.find(scopeId);
    // An unpaired scope gets an end that matches no node, so its flood runs on through everything
    // it can reach.
    const std::size_t end = paired == endOf.end() ? nodes_.size() : paired->second;
    for (std::size_t begin : beginNodes) {
      const LoopScope& beginLoops = LoopScopeOf(begin);
      // Each begin floods afresh, so begins that share an id add up to one combined membership.
      for (std::size_t node : touched) visited[node] = 0;
      touched.clear();
      visited[begin] = 1;
      touched.push_back(begin);
      queue.push_back(begin);
      while (!queue.empty()) {
        const std::size_t current = queue.front();
        queue.pop_front();
        Member(current).insert(scopeId);
        // The end is a member, but the flood does not go on from it. In B to X to E to Y, Y stays
        // outside unless another path, such as X to Y, leads there.
        if (current == end) continue;
        auto visit = [&](std::size_t next) {
          // A node refused for its loops is not marked and not passed through, so nodes behind it
          // need another route.
          if (visited[next] || !IsLoopReachable(beginLoops, next)) return;
          visited[next] = 1;
          touched.push_back(next);
          queue.push_back(next);
        };
        for (const auto& [target, port] : nodes_[current].Outgoing) visit(target);
        for (std::size_t consumer : nodes_[current].TemplateConsumers) visit(consumer);
      }
    }
  }
  const auto& entries = membership_.Entries();
  // Entry i of membership_ belongs to node membershipNodes_[i]; Member keeps the two in step.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const std::string& scopeId : entries[i].second) scopeMembers_[scopeId].push_back(membershipNodes_[i]);
  }
}

// The first call for a node appends to both lists together. Use the returned reference at once,
// because a later call may grow the storage and move the sets.
ScopeIdSet& ScopeAnalysis::Member(std::size_t node) {
  std::size_t& slot = membershipSlot_[node];
  if (slot == static_cast<std::size_t>(-1)) {
    slot = membershipNodes_.size();
    membershipNodes_.push_back(node);
  }
  return membership_.GetOrAdd(IdOf(node));
}

// The node must lie in every loop the begin is in and may lie in more. For a begin in {L1}, a node
// in {L1, L2} passes and one in {L2} fails.
bool ScopeAnalysis::IsLoopReachable(const LoopScope& beginLoops, std::size_t node) const {
  if (beginLoops.empty()) return true;
  const LoopScope& scope = LoopScopeOf(node);
  for (const std::string& looper : beginLoops) {
    if (!scope.contains(looper)) return false;
  }
  return true;
}

const std::vector<std::size_t>& ScopeAnalysis::MembersOf(std::string_view scopeId) const {
  static const std::vector<std::size_t> none;
  const auto found = scopeMembers_.find(std::string(scopeId));
  return found == scopeMembers_.end() ? none : found->second;
}

const LoopScope& ScopeAnalysis::LoopScopeOf(std::size_t node) const {
  // With no loop analysis every node counts as outside all loops, so IsLoopReachable lets
  // everything pass.
  return loops_ ? loops_->LoopScopeOf(IdOf(node)) : LoopValidation::EmptyScope();
}

const std::vector<PortKey>* ScopeAnalysis::TemplateRefsOf(std::size_t node) const {
  return loops_ ? loops_->TemplateRefs.Find(IdOf(node)) : nullptr;
}

void ScopeAnalysis::Report(ScopeFindingKind kind, const std::string& scopeId, std::vector<std::string> nodeIds,
                           std::string detail) {
  // The tier follows from the order of the enum: kinds up to and including DuplicateScopeEnd are
  // PairShape. Where a new kind is inserted therefore decides its tier.
  const ScopeFindingTier tier = static_cast<std::int32_t>(kind) <= static_cast<std::int32_t>(
                                                                       ScopeFindingKind::DuplicateScopeEnd)
                                    ? ScopeFindingTier::PairShape
                                    : ScopeFindingTier::Structural;
  findings_.push_back(ScopeFinding{kind, tier, scopeId, std::move(nodeIds), std::move(detail)});
}

// Returns nodes_.size() for an unknown id, so callers must compare before using the result as an
// index.
std::size_t ScopeAnalysis::IndexOf(std::string_view nodeId) const {
  const auto found = index_.find(nodeId);
  return found == index_.end() ? nodes_.size() : found->second;
}

const std::string& ScopeAnalysis::IdOf(std::size_t node) const { return nodes_[node].Model->Id(); }

}  // namespace quorb
