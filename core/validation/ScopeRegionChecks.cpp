// Lifecycle scope region checks: the marker must provably reach the scope's end exactly once on success.
#include "core/abstractions/INode.h"
#include "core/abstractions/OnError.h"
#include "core/validation/Concat.h"
#include "core/validation/ScopeAnalysis.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

namespace quorb {

using validation_detail::Concat;

namespace {

// Checks each lifecycle scope's region and reports what could keep its marker from reaching the
// end exactly once, then checks that overlapping scopes nest. CheckRegion drives the tests of one
// region: it marks the members, walks backwards from the end to find who can reach it, and then
// examines activation, policy, inputs and outputs. The helpers depend on those marks, so they are
// valid only after the marking for the same region. CheckNesting needs no marks; it works from the
// membership table and the member lists. Defects are reported rather than thrown, so one scope can
// yield several findings.
std::string_view OnErrorName(OnError onError) {
  switch (onError) {
    case OnError::Stop: return "Stop";
    case OnError::Continue: return "Continue";
    case OnError::Error: return "Error";
  }
  return "Stop";
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Findings about placement and loop scopes do not end the check, so a misplaced boundary still has
// its region examined. Only an end outside the region returns early.
void ScopeAnalysis::CheckRegion(const Pair& pair, const std::vector<std::size_t>& members) {
  const std::string& scopeId = pair.ScopeId;
  const std::string& begin = IdOf(pair.Begin);
  const std::string& end = IdOf(pair.End);
  CheckBoundaryPlacement(scopeId, pair.Begin, true);
  CheckBoundaryPlacement(scopeId, pair.End, false);
  const LoopScope& beginLoops = LoopScopeOf(pair.Begin);
  const LoopScope& endLoops = LoopScopeOf(pair.End);
  // Equal sizes and every begin looper found at the end together mean equal sets. The size test is
  // needed: with no loopers at begin and one at the end, all_of over the empty set is true, and
  // only 0 against 1 shows the difference.
  if (!(beginLoops.size() == endLoops.size() &&
        std::all_of(beginLoops.begin(), beginLoops.end(),
                    [&](const std::string& looper) { return endLoops.contains(looper); }))) {
    Report(ScopeFindingKind::ScopeBoundaryCrossesLoop, scopeId, {begin, end},
           Concat("scope-begin '", begin, "' and scope-end '", end,
                  "' are in different loop scopes; a scope must open and close in the same loop scope."));
  }
  MarkRegion(members);
  // The remaining checks judge members by their path to the end, so they are skipped when the end
  // is not in the region.
  if (!InRegion(pair.End)) {
    Report(ScopeFindingKind::ScopeEndNotReached, scopeId, {begin, end},
           Concat("scope-end '", end, "' is not reachable from begin '", begin,
                  "' over the scope-carrying closure."));
    return;
  }
  // Must follow MarkRegion, because the walk stays on marked members, and must precede the loop,
  // which asks InReach about each of them.
  CanReach(pair.End);
  for (std::size_t member : members) {
    const std::string& id = IdOf(member);
    // The end is exempt from these three tests, which concern how the marker gets to it. Its
    // inputs are still checked below.
    if (member != pair.End) {
      if (EffectiveActivationKind(member) == ActivationKind::AnyOf) {
        Report(ScopeFindingKind::ScopeRegionNotAllOf, scopeId, {id},
               Concat("region node '", id,
                      "' has effective AnyOf activation; a scope region must be all-of so the marker provably "
                      "reaches the end."));
      }
      CheckPolicy(scopeId, member);
      if (!InReach(member)) {
        Report(ScopeFindingKind::ScopeRegionEscapes, scopeId, {id},
               Concat("region node '", id, "' has no forward path that reaches the scope-end '", end,
                      "'; the region must be single-exit (no escape)."));
      }
    }
    // The begin may be fed from outside, since its inputs come from before the scope opens.
    if (member != pair.Begin) CheckExternalInput(scopeId, member);
  }
  CheckGuaranteedOutputs(scopeId, members);
}

// Tests one boundary node for two separate defects, a loop around it and a branch output feeding
// it directly, and can report both. The flag only selects the begin or end variant of the finding.
void ScopeAnalysis::CheckBoundaryPlacement(const std::string& scopeId, std::size_t node, bool isBegin) {
  const std::string& id = IdOf(node);
  if (!LoopScopeOf(node).empty()) {
    Report(isBegin ? ScopeFindingKind::ScopeBeginInLoop : ScopeFindingKind::ScopeEndInLoop, scopeId, {id},
           Concat("scope boundary '", id,
                  "' is inside a Looper body; a scope may not open/close inside a loop (v1)."));
  }
  for (const Node::InEdge& edge : nodes_[node].Incoming) {
    const NodeTypeTable::Type& source = *nodes_[edge.Source].Type;
    // The port decides, not the node: an edge from a port that is neither a routing nor a scatter
    // output passes, even if its source has such ports elsewhere.
    if (!Contains(source.RoutingOutputs, edge.SourcePort) && !Contains(source.ScatterOutputs, edge.SourcePort)) {
      continue;
    }
    Report(isBegin ? ScopeFindingKind::ScopeBeginInBranch : ScopeFindingKind::ScopeEndInBranch, scopeId, {id},
           Concat("scope boundary '", id, "' is behind a branch output '", IdOf(edge.Source), ".", edge.SourcePort,
                  "' (If/Gate/Split); a scope boundary may not sit behind a conditional/scatter output (v1)."));
    // One branch finding per boundary is enough, however many branch outputs feed it.
    break;
  }
}

void ScopeAnalysis::CheckPolicy(const std::string& scopeId, std::size_t node) {
  const INode& prototype = *nodes_[node].Type->Prototype;
  const OnError onError = prototype.OnError();
  const std::int32_t retryCount = prototype.RetryCount();
  // A negative retry count is treated like zero. Stop with 0 passes, while Stop with 1 or Continue
  // with 0 is reported.
  if (onError == OnError::Stop && retryCount <= 0) return;
  const std::string& id = IdOf(node);
  Report(ScopeFindingKind::ScopeRegionUnsafePolicy, scopeId, {id},
         Concat("region node '", id, "' has OnError=", OnErrorName(onError), "/RetryCount=",
                std::to_string(retryCount),
                "; a scope region requires OnError.Stop with RetryCount==0 (a recovering fault could still reach "
                "the end)."));
}

// Reports at most one finding per node. Wired inputs come first, so a node with both an outside
// wire and an outside template reference is reported for the wire alone.
void ScopeAnalysis::CheckExternalInput(const std::string& scopeId, std::size_t node) {
  const std::string& id = IdOf(node);
  for (const Node::InEdge& edge : nodes_[node].Incoming) {
    if (InRegion(edge.Source)) continue;
    const std::string& source = IdOf(edge.Source);
    Report(ScopeFindingKind::ScopeRegionExternalInput, scopeId, {id, source},
           Concat("region node '", id, "' takes a wired input on '", edge.TargetPort, "' from '", source, ".",
                  edge.SourcePort,
                  "', which is outside the scope region; a region node may only take inputs from within the region "
                  "or begin."));
    return;
  }
  const std::vector<PortKey>* refs = TemplateRefsOf(node);
  if (!refs) return;
  for (const PortKey& ref : *refs) {
    const std::size_t referenced = IndexOf(ref.NodeId);
    // IndexOf yields nodes_.size() for an unknown id. Such a reference counts as outside the
    // region, and the size test comes first so that InRegion is not given an index past the last
    // node.
    if (referenced != nodes_.size() && InRegion(referenced)) continue;
    Report(ScopeFindingKind::ScopeRegionExternalInput, scopeId, {id, ref.NodeId},
           Concat("region node '", id, "' reads a template ref '{{", ref.NodeId, ".", ref.Port,
                  "}}' from outside the scope region; a region node may only depend on values from within the "
                  "region or begin."));
    return;
  }
}

// Walks from each member back to the outputs it consumes, by wire or by template reference, and
// flags the producing node. Sources outside the region are skipped here because CheckExternalInput
// covers them.
void ScopeAnalysis::CheckGuaranteedOutputs(const std::string& scopeId, const std::vector<std::size_t>& members) {
  for (std::size_t member : members) {
    for (const Node::InEdge& edge : nodes_[member].Incoming) {
      if (InRegion(edge.Source) && !IsExactOneOutput(edge.Source, edge.SourcePort)) {
        FlagUnguaranteed(scopeId, edge.Source, edge.SourcePort);
      }
    }
    const std::vector<PortKey>* refs = TemplateRefsOf(member);
    if (!refs) continue;
    for (const PortKey& ref : *refs) {
      const std::size_t referenced = IndexOf(ref.NodeId);
      if (referenced != nodes_.size() && InRegion(referenced) && !IsExactOneOutput(referenced, ref.Port)) {
        FlagUnguaranteed(scopeId, referenced, ref.Port);
      }
    }
  }
}

void ScopeAnalysis::FlagUnguaranteed(const std::string& scopeId, std::size_t node, std::string_view port) {
  // The insertion fails for a node and port already flagged, so an output that feeds three members
  // produces one finding instead of three.
  if (!flagged_.emplace(node, std::string(port)).second) return;
  const std::string& id = IdOf(node);
  Report(ScopeFindingKind::ScopeRegionUnguaranteedOutput, scopeId, {id},
         Concat("scope-carrying edge originates from '", id, ".", port,
                "', which is not guaranteed-single-on-success (must be MinBurst==1 && MaxBurst==1 and not a "
                "routing/scatter output); the end could be stranded."));
}

void ScopeAnalysis::CheckNesting(const std::vector<Pair>& pairs) {
  // Only scopes that share a node can overlap: count the common members of every such pair through the
  // membership, which costs the sum over nodes of the square of their scope count.
  std::unordered_map<std::string_view, std::size_t> pairIndex;
  // The keys are views into the scope ids of pairs, so pairs must stay unchanged while the index
  // is in use. If an id occurs twice, the first index is kept.
  for (std::size_t i = 0; i < pairs.size(); ++i) pairIndex.emplace(pairs[i].ScopeId, i);
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> common;
  std::vector<std::size_t> paired;
  for (const auto& [node, scopes] : membership_) {
    paired.clear();
    for (const std::string& scopeId : scopes) {
      const auto found = pairIndex.find(scopeId);
      // Scopes without an entry in pairs have no complete region to compare and are left out.
      if (found != pairIndex.end()) paired.push_back(found->second);
    }
    // Sorting gives every couple of scopes one key, smaller index first. Otherwise scopes 0 and 2
    // could be counted partly under (0, 2) and partly under (2, 0), and the totals would be too
    // low.
    std::sort(paired.begin(), paired.end());
    for (std::size_t a = 0; a < paired.size(); ++a) {
      for (std::size_t b = a + 1; b < paired.size(); ++b) ++common[{paired[a], paired[b]}];
    }
  }
  // Scopes with no common node have no entry and so pass. Regions of 4 and 6 members that share 4
  // are nested and pass too; if they share 3, they are reported. The ordered map makes the
  // findings follow the order of pairs, whatever order membership_ is walked in.
  for (const auto& [ij, shared] : common) {
    const auto [i, j] = ij;
    // Members are distinct, so sharing all of one region's members means that region nests in the other.
    if (shared == MembersOf(pairs[i].ScopeId).size() || shared == MembersOf(pairs[j].ScopeId).size()) continue;
    const std::string& a = pairs[i].ScopeId;
    const std::string& b = pairs[j].ScopeId;
    Report(ScopeFindingKind::ScopeImproperNesting, a,
           {IdOf(pairs[i].Begin), IdOf(pairs[i].End), IdOf(pairs[j].Begin), IdOf(pairs[j].End)},
           Concat("scopes '", a, "' and '", b, "' overlap but neither nests within the other (LIFO violation)."));
  }
}

// The prototype decides from this node's own inputs and parameter texts, so the result belongs to
// the node and not to its type alone.
ActivationKind ScopeAnalysis::EffectiveActivationKind(std::size_t node) const {
  const NodeModel& model = *nodes_[node].Model;
  return nodes_[node].Type->Prototype->ActivationFor(model.Inputs(), model.ParameterTexts()).Kind;
}

// A port that the definition does not list counts as not guaranteed. A listed one must be single
// on success and also be absent from the routing and scatter outputs.
bool ScopeAnalysis::IsExactOneOutput(std::size_t node, std::string_view port) const {
  const NodeTypeTable::Type& type = *nodes_[node].Type;
  const std::vector<PortDescriptor>& outputs = type.Factory->Definition().Outputs;
  const auto found = std::find_if(outputs.begin(), outputs.end(),
                                  [&](const PortDescriptor& output) { return output.Name == port; });
  return found != outputs.end() && found->IsExactlyOneOnSuccess() && !Contains(type.RoutingOutputs, port) &&
         !Contains(type.ScatterOutputs, port);
}

void ScopeAnalysis::CanReach(std::size_t end) {
  // The members from which the end is reachable through members: a walk backwards from the end over wired
  // inputs and template references, staying inside the region.
  std::deque<std::size_t> queue{end};
  // Marked before the walk starts, so a cycle that leads back to the end does not queue it again.
  reachMark_[end] = regionStamp_;
  auto visit = [&](std::size_t previous) {
    if (!InRegion(previous) || InReach(previous)) return;
    // Marking when a node is queued, not when it is taken out, lets it enter the queue only once,
    // so the walk terminates on cycles.
    reachMark_[previous] = regionStamp_;
    queue.push_back(previous);
  };
  while (!queue.empty()) {
    const std::size_t current = queue.front();
    queue.pop_front();
    for (const Node::InEdge& edge : nodes_[current].Incoming) visit(edge.Source);
    if (const std::vector<PortKey>* refs = TemplateRefsOf(current)) {
      for (const PortKey& ref : *refs) {
        const std::size_t referenced = IndexOf(ref.NodeId);
        if (referenced != nodes_.size()) visit(referenced);
      }
    }
  }
}

}  // namespace quorb
