// Scatter-gather validation: every scatter output reassembled by exactly one gather in its own loop scope.
#include "core/dataflow/ExecutionErrors.h"
#include "core/validation/Concat.h"
#include "core/validation/LoopValidation.h"

#include <algorithm>
#include <deque>

namespace quorb {

using validation_detail::Concat;

namespace {

// Lists the scatter outputs and gathers, walks backwards from the gathers to learn which nodes can
// reach one, then floods forward from each scatter output until gathers stop it. The nodes passed
// on the way form one shared span, which the closing checks on wires and template references read;
// per-gather counts show how many scatter outputs arrived. Each accepted output leaves its gather
// ids in scatterGathers_, and a broken rule ends in an InvalidGraphException. The nodes, edge
// lists, loop scopes and template references must be in place before the call.
struct ScatterOutput {
  std::size_t Node;
  std::string Port;
};

}  // namespace

// A gather must see every part of its scatter in the parts' own correlation, so the span between them may
// carry nothing else; the first failure ends the check.
void LoopValidation::CheckScatterGather() {
  std::vector<ScatterOutput> scatters;
  std::vector<std::size_t> gathers;
  for (std::size_t node = 0; node < nodes_.size(); ++node) {
    for (const std::string& port : *nodes_[node].ScatterOutputs) scatters.push_back(ScatterOutput{node, port});
    if (nodes_[node].Gather) gathers.push_back(node);
  }
  // One empty list is not enough to stop: a gather without a scatter, or a scatter without a
  // gather, still has to be reported.
  if (scatters.empty() && gathers.empty()) return;

  auto isScatterOutput = [&](std::size_t node, std::string_view port) {
    const auto& ports = *nodes_[node].ScatterOutputs;
    return std::find(ports.begin(), ports.end(), port) != ports.end();
  };

  // Successors along every edge, forward edges first; and the nodes from which a gather can be reached.
  std::vector<std::vector<std::size_t>> successors(nodes_.size());
  std::vector<std::vector<std::size_t>> predecessors(nodes_.size());
  std::vector<std::vector<const Edge*>> leavingScatter(nodes_.size());
  // Only forward edges start a flood, although the flood itself later follows back edges too. The
  // pointers stay valid because forward_ is not changed here.
  for (const Edge& edge : forward_) {
    if (!nodes_[edge.From].ScatterOutputs->empty()) leavingScatter[edge.From].push_back(&edge);
  }
  for (const std::vector<Edge>* edges : {&forward_, &back_}) {
    for (const Edge& edge : *edges) {
      successors[edge.From].push_back(edge.To);
      predecessors[edge.To].push_back(edge.From);
    }
  }
  // A breadth-first walk against the edges, started from all gathers at once, so a mark means that
  // at least one gather lies downstream.
  std::vector<char> reachesGather(nodes_.size(), 0);
  std::deque<std::size_t> queue;
  for (std::size_t gather : gathers) {
    reachesGather[gather] = 1;
    queue.push_back(gather);
  }
  while (!queue.empty()) {
    const std::size_t current = queue.front();
    queue.pop_front();
    for (std::size_t previous : predecessors[current]) {
      if (reachesGather[previous]) continue;
      reachesGather[previous] = 1;
      queue.push_back(previous);
    }
  }

  // Shared by all scatters and not reset between them, unlike visited, because the wire and
  // template checks below need the complete span.
  std::vector<char> inSpan(nodes_.size(), 0);
  // Per gather (by node index): how many scatter outputs reached it.
  std::vector<std::size_t> feeds(nodes_.size(), 0);
  std::vector<char> visited(nodes_.size(), 0);
  std::vector<std::size_t> touched;

  for (const ScatterOutput& scatter : scatters) {
    const std::string& scatterNode = nodes_[scatter.Node].Id;
    const LoopScope& loopSet = *LoopSetOf(scatter.Node, scatter.Port);
    for (std::size_t node : touched) visited[node] = 0;
    touched.clear();
    // Marking on entry queues a node once per scatter output. If S.out feeds A and B and both feed
    // gather G, feeds[G] rises by 1, not 2.
    auto enqueue = [&](std::size_t node) {
      if (visited[node]) return;
      visited[node] = 1;
      touched.push_back(node);
      queue.push_back(node);
    };
    for (const Edge* edge : leavingScatter[scatter.Node]) {
      if (edge->Connection->FromPort == scatter.Port) enqueue(edge->To);
    }
    std::vector<std::size_t> reached;
    while (!queue.empty()) {
      const std::size_t current = queue.front();
      queue.pop_front();
      const Node& node = nodes_[current];
      // The parts end at the gather, so it stays out of inSpan and its successors are not followed
      // from here.
      if (node.Gather) {
        reached.push_back(current);
        ++feeds[current];
        continue;
      }
      // Tested before reachability, so a nested Split is named as such even when it also leads to
      // no gather. The scatter's own node is exempt, since a back edge can lead the flood to it.
      if (current != scatter.Node && !node.ScatterOutputs->empty()) {
        throw InvalidGraphException(Concat("Node '", node.Id, "' is a Split inside the scatter span of '",
                                           scatterNode, ".", scatter.Port,
                                           "' with no intervening gather; nested scatter is not supported (a "
                                           "second parts frame would overwrite the first)."));
      }
      // One stray branch is enough to fail: with S.out wired to both A and B, A reaching a gather
      // does not excuse B.
      if (!reachesGather[current]) {
        throw InvalidGraphException(Concat("Scatter output '", scatterNode, ".", scatter.Port,
                                           "' escapes: node '", node.Id,
                                           "' is on a path that does not reach a by-parts gather (every scattered "
                                           "element must be reassembled)."));
      }
      inSpan[current] = 1;
      for (std::size_t next : successors[current]) enqueue(next);
    }
    // Nodes that cannot reach a gather have already thrown, so this is left for an output with no
    // forward connection.
    if (reached.empty()) {
      throw InvalidGraphException(Concat("Scatter output '", scatterNode, ".", scatter.Port,
                                         "' is not gathered: no by-parts MergeNode (gatherBy=parts) is reachable "
                                         "from it. A scatter must be reassembled by a gather."));
    }
    std::vector<std::string> gatherIds;
    gatherIds.reserve(reached.size());
    for (std::size_t gather : reached) {
      const LoopScope& gatherScope = *ScopeOf(gather);
      if (!SameSet(loopSet, gatherScope)) {
        throw InvalidGraphException(Concat("Scatter '", scatterNode, ".", scatter.Port, "' and its gather '",
                                           nodes_[gather].Id, "' are in different loop scopes (",
                                           DescribeScope(loopSet), " vs ", DescribeScope(gatherScope),
                                           "); a scatter and its gather must be in the same loop scope."));
      }
      gatherIds.push_back(nodes_[gather].Id);
    }
    // One output may end in several gathers, listed in the order the flood met them; the limit of
    // one applies to each gather's feeds.
    scatterGathers_[PortKey{scatterNode, scatter.Port}] = std::move(gatherIds);
  }

  for (const Edge& edge : forward_) {
    // Entry into the span is allowed only from another span node or from a scatter port. The
    // output of a gather wired back into the span is refused, since gathers are not in inSpan.
    if (!inSpan[edge.To] || inSpan[edge.From] || isScatterOutput(edge.From, edge.Connection->FromPort)) continue;
    throw InvalidGraphException(Concat(
        "Node '", nodes_[edge.To].Id, "' is inside a scatter span but takes a wired input from '",
        nodes_[edge.From].Id, ".", edge.Connection->FromPort,
        "', which does not carry the parts frame; a parts-invariant wired input would arrive at the wrong "
        "correlation and strand. All wired inputs to a scatter-span node must come from the scatter or within "
        "the span."));
  }

  for (std::size_t gather : gathers) {
    if (feeds[gather] == 0) {
      throw InvalidGraphException(Concat("By-parts gather '", nodes_[gather].Id,
                                         "' is not fed by a scatter; its input must come from a SplitNode scatter."));
    }
    // Counts are per output, not per node: two scatter ports of one Split that meet in the same
    // gather give 2 and are refused.
    if (feeds[gather] > 1) {
      throw InvalidGraphException(Concat("By-parts gather '", nodes_[gather].Id, "' is fed by ",
                                         std::to_string(feeds[gather]),
                                         " scatters; a gather must reassemble exactly one."));
    }
  }

  // Who refers does not matter: a consumer inside the span is refused just like one outside it.
  for (const auto& [consumer, refs] : templateRefs_) {
    for (const TemplateRef& ref : refs) {
      if (!inSpan[ref.Node] && !isScatterOutput(ref.Node, ref.Port)) continue;
      throw InvalidGraphException(Concat("Node '", nodes_[consumer].Id, "' references '{{", nodes_[ref.Node].Id,
                                         ".", ref.Port,
                                         "}}', which carries a parts frame (a scatter output or an in-span node); "
                                         "reference the gathered output instead."));
    }
  }
}

}  // namespace quorb
