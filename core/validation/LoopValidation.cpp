// Loop validation: edge classes, template references, the acyclicity, fan-out, scope, return and template checks.
#include "core/validation/LoopValidation.h"

#include "core/abstractions/INode.h"
#include "core/builtins/MergeNode.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/dataflow/GraphTopology.h"
#include "core/dataflow/TemplateResolver.h"
#include "core/validation/Concat.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <span>
#include <utility>

namespace quorb {

using validation_detail::Concat;

namespace {

// Works out the set of loops around each node and reports edges, templates and return paths that
// break the nesting. The constructor indexes the nodes first, because edges and template
// references are stored as positions in the node table, then splits the edges into forward and
// back ones and runs the checks. Acyclicity leads, since the scope pass walks nodes in dependency
// order and the later scope checks read what it recorded. A cycle or scope conflict switches off
// the checks that rest on it. At the end the pointers into the graph are dropped, and queries
// answer from the stored ids, scopes and references.
constexpr std::string_view kInPort = "in";
constexpr std::string_view kLoopPort = "loop";
constexpr std::string_view kDonePort = "done";
constexpr std::string_view kFeedbackPort = "feedback";
constexpr std::string_view kBreakPort = "break";

// The node index's hash: node ids are short, and FNV-1a over a few bytes costs less than the library's hash.
std::size_t IdHash(std::string_view id) noexcept {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : id) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // Table places come from the low bits, so the high half is folded into them.
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

// Sharing one object saves an allocation per node outside loops and lets SameSet settle two such
// scopes by address.
const std::shared_ptr<const LoopScope>& EmptyScopePtr() {
  static const std::shared_ptr<const LoopScope> empty = std::make_shared<const LoopScope>();
  return empty;
}

}  // namespace

const LoopScope& LoopAnalysisResult::LoopScopeOf(std::string_view nodeId) const {
  const LoopScope* scope = LoopScopes.Find(nodeId);
  return scope ? *scope : LoopValidation::EmptyScope();
}

LoopValidation::LoopValidation(const GraphModel& graph, const INodeDefinitionProvider& registry,
                               IDiagnosticSink& reporter, bool collecting, const NodeTypeTable* types)
    : reporter_(&reporter), collecting_(collecting) {
  // Declared here so that a table made locally outlives every step that reads the nodes' Type
  // pointers; ReleaseConstructionState clears those before it goes.
  std::optional<NodeTypeTable> own;
  if (!types) types = &own.emplace(graph, registry);
  IndexNodes(graph, *types);
  ClassifyEdges(graph);
  CollectTemplateRefs();
  RunChecks(graph);
  ReleaseConstructionState();
}

LoopValidation::~LoopValidation() = default;
LoopValidation::LoopValidation(LoopValidation&&) noexcept = default;
LoopValidation& LoopValidation::operator=(LoopValidation&&) noexcept = default;

LoopAnalysisResult LoopValidation::Analyze(const GraphModel& graph, const INodeDefinitionProvider& registry,
                                           const NodeTypeTable* types) {
  CollectingSink sink;
  return LoopValidation(graph, registry, sink, true, types).Result();
}

LoopAnalysisResult LoopValidation::Result(bool emptyScopes) const {
  LoopAnalysisResult result;
  // After a cycle no scope was computed, so the map stays empty instead of stating that the nodes
  // lie outside every loop.
  if (!cycleFound_) {
    for (const Node& node : nodes_) {
      if (node.Scope && (emptyScopes || !node.Scope->empty())) result.LoopScopes.GetOrAdd(node.Id) = *node.Scope;
    }
  }
  for (const auto& [consumer, refs] : templateRefs_) {
    std::vector<PortKey>& list = result.TemplateRefs.GetOrAdd(nodes_[consumer].Id);
    list.reserve(refs.size());
    for (const TemplateRef& ref : refs) list.push_back(PortKey{nodes_[ref.Node].Id, ref.Port});
  }
  result.ScopesConsistent = !scopeConflict_;
  result.HasCycle = cycleFound_;
  return result;
}

const LoopScope& LoopValidation::OutputLoopSet(std::string_view nodeId, std::string_view port) const {
  const std::size_t node = IndexOf(nodeId);
  return node == nodes_.size() ? EmptyScope() : *LoopSetOf(node, port);
}

const LoopScope& LoopValidation::LoopScopeOf(std::string_view nodeId) const {
  const std::size_t node = IndexOf(nodeId);
  return node == nodes_.size() ? EmptyScope() : *ScopeOf(node);
}

bool LoopValidation::IsLooper(std::string_view nodeId) const {
  const std::size_t node = IndexOf(nodeId);
  return node != nodes_.size() && nodes_[node].Looper;
}

bool LoopValidation::IsGatherNode(std::string_view nodeId) const {
  const std::size_t node = IndexOf(nodeId);
  return node != nodes_.size() && nodes_[node].Gather;
}

std::string LoopValidation::DescribeScope(const LoopScope& scope) {
  if (scope.empty()) return "\xE2\x88\x85";  // ∅
  std::string text = "{";
  bool first = true;
  for (const std::string& member : scope) {
    if (!first) text += ',';
    first = false;
    text += member;
  }
  text += '}';
  return text;
}

const LoopScope& LoopValidation::EmptyScope() noexcept { return *EmptyScopePtr(); }

// --- construction ---------------------------------------------------------------------------------------------

void LoopValidation::IndexNodes(const GraphModel& graph, const NodeTypeTable& types) {
  nodes_.reserve(graph.Nodes().size());
  // At most half full, so a probe ends soon.
  index_.assign(std::bit_ceil(graph.Nodes().size() * 2 + 1), 0);
  // Masking works as a remainder because the size is a power of two: 3 nodes give bit_ceil(7) = 8
  // places and mask 7, so a probe at place 7 goes on at place 0.
  const std::size_t mask = index_.size() - 1;
  for (const NodeModel& model : graph.Nodes()) {
    // Made in place: the index views its id, which never moves as the table is reserved in full.
    Node& node = nodes_.emplace_back();
    node.Id = model.Id();
    node.Model = &model;
    // The type table is read by position, so it must list the nodes in the graph's own order.
    node.Type = &types.Of(nodes_.size() - 1);
    const bool hasBackEdgeInput = std::any_of(model.Inputs().begin(), model.Inputs().end(),
                                              [](const PortDescriptor& port) { return port.AcceptsBackEdge; });
    node.AnyBackEdgeInput = hasBackEdgeInput;
    const bool isMerge = node.Type->IsMerge;
    // Parameter texts are built only where a role can depend on them; for other nodes both flags
    // stay false.
    if (hasBackEdgeInput || isMerge) {
      const ParameterMap parameters = model.ParameterTexts();
      // A back-edge input alone does not make a looper. The activation is asked with this node's
      // own inputs and parameters, so the answer belongs to the node and not to its type.
      node.Looper =
          hasBackEdgeInput &&
          node.Type->Prototype->ActivationFor(model.Inputs(), parameters).Kind == ActivationKind::AnyOf;
      node.Gather = isMerge && MergeNode::ResolveMergeMode(parameters) == MergeMode::GatherByParts;
    }
    node.ScatterOutputs = &node.Type->ScatterOutputs;
    anyLooper_ = anyLooper_ || node.Looper;
    // The first node of an id keeps it.
    std::size_t place = IdHash(node.Id) & mask;
    while (index_[place] != 0 && nodes_[index_[place] - 1].Id != node.Id) place = (place + 1) & mask;
    // A place still occupied here holds an earlier node with the same id. The later one stays in
    // nodes_, but IndexOf never returns it.
    if (index_[place] == 0) index_[place] = static_cast<std::uint32_t>(nodes_.size());
  }
}

void LoopValidation::ClassifyEdges(const GraphModel& graph) {
  connectionEnds_.reserve(graph.Connections().size());
  for (const ConnectionModel& connection : graph.Connections()) {
    const std::size_t from = IndexOf(connection.FromNode);
    const std::size_t to = IndexOf(connection.ToNode);
    // Recorded before the skip below, so that the list keeps one entry per connection and can be
    // read by connection position.
    connectionEnds_.emplace_back(from, to);
    // The graph model never holds a connection to a node it lacks.
    if (from == nodes_.size() || to == nodes_.size()) continue;
    // The port is looked up only where a back edge is possible. A null target counts as a forward
    // edge.
    const PortDescriptor* target =
        nodes_[to].AnyBackEdgeInput ? nodes_[to].Model->FindInput(connection.ToPort) : nullptr;
    (target && target->AcceptsBackEdge ? back_ : forward_).push_back(Edge{&connection, from, to});
    const PortDescriptor* source = nodes_[from].Model->FindOutput(connection.FromPort);
    // Kept aside instead of reported, because a cycle must be reported first. Back edges are
    // included as well as forward ones.
    if (source && source->MaxBurst > 1) fanOuts_.emplace_back(&connection, source->MaxBurst);
  }
}

void LoopValidation::SetEmptyScopes() {
  // Set explicitly, because Result leaves out nodes whose scope is null even when empty scopes are
  // asked for.
  for (Node& node : nodes_) node.Scope = EmptyScopePtr();
}

void LoopValidation::CollectTemplateRefs() {
  for (std::size_t consumer = 0; consumer < nodes_.size(); ++consumer) {
    std::vector<TemplateRef> refs;
    for (const auto& [name, value] : nodes_[consumer].Model->Parameters()) {
      if (!value) continue;
      for (PortKey& ref : TemplateResolver::ExtractReferences(*value)) {
        const std::size_t node = IndexOf(ref.NodeId);
        // Dropped so that templateRefs_ holds valid node positions only; the checks use them as
        // indexes without testing again.
        if (node == nodes_.size()) continue;
        // References are distinct per consumer, across all its parameters: two parameters naming
        // a.x give one entry, while a.x and a.y give two.
        const bool known = std::any_of(refs.begin(), refs.end(), [&](const TemplateRef& existing) {
          return existing.Node == node && existing.Port == ref.Port;
        });
        if (!known) refs.push_back(TemplateRef{node, std::move(ref.Port)});
      }
    }
    // Consumers without references are left out, so CheckAcyclic can read an empty list as a graph
    // without template dependencies.
    if (!refs.empty()) templateRefs_.emplace_back(consumer, std::move(refs));
  }
}

void LoopValidation::RunChecks(const GraphModel& graph) {
  (void)graph;
  CheckAcyclic();
  CheckMultiMessageFanOut();
  // After a cycle neither branch runs: the scopes stay null, and ScopeOf answers the empty set for
  // them.
  if (!cycleFound_ && !anyLooper_ && back_.empty()) {
    SetEmptyScopes();
  } else if (!cycleFound_) {
    RunScopeFixpoint();
    // After a conflict some node carries only the scope of its first edge, and comparing other
    // edges with that would report consequences of the same disagreement.
    if (!scopeConflict_) {
      CheckWiredScopes();
      CheckBackEdgeScopes();
    }
  }
  // Needs only the edges and looper flags, not scopes, so it runs even after a cycle or a scope
  // conflict.
  CheckReturnPaths();
  if (!cycleFound_ && !scopeConflict_) {
    CheckTemplateScopes();
    if (collecting_) {
      // An InvalidGraphException ends this check at once, so it adds at most one finding this way,
      // without node or port, and the gathers recorded up to then remain.
      try {
        CheckScatterGather();
      } catch (const InvalidGraphException& error) {
        reporter_->Invalid("ScatterGather", error.what(), std::nullopt, std::nullopt);
      }
    } else {
      CheckScatterGather();
    }
  }
}

void LoopValidation::ReleaseConstructionState() {
  // The graph, the type table and the reporter may be gone once the constructor has returned, so
  // no pointer to them may stay behind.
  for (Node& node : nodes_) {
    node.Model = nullptr;
    node.Type = nullptr;
    node.ScatterOutputs = nullptr;
  }
  forward_ = {};
  forwardOrder_ = {};
  back_ = {};
  fanOuts_ = {};
  reporter_ = nullptr;
}

// --- checks ---------------------------------------------------------------------------------------------------

std::vector<std::string_view> LoopValidation::NodeIds() const {
  // The views point at the ids in nodes_ and hold only while that table stays in place.
  std::vector<std::string_view> ids;
  ids.reserve(nodes_.size());
  for (const Node& node : nodes_) ids.push_back(node.Id);
  return ids;
}

void LoopValidation::CheckAcyclic() {
  // Back edges are left out, so a loop closed by one is no cycle. A template reference runs from
  // the referenced node to its consumer: if a feeds b by a forward edge and a template of a names
  // b, the pairs (a, b) and (b, a) form a cycle.
  std::vector<std::pair<std::size_t, std::size_t>> dependencies;
  dependencies.reserve(forward_.size());
  for (const Edge& edge : forward_) dependencies.emplace_back(edge.From, edge.To);
  for (const auto& [consumer, refs] : templateRefs_) {
    for (const TemplateRef& ref : refs) dependencies.emplace_back(ref.Node, consumer);
  }
  try {
    // Without template references these are exactly the forward edges: their order is the scope fixpoint's,
    // when there is one to run (loopers or back edges). Otherwise only a cycle matters.
    if (templateRefs_.empty() && (anyLooper_ || !back_.empty())) {
      forwardOrder_ = GraphTopology::SortIndexed(NodeIds(), dependencies);
    } else {
      GraphTopology::RequireAcyclic(nodes_.size(), dependencies);
    }
  } catch (const GraphCycleException&) {
    // Throwing mode passes the exception on unchanged; collecting mode turns it into the flag that
    // RunChecks tests before any scope work.
    if (!collecting_) throw;
    cycleFound_ = true;
    reporter_->Cycle();
  }
}

void LoopValidation::CheckMultiMessageFanOut() {
  // One finding per connection, not per port: a port with MaxBurst 4 wired to two inputs gives two
  // findings.
  for (const auto& [fanOut, maxBurst] : fanOuts_) {
    const ConnectionModel& connection = *fanOut;
    reporter_->Invalid("MultiMessageFanOut",
                       Concat("Connection '", connection.Id, "': source port '", connection.FromNode, ".",
                              connection.FromPort, "' has MaxBurst ", std::to_string(maxBurst),
                              " > 1; multi-message fan-out is not supported (scatter/reassembly is a later "
                              "milestone)."),
                       connection.FromNode, connection.FromPort);
  }
}

// One pass is enough: in the topological order of the forward edges, the sources of a node are
// settled before the node itself, so its scope can be read from their output sets. Back edges take
// no part here and are compared afterwards.
void LoopValidation::RunScopeFixpoint() {
  std::vector<std::size_t> order = std::move(forwardOrder_);
  forwardOrder_.clear();
  // The order is missing when CheckAcyclic also had template references to count. Sorting the
  // forward edges alone finds no cycle, as they are a subset of dependencies already found
  // acyclic.
  if (order.size() != nodes_.size()) {
    std::vector<std::pair<std::size_t, std::size_t>> dependencies;
    dependencies.reserve(forward_.size());
    for (const Edge& edge : forward_) dependencies.emplace_back(edge.From, edge.To);
    order = GraphTopology::SortIndexed(NodeIds(), dependencies);
  }

  // The forward edges into each node, in edge order, in one array.
  std::vector<std::size_t> first(nodes_.size() + 1, 0);
  // Counts go one place up so that the sums become start positions. With three nodes and edges
  // into 0, 2 and 2, the counts are 0, 1, 0, 2 and the sums 0, 1, 1, 3: node 2 owns places 1 and
  // 2, node 1 none.
  for (const Edge& edge : forward_) ++first[edge.To + 1];
  for (std::size_t i = 0; i < nodes_.size(); ++i) first[i + 1] += first[i];
  std::vector<const Edge*> inbound(forward_.size());
  {
    // A copy advances while filling, because the spans below still need the original starts.
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const Edge& edge : forward_) inbound[next[edge.To]++] = &edge;
  }

