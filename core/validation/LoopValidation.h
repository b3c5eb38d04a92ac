// LoopValidation: the static check of a flow's loops, loop scopes, back edges, template scopes and scatters.
#pragma once

#include "core/abstractions/INode.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/dataflow/LoopScope.h"
#include "core/graph/GraphModel.h"
#include "core/registry/INodeDefinitionProvider.h"
#include "core/validation/DiagnosticSink.h"
#include "core/validation/NodeTypeTable.h"
#include "core/validation/OrderedIdMap.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorb {

// What the collecting analysis returns; read-only once made, so any thread may read it.
struct LoopAnalysisResult {
  // Node id → loop scope, in graph node order; empty when a cycle was found.
  OrderedIdMap<LoopScope> LoopScopes;
  // Consumer node id → the distinct (node id, port) its parameter templates reference, in the order first
  // found; only consumers with at least one reference to a node of the graph.
  OrderedIdMap<std::vector<PortKey>> TemplateRefs;
  // False when some node's inbound data edges disagree on loop scope.
  bool ScopesConsistent = true;
  // True when the graph without back edges, template references counted, has a cycle.
  bool HasCycle = false;

  // LoopScopes[nodeId], or the shared empty set. Thread-safe.
  const LoopScope& LoopScopeOf(std::string_view nodeId) const;
};

// Built once per graph; every check runs in the constructor. In throwing mode (a ThrowingSink, collecting
// false) the first finding leaves the constructor as InvalidGraphException or GraphCycleException, and the
// engine keeps the instance for the run to ask OutputLoopSet and ScatterGathers. In collecting mode every
// finding goes to the reporter and the constructor only fails for an unregistered node type
// (UnknownNodeTypeException, in both modes).
//
// A looper is a node whose activation policy is AnyOf and one of whose inputs accepts back edges; a back edge
// is a connection into such an input. Checks, in order: acyclicity (forward edges and template references),
// multi-message fan-out, the scope fixpoint, the wired and back-edge scope checks, the return paths, the
// template-reference scopes and the scatter-gather shape. All ids and ports compare ordinally.
//
// The graph and the reporter are used only while the constructor runs; afterwards the instance is immutable
// and every query is thread-safe.
class LoopValidation final : public IOutputLoopSets {
public:
  // (scatter node id, scatter port) → the gathers that scatter output reaches, in the order reached.
  using ScatterGatherMap = std::map<PortKey, std::vector<std::string>>;

  // Builds the state and runs every check; see the class comment for what it throws. `types`, when given, is
  // the type table of the same graph (the caller's, so the prototypes are made once); otherwise one is made.
  // Caller's thread.
  LoopValidation(const GraphModel& graph, const INodeDefinitionProvider& registry, IDiagnosticSink& reporter,
                 bool collecting, const NodeTypeTable* types = nullptr);
  ~LoopValidation() override;

  LoopValidation(const LoopValidation&) = delete;
  LoopValidation& operator=(const LoopValidation&) = delete;
  LoopValidation(LoopValidation&&) noexcept;
  LoopValidation& operator=(LoopValidation&&) noexcept;

  // Runs the checks with a collecting reporter and returns the loop scopes, the template references and the
  // two flags; the findings themselves are not part of the result. Throws only UnknownNodeTypeException.
  // Caller's thread.
  static LoopAnalysisResult Analyze(const GraphModel& graph, const INodeDefinitionProvider& registry,
                                    const NodeTypeTable* types = nullptr);

  // What Analyze returns, from the checks this instance ran: an instance that was built without a finding
  // answers as Analyze would for the same graph, so a caller that has one need not run the checks again.
  // Without `emptyScopes` the nodes outside every loop are left out of LoopScopes (LoopScopeOf still answers
  // the empty set for them), which is all the scope analysis needs. Thread-safe.
  LoopAnalysisResult Result(bool emptyScopes = true) const;

  // The recorded loop set of (node, port); else the node's loop scope; else the empty set. Thread-safe.
  const LoopScope& OutputLoopSet(std::string_view nodeId, std::string_view port) const override;

  // The loop scope of a node (the empty set for an unknown node or after a cycle). Thread-safe.
  const LoopScope& LoopScopeOf(std::string_view nodeId) const;

  // The node's position in graph order, or none when the graph has no such node. Thread-safe.
  std::optional<std::size_t> NodeIndexOf(std::string_view nodeId) const;

