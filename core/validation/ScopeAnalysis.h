// ScopeAnalysis: lifecycle scopes of a flow — pairing by scope id, membership, region and nesting checks.
#pragma once

#include "core/abstractions/ActivationPolicy.h"
#include "core/abstractions/INode.h"
#include "core/common/Ordinal.h"
#include "core/graph/GraphModel.h"
#include "core/registry/INodeDefinitionProvider.h"
#include "core/validation/LoopValidation.h"
#include "core/validation/NodeTypeTable.h"
#include "core/validation/OrderedIdMap.h"
#include "core/validation/ScopeFinding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorb {

// Scope ids in ordinal order.
using ScopeIdSet = std::set<std::string, OrdinalLess>;

struct ScopeAnalysisResult {
  // Node id → the scopes whose region holds the node, in the order the flood first reached each node; a node
  // in no region has no entry.
  OrderedIdMap<ScopeIdSet> Membership;
  // In the order found.
  std::vector<ScopeFinding> Findings;
};

// A node opens scope S when its parameter `scopeId` holds the non-empty text S and closes it when
// `closesScope` does (exact text, ordinal). Begins and ends pair by scope id; a forward flood from every begin
// along wired connections (back edges excluded) and template references gives the membership; and, when the
// loop analysis found neither a cycle nor a scope conflict, every pair's region and the nesting of the pairs
// are checked. Every defect is a finding; nothing is raised for one.
//
// Built for one analysis and run once, on one thread; the graph, the registry and the loop analysis result
// must outlive the instance and the graph must not change meanwhile.
class ScopeAnalysis {
public:
  static constexpr const char* kScopeIdParameter = "scopeId";
  static constexpr const char* kClosesScopeParameter = "closesScope";

  // Keeps the inputs; `loops` is the loop analysis of the same graph, or null to skip the region and nesting
  // checks; `types` is the type table of the same graph, or null to make one here (which throws
  // UnknownNodeTypeException for an unregistered type). Both must outlive the instance. Caller's thread.
  ScopeAnalysis(const GraphModel& graph, const INodeDefinitionProvider& registry, const LoopAnalysisResult* loops,
                const NodeTypeTable* types = nullptr);
  ~ScopeAnalysis();

  ScopeAnalysis(const ScopeAnalysis&) = delete;
  ScopeAnalysis& operator=(const ScopeAnalysis&) = delete;

  // Pairs the boundaries, computes the membership and, when allowed, runs the region and nesting checks; a
  // graph without a scope boundary has nothing to pair and is answered at once. Call once. Caller's thread.
  ScopeAnalysisResult Run();

private:
  // Prototypes are asked only for what the type declares; they never run.
  struct Node {
    struct InEdge {
      std::size_t Source;
      std::string_view SourcePort;
      std::string_view TargetPort;
    };
    const NodeModel* Model = nullptr;
    const NodeTypeTable::Type* Type = nullptr;
    // Whether some input accepts back edges: without one, no edge into the node is a back edge.
    bool AnyBackEdgeInput = false;
    // Wired connections leaving the node (target node, target port), back edges left out, in connection order.
    std::vector<std::pair<std::size_t, std::string_view>> Outgoing;
    // Wired connections entering the node, back edges left out, in connection order.
    std::vector<InEdge> Incoming;
    // The nodes whose parameter texts reference this node, once per distinct referenced port.
    std::vector<std::size_t> TemplateConsumers;
  };
  struct Pair {
    std::string ScopeId;
    std::size_t Begin;
    std::size_t End;
  };
  // Scope id → the boundary nodes naming it, keys in order of first appearance.
  using Boundaries = OrderedIdMap<std::vector<std::size_t>>;

  void IndexNodes();
  void BuildEdges();
  Boundaries CollectBoundaries(std::string_view parameter) const;
  std::vector<Pair> PairShape(const Boundaries& begins, const Boundaries& ends);
  void ComputeMembership(const Boundaries& begins, const std::vector<Pair>& pairs);
  ScopeIdSet& Member(std::size_t node);
  bool IsLoopReachable(const LoopScope& beginLoops, std::size_t node) const;
  const std::vector<std::size_t>& MembersOf(std::string_view scopeId) const;
  const LoopScope& LoopScopeOf(std::size_t node) const;
  const std::vector<PortKey>* TemplateRefsOf(std::size_t node) const;

  void CheckRegion(const Pair& pair, const std::vector<std::size_t>& members);
  void CheckBoundaryPlacement(const std::string& scopeId, std::size_t node, bool isBegin);
  void CheckPolicy(const std::string& scopeId, std::size_t node);
  void CheckExternalInput(const std::string& scopeId, std::size_t node);
  void CheckGuaranteedOutputs(const std::string& scopeId, const std::vector<std::size_t>& members);
  void FlagUnguaranteed(const std::string& scopeId, std::size_t node, std::string_view port);
  void CheckNesting(const std::vector<Pair>& pairs);
  ActivationKind EffectiveActivationKind(std::size_t node) const;
  bool IsExactOneOutput(std::size_t node, std::string_view port) const;
  // Marks the members of the region under check (InRegion), and those from which its end is reachable through
  // members (InReach); a fresh stamp per region saves clearing the marks.
  void MarkRegion(const std::vector<std::size_t>& members);
  void CanReach(std::size_t end);
  bool InRegion(std::size_t node) const { return regionMark_[node] == regionStamp_; }
  bool InReach(std::size_t node) const { return reachMark_[node] == regionStamp_; }
  void Report(ScopeFindingKind kind, const std::string& scopeId, std::vector<std::string> nodeIds,
              std::string detail);
  std::size_t IndexOf(std::string_view nodeId) const;
  const std::string& IdOf(std::size_t node) const;

  const GraphModel& graph_;
  const LoopAnalysisResult* loops_;
  std::unique_ptr<NodeTypeTable> ownTypes_;
  const NodeTypeTable* types_;
  std::vector<Node> nodes_;
  std::unordered_map<std::string_view, std::size_t> index_;
  OrderedIdMap<ScopeIdSet> membership_;
  // The node index of every membership entry, in the same order.
  std::vector<std::size_t> membershipNodes_;
  // Per node: its position in membership_, or npos.
  std::vector<std::size_t> membershipSlot_;
  // Scope id → its members in membership order; filled once the membership is complete.
  std::unordered_map<std::string, std::vector<std::size_t>> scopeMembers_;
  std::vector<std::uint32_t> regionMark_;
  std::vector<std::uint32_t> reachMark_;
  std::uint32_t regionStamp_ = 0;
  std::vector<ScopeFinding> findings_;
  std::set<std::pair<std::size_t, std::string>, std::less<>> flagged_;
};

}  // namespace quorb