  for (const std::size_t index : order) {
    Node& node = nodes_[index];
    const std::span<const Edge* const> edges(inbound.data() + first[index], first[index + 1] - first[index]);
    if (node.Looper) {
      ScopePtr outer = EmptyScopePtr();
      for (const Edge* edge : edges) {
        // Only the first edge into 'in' decides a looper's outer scope; its other forward edges
        // are compared with it in CheckWiredScopes. Without such an edge the looper counts as
        // outermost.
        if (edge->Connection->ToPort != kInPort) continue;
        outer = LoopSetOf(edge->From, edge->Connection->FromPort);
        break;
      }
      node.Scope = outer;
      // The looper itself stays outside its own loop. With looper b in scope {a}, the 'loop'
      // output carries {a,b} and the 'done' output {a}, which is how nodes after the loop get back
      // to the outer scope.
      RecordLoopSet(index, kLoopPort, UnionWith(outer, node.Id));
      RecordLoopSet(index, kDonePort, outer);
      continue;
    }
    ScopePtr scope = EmptyScopePtr();
    if (!edges.empty()) {
      // The first inbound edge proposes the scope and the others must match it exactly: edges
      // carrying {a} and the empty set conflict, although one contains the other.
      scope = LoopSetOf(edges.front()->From, edges.front()->Connection->FromPort);
      for (std::size_t i = 1; i < edges.size(); ++i) {
        const ScopePtr& other = LoopSetOf(edges[i]->From, edges[i]->Connection->FromPort);
        if (SameSet(*other, *scope)) continue;
        // In collecting mode the walk goes on with the first edge's scope, so conflicts further
        // down are still found. The break below limits this to one finding per node.
        scopeConflict_ = true;
        reporter_->Invalid("LoopScope",
                           Concat("Node '", node.Id, "': inbound data edges disagree on loop scope (",
                                  DescribeScope(*scope), " vs ", DescribeScope(*other),
                                  "); overlapping non-nested loops are not supported."),
                           node.Id, std::nullopt);
        break;
      }
    }
    // Every output of a node other than a looper carries the node's own scope, which LoopSetOf answers for a
    // port without a record: nothing to record.
    node.Scope = scope;
  }
}