  // The end nodes (from, to) of every connection as positions in graph order, in connection order; an end the
  // graph lacks is the node count. Thread-safe.
  const std::vector<std::pair<std::size_t, std::size_t>>& ConnectionEnds() const noexcept { return connectionEnds_; }

  // Whether the node is a looper. Thread-safe.
  bool IsLooper(std::string_view nodeId) const;

  // Whether the node is exactly a merge.join whose merge mode is gather by parts. Thread-safe.
  bool IsGatherNode(std::string_view nodeId) const;

  // Filled by the scatter-gather check (partly, when it failed in collecting mode). Thread-safe.
  const ScatterGatherMap& ScatterGathers() const noexcept { return scatterGathers_; }

  // "∅" for the empty scope, else "{" + the members in ordinal order joined by "," + "}". Thread-safe.
  static std::string DescribeScope(const LoopScope& scope);

  // The one shared empty scope. Thread-safe.
  static const LoopScope& EmptyScope() noexcept;

private:
  using ScopePtr = std::shared_ptr<const LoopScope>;
  // Model and Type serve the constructor only and are released before it returns.
  struct Node {
    std::string Id;
    const NodeModel* Model = nullptr;
    const NodeTypeTable::Type* Type = nullptr;
    bool Looper = false;
    bool Gather = false;
    // Whether some input accepts back edges: without one, no edge into the node is a back edge.
    bool AnyBackEdgeInput = false;
    // The type's scatter outputs (construction only).
    const std::vector<std::string>* ScatterOutputs = nullptr;
    // The loop scope; null until the scope fixpoint records it.
    ScopePtr Scope;
    // The loop sets recorded per output port.
    std::vector<std::pair<std::string, ScopePtr>> OutputSets;
  };
  // Serves the constructor only: Connection points into the graph.
  struct Edge {
    const ConnectionModel* Connection = nullptr;
    std::size_t From = 0;
    std::size_t To = 0;
  };
  struct TemplateRef {
    std::size_t Node;
    std::string Port;
  };
  void IndexNodes(const GraphModel& graph, const NodeTypeTable& types);
  void ClassifyEdges(const GraphModel& graph);
  // The scopes when no node is a looper and no edge a back edge: every scope is empty and no scope check can
  // find anything.
  void SetEmptyScopes();
  void CollectTemplateRefs();
  void RunChecks(const GraphModel& graph);
  void CheckAcyclic();
  // The node ids in table order, as the topological sort takes them.
  std::vector<std::string_view> NodeIds() const;
  void CheckMultiMessageFanOut();
  void RunScopeFixpoint();
  void CheckWiredScopes();
  void CheckBackEdgeScopes();
  void CheckReturnPaths();
  void CheckTemplateScopes();
  void CheckScatterGather();
  void ReleaseConstructionState();

  std::size_t IndexOf(std::string_view nodeId) const;
  const ScopePtr& ScopeOf(std::size_t node) const;
  const ScopePtr& LoopSetOf(std::size_t node, std::string_view port) const;
  void RecordLoopSet(std::size_t node, std::string_view port, ScopePtr set);
  static ScopePtr UnionWith(const ScopePtr& scope, const std::string& id);
  static bool SameSet(const LoopScope& a, const LoopScope& b);
  static bool IsSubset(const LoopScope& a, const LoopScope& b);

  IDiagnosticSink* reporter_ = nullptr;
  bool collecting_ = false;
  std::vector<Node> nodes_;
  // Node id → position in nodes_ (whose ids it compares with): open addressing over a power-of-two table of
  // positions + 1, 0 marking a free place. One block, where a node-based map would allocate per node.
  std::vector<std::uint32_t> index_;
  std::vector<Edge> forward_;
  std::vector<std::pair<std::size_t, std::size_t>> connectionEnds_;
  std::vector<Edge> back_;
  // Connections whose source port may emit more than one message, in connection order, with that count.
  std::vector<std::pair<const ConnectionModel*, std::int32_t>> fanOuts_;
  bool anyLooper_ = false;
  // The acyclicity check's order when it was over the forward edges alone, for the scope fixpoint to reuse.
  std::vector<std::size_t> forwardOrder_;
  // Consumers in graph order, each with its distinct references in the order first found.
  std::vector<std::pair<std::size_t, std::vector<TemplateRef>>> templateRefs_;
  ScatterGatherMap scatterGathers_;
  bool cycleFound_ = false;
  bool scopeConflict_ = false;
};

}  // namespace quorb