void LoopValidation::CheckWiredScopes() {
  // Nodes other than loopers already had their inbound edges compared in the fixpoint, so a
  // mismatch found here concerns a looper: a second edge into 'in', or a forward edge into another
  // of its inputs.
  for (const Edge& edge : forward_) {
    const ConnectionModel& connection = *edge.Connection;
    const LoopScope& source = *LoopSetOf(edge.From, connection.FromPort);
    const LoopScope& consumer = *ScopeOf(edge.To);
    if (SameSet(source, consumer)) continue;
    reporter_->Invalid("LoopScope",
                       Concat("Connection '", connection.Id, "' ('", connection.FromNode, ".", connection.FromPort,
                              "' -> '", connection.ToNode, ".", connection.ToPort, "'): loop scope ",
                              DescribeScope(source), " does not match consumer scope ", DescribeScope(consumer),
                              "; loop-invariant inputs to a body must enter via a template ref."),
                       connection.ToNode, connection.ToPort);
  }
}

void LoopValidation::CheckBackEdgeScopes() {
  for (const Edge& edge : back_) {
    const ConnectionModel& connection = *edge.Connection;
    // A return must carry the target's scope plus the target's id. For looper b in scope {a} that
    // is {a,b}: the 'done' output of a loop c nested in b matches, while its 'loop' output carries
    // {a,b,c} and is refused.
    const ScopePtr body = UnionWith(ScopeOf(edge.To), nodes_[edge.To].Id);
    const LoopScope& source = *LoopSetOf(edge.From, connection.FromPort);
    if (SameSet(source, *body)) continue;
    reporter_->Invalid("LoopScope",
                       Concat("Connection '", connection.Id, "' ('", connection.FromNode, ".", connection.FromPort,
                              "' -> '", connection.ToNode, ".", connection.ToPort, "'): back-edge scope ",
                              DescribeScope(source), " must equal the Looper's body scope ", DescribeScope(*body),
                              "; a return must come from the Looper's own body (exit inner loops before breaking "
                              "an outer)."),
                       connection.ToNode, connection.ToPort);
  }
}

void LoopValidation::CheckReturnPaths() {
  if (!anyLooper_) return;
  std::vector<std::vector<const Edge*>> returnsInto(nodes_.size());
  for (const Edge& edge : back_) {
    const std::string& port = edge.Connection->ToPort;
    // A back edge into any other input is no return, so a looper with only such edges is reported
    // as never returning.
    if (nodes_[edge.To].Looper && (port == kFeedbackPort || port == kBreakPort)) returnsInto[edge.To].push_back(&edge);
  }
  std::vector<std::vector<const Edge*>> leaving;
  std::vector<char> reached(nodes_.size(), 0);
  std::vector<std::size_t> touched;
  std::deque<std::size_t> queue;

  for (std::size_t looper = 0; looper < nodes_.size(); ++looper) {
    if (!nodes_[looper].Looper) continue;
    const Node& node = nodes_[looper];
    std::vector<std::size_t> sources;
    for (const Edge* edge : returnsInto[looper]) {
      // Several return edges from one node count as one source, so an unreachable source is
      // reported once per looper.
      if (std::find(sources.begin(), sources.end(), edge->From) == sources.end()) sources.push_back(edge->From);
    }
    if (sources.empty()) {
      reporter_->Invalid("LoopReturn",
                         Concat("Looper '", node.Id,
                                "' has no return edge into 'feedback' or 'break'; the loop can never return."),
                         node.Id, std::nullopt);
      continue;
    }
    // Built at the first looper that needs it and shared by the later ones. Emptiness can mean not
    // yet built, because at least one node exists here.
    if (leaving.empty()) {
      leaving.resize(nodes_.size());
      for (const Edge& edge : forward_) leaving[edge.From].push_back(&edge);
    }
    // Only the marks left by the previous looper are cleared, so the cost follows the nodes
    // reached and not the size of the graph.
    for (std::size_t index : touched) reached[index] = 0;
    touched.clear();
    auto reach = [&](std::size_t next) {
      if (reached[next]) return;
      reached[next] = 1;
      touched.push_back(next);
      queue.push_back(next);
    };
    for (const Edge* edge : leaving[looper]) {
      // The walk starts at the 'loop' output alone, so a node fed only from 'done' does not count
      // as part of the body.
      if (edge->Connection->FromPort == kLoopPort) reach(edge->To);
    }
    while (!queue.empty()) {
      const std::size_t current = queue.front();
      queue.pop_front();
      // Follows all outputs, so the walk passes through inner loops by way of their 'done' port.
      // The marks end it even when a cycle was found, since this check still runs then.
      for (const Edge* edge : leaving[current]) reach(edge->To);
    }
    for (std::size_t source : sources) {
      if (reached[source]) continue;
      reporter_->Invalid("LoopReturn",
                         Concat("Looper '", node.Id, "': return source '", nodes_[source].Id,
                                "' is not reachable from the 'loop' output; the loop body does not feed the return "
                                "edge."),
                         node.Id, std::nullopt);
    }
  }
}

void LoopValidation::CheckTemplateScopes() {
  for (const auto& [consumer, refs] : templateRefs_) {
    const LoopScope& consumerScope = *ScopeOf(consumer);
    for (const TemplateRef& ref : refs) {
      const LoopScope& referenced = *LoopSetOf(ref.Node, ref.Port);
      // A subset is enough here, unlike for wired edges: a consumer in {a,b} may reference an
      // output in {a} or the empty set, but a consumer in {a} may not reference one in {a,b} or
      // {c}.
      if (IsSubset(referenced, consumerScope)) continue;
      const std::string& id = nodes_[consumer].Id;
      reporter_->Invalid("TemplateScope",
                         Concat("Node '", id, "' references '{{", nodes_[ref.Node].Id, ".", ref.Port,
                                "}}' whose loop scope ", DescribeScope(referenced),
                                " is deeper than the consumer scope ", DescribeScope(consumerScope),
                                "; a template ref must be same-scope or shallower (broadcast)."),
                         id, std::nullopt);
    }
  }
}

// --- helpers --------------------------------------------------------------------------------------------------

std::optional<std::size_t> LoopValidation::NodeIndexOf(std::string_view nodeId) const {
  const std::size_t node = IndexOf(nodeId);
  if (node == nodes_.size()) return std::nullopt;
  return node;
}

std::size_t LoopValidation::IndexOf(std::string_view nodeId) const {
  // On an empty table the subtraction below would wrap around, so the unknown answer is given
  // first.
  if (index_.empty()) return nodes_.size();
  const std::size_t mask = index_.size() - 1;
  // A free place proves the id absent, because nodes are never removed from the table, and one is
  // always met, as the table is at most half full.
  for (std::size_t place = IdHash(nodeId) & mask; index_[place] != 0;
       place = (place + 1) & mask) {
    if (nodes_[index_[place] - 1].Id == nodeId) return index_[place] - 1;
  }
  // The node count means not found; callers must test for it before using the result as a
  // position.
  return nodes_.size();
}

const LoopValidation::ScopePtr& LoopValidation::ScopeOf(std::size_t node) const {
  const ScopePtr& scope = nodes_[node].Scope;
  return scope ? scope : EmptyScopePtr();
}

// The reference may point into the node's own list, so recording a further port on that node can
// invalidate it. Copy the pointer if it must last longer.
const LoopValidation::ScopePtr& LoopValidation::LoopSetOf(std::size_t node, std::string_view port) const {
  for (const auto& [name, set] : nodes_[node].OutputSets) {
    if (name == port) return set;
  }
  return ScopeOf(node);
}

void LoopValidation::RecordLoopSet(std::size_t node, std::string_view port, ScopePtr set) {
  // A port keeps one entry, and recording it again replaces the set; LoopSetOf stops at the first
  // match and would miss a second entry.
  for (auto& [name, existing] : nodes_[node].OutputSets) {
    if (name == port) {
      existing = std::move(set);
      return;
    }
  }
  nodes_[node].OutputSets.emplace_back(std::string(port), std::move(set));
}

LoopValidation::ScopePtr LoopValidation::UnionWith(const ScopePtr& scope, const std::string& id) {
  // Scopes are shared between nodes and ports, so a set is never changed in place: the same
  // pointer comes back when the id is already present, and otherwise an extended copy.
  if (scope->contains(id)) return scope;
  auto united = std::make_shared<LoopScope>(*scope);
  united->insert(id);
  return united;
}

bool LoopValidation::SameSet(const LoopScope& a, const LoopScope& b) {
  // With equal sizes a one-way subset test proves equality: {a,b} against {b,c} fails at a.
  return &a == &b || (a.size() == b.size() && IsSubset(a, b));
}

bool LoopValidation::IsSubset(const LoopScope& a, const LoopScope& b) {
  // A larger set cannot be contained in a smaller one. An empty first set passes against any
  // second.
  if (a.size() > b.size()) return false;
  for (const std::string& member : a) {
    if (!b.contains(member)) return false;
  }
  return true;
}

}  // namespace quorb
