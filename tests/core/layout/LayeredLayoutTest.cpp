// Layered layout: the layout edges, placement scenarios with exact positions, and agreement with a plain
// string-keyed rendering of the algorithm (every column re-indexed after every step) on generated graphs.
#include "core/layout/LayeredLayout.h"

#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/layout/LayoutEdges.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorb {

// Drives LayoutEdges::Forward and LayeredLayout::Compute on graphs that Flow assembles through
// chained calls, nodes before the wires that name them. Scenario tests copy the positions into an
// ordered map with Plain and compare them with coordinates worked out by hand. Generated rounds
// compare them with ReferenceLayout, which takes its own edges from Forward, so a wrong edge list
// shows up in the written-out expectations and not there. Positions are compared as exact doubles,
// so the reference has to add its terms in the same order as the production code.
void PrintTo(const LayoutPosition& position, std::ostream* out) {
  *out << "(" << position.X << ", " << position.Y << ")";
}

namespace {

// Builds graphs on the kit registry: test.source (→ out), test.pass (in → out, parameter `key`),
// control.loop (in, feedback, break → loop, done) and merge.join (in1, in2 → out).
class Flow {
public:
  // An empty key adds no parameter entry at all, instead of storing an empty string.
  Flow& Node(std::string_view id, std::string_view typeId = "test.pass", std::string key = {}) {
    ParameterValues parameters;
    if (!key.empty()) parameters.emplace_back("key", std::move(key));
    graph_.LoadNode(id, typeId, parameters, 0, 0);
    return *this;
  }
  // "node.port" endpoints.
  Flow& Wire(std::string_view from, std::string_view to) {
    const auto [fromNode, fromPort] = Split(from);
    const auto [toNode, toPort] = Split(to);
    // EXPECT rather than ASSERT, because a fatal assertion returns void and this method has to
    // return the Flow for chaining. A refused wire is reported with both endpoints and the chain
    // goes on.
    EXPECT_TRUE(graph_.Connect(fromNode, fromPort, toNode, toPort).has_value()) << from << " -> " << to;
    return *this;
  }
  GraphModel& Graph() { return graph_; }

private:
  // Cuts at the first dot, so node ids used with Wire must not contain one. Without a dot, npos +
  // 1 wraps to 0 and both halves are the whole string.
  static std::pair<std::string, std::string> Split(std::string_view endpoint) {
    const std::size_t dot = endpoint.find('.');
    return {std::string(endpoint.substr(0, dot)), std::string(endpoint.substr(dot + 1))};
  }

  GraphModel graph_{testkit::MakeKitRegistry()};
};

using Positions = std::map<std::string, LayoutPosition>;

// Copies into a plain std::map so that results compare with brace-written expectations, whatever
// order the source container has.
Positions Plain(const LayoutPositions& positions) { return Positions(positions.begin(), positions.end()); }

// The text on body also holds what must not turn into an edge: the var and secret prefixes, an id
// without a node, body itself, and {{a.}}, which names an existing node but no port. B gets its
// edge by reference alone.
TEST(LayoutEdges, WiresAndReferencesDeduplicatedAndSorted) {
  Flow flow;
  flow.Node("s", "test.source")
      .Node("loop", "control.loop")
      .Node("body", "test.pass", "{{s.out}} {{s.out}} {{var.N}} {{secret.k}} {{ghost.out}} {{body.out}} {{a.}}")
      .Node("a", "test.pass", "{{ s.out }}")
      .Node("B", "test.pass", "{{loop.done}}")
      .Node("j", "merge.join")
      .Wire("s.out", "j.in1")
      .Wire("s.out", "j.in2")
      .Wire("s.out", "loop.in")
      .Wire("loop.loop", "body.in")
      .Wire("body.out", "loop.feedback")
      .Wire("s.out", "a.in");
  // body → loop enters a back-edge port and is no edge; s → body is wired nowhere but referenced twice; a is
  // both wired and referenced from s; j is wired twice from s. Upper case sorts before lower case.
  const std::vector<LayoutEdge> expected{
      {"loop", "B"}, {"loop", "body"}, {"s", "a"}, {"s", "body"}, {"s", "j"}, {"s", "loop"}};
  EXPECT_EQ(LayoutEdges::Forward(flow.Graph()), expected);
}

TEST(LayoutEdges, OrdinalOrderPutsSupplementaryCharactersBeforePrivateUse) {
  // U+10000 sorts before U+E000 in UTF-16 code units, unlike in UTF-8 bytes.
  Flow flow;
  flow.Node("\xee\x80\x80", "test.source").Node("\xf0\x90\x80\x80", "test.source").Node("z");
  // One source is wired and the other referenced, so the order must hold across both kinds of
  // edge. In UTF-16 U+10000 begins with the surrogate D800, below E000; in UTF-8 its first byte F0
  // is above EE.
  flow.Wire("\xee\x80\x80.out", "z.in");
  flow.Graph().FindNode("z")->SetParameter("key", "{{\xf0\x90\x80\x80.out}}");
  const std::vector<LayoutEdge> expected{{"\xf0\x90\x80\x80", "z"}, {"\xee\x80\x80", "z"}};
  EXPECT_EQ(LayoutEdges::Forward(flow.Graph()), expected);
}

// Options comes last with a default so that rows without special settings can leave it out;
// Compute then receives an empty optional.
struct LayoutCase {
  const char* Name;
  std::function<void(Flow&)> Build;
  Positions Expected;
  std::optional<LayoutOptions> Options = std::nullopt;
};

TEST(LayeredLayout, Placements) {
  const LayoutOptions noSweeps{.CrossingSweeps = 0};
  const LayoutOptions oneSweep{.CrossingSweeps = 1};
  const LayoutOptions custom{
      .OriginX = 0, .OriginY = 10, .ColumnGap = 10, .RowGap = 5, .ComponentGap = 7, .CrossingSweeps = 4};
  // Sources A and B; C wired from A and referencing B; D wired from A. C's median predecessor is B, D's is A.
  // S → B → C, and B reads C's output: B and C share the column after S.
  auto fedCycle = [](Flow& f) {
    // B waits for C and C for B, so neither gets a layer from the queue and both land in one
    // column. In the first sweep B's predecessors S and C sit at 0 and 1, the upper median is 1,
    // and C moves above B with key 0. The next left-to-right sweep swaps them back, which is why
    // the default options give B above C.
    f.Node("S").Node("B", "test.pass", "{{C.out}}").Node("C").Wire("S.out", "B.in").Wire("B.out", "C.in");
  };
  // C's predecessors A and B sit at 0 and 1, and with an even count the upper one is taken, so C
  // gets key 1. D gets key 0 from A and moves up.
  auto crossing = [](Flow& f) {
    f.Node("A", "test.source").Node("B", "test.source").Node("C", "test.pass", "{{B.out}}").Node("D");
    f.Wire("A.out", "C.in").Wire("A.out", "D.in");
  };
  // With no size function the cards count as 160 x 80. Columns are then 160 + 80 = 240 apart, rows
  // 80 + 28 = 108, and a single-row component starts 80 + 120 = 200 below the previous one. In the
  // fan-out, column 1 is 80 + 28 + 80 = 188 high, so A sits (188 - 80) / 2 = 54 lower, at 134.
  const LayoutCase cases[] = {
      {"one node", [](Flow& f) { f.Node("A"); }, {{"A", {80, 80}}}},
      {"chain", [](Flow& f) { f.Node("A").Node("B").Wire("A.out", "B.in"); }, {{"A", {80, 80}}, {"B", {320, 80}}}},
      {"fan-out, tie broken by id",
       [](Flow& f) { f.Node("C").Node("B").Node("A").Wire("A.out", "C.in").Wire("A.out", "B.in"); },
       {{"A", {80, 134}}, {"B", {320, 80}}, {"C", {320, 188}}}},
      {"two components, the smaller id first",
       [](Flow& f) { f.Node("C").Node("B").Node("A").Wire("A.out", "B.in"); },
       {{"A", {80, 80}}, {"B", {320, 80}}, {"C", {80, 280}}}},
      {"reference cycle: one column past layer 0",
       [](Flow& f) { f.Node("A", "test.pass", "{{B.out}}").Node("B", "test.pass", "{{A.out}}"); },
       {{"A", {80, 80}}, {"B", {80, 188}}}},
      {"cycle fed by a source",
       fedCycle,
       {{"S", {80, 134}}, {"B", {320, 80}}, {"C", {320, 188}}}},
      {"cycle fed by a source, first sweep only: medians within the column",
       fedCycle,
       {{"S", {80, 134}}, {"C", {320, 80}}, {"B", {320, 188}}},
       oneSweep},
      {"loop return path ignored",
       [](Flow& f) {
         f.Node("S", "test.source").Node("L", "control.loop").Node("A");
         // If the wire into feedback counted as an edge, L and A would form a cycle and share the
         // column after S.
         f.Wire("S.out", "L.in").Wire("L.loop", "A.in").Wire("A.out", "L.feedback");
       },
       {{"S", {80, 80}}, {"L", {320, 80}}, {"A", {560, 80}}}},
      {"template reference alone places a column to the right",
       [](Flow& f) { f.Node("A").Node("X", "test.pass", "{{A.out}}"); },
       {{"A", {80, 80}}, {"X", {320, 80}}}},
      {"variables, secrets, missing ids and self references place nothing",
       [](Flow& f) {
         // Each node stays a component of its own, hence the steps of 200 in Y. {{A}} names an
         // existing node but no port, and that makes no edge either.
         f.Node("A").Node("M", "test.pass", "{{ghost.out}}").Node("S", "test.pass", "{{S.out}}");
         f.Node("V", "test.pass", "{{var.NAME}} {{secret.k}} {{A}}");
       },
       {{"A", {80, 80}}, {"M", {80, 280}}, {"S", {80, 480}}, {"V", {80, 680}}}},
      {"a wire and a reference between the same nodes are one edge",
       [](Flow& f) {
         // Counted twice, C's predecessors would be A, A, B with median A, and C would stay above D.
         f.Node("A", "test.source").Node("B", "test.source").Node("C", "test.pass", "{{A.out}} {{B.out}}").Node("D");
         f.Wire("A.out", "C.in").Wire("A.out", "D.in");
       },
       {{"A", {80, 80}}, {"B", {80, 188}}, {"D", {320, 80}}, {"C", {320, 188}}}},
      {"sweeps reorder a column", crossing, {{"A", {80, 80}}, {"B", {80, 188}}, {"D", {320, 80}}, {"C", {320, 188}}}},
      {"no sweeps: columns in id order",
       crossing,
       {{"A", {80, 80}}, {"B", {80, 188}}, {"C", {320, 80}}, {"D", {320, 188}}},
       noSweeps},
      {"custom origin and gaps",
       [](Flow& f) { f.Node("A").Node("B").Node("C").Node("D").Wire("A.out", "B.in").Wire("A.out", "C.in"); },
       // Column 1 spans 165, so A sits 42.5 lower; D follows the bottom 175 after a gap of 7.
       {{"A", {0, 52.5}}, {"B", {170, 10}}, {"C", {170, 95}}, {"D", {0, 182}}},
       custom},
  };
  // Each case builds into a fresh Flow, so ids can repeat between rows, and a mismatch does not
  // stop the remaining rows.
  for (const LayoutCase& c : cases) {
    Flow flow;
    c.Build(flow);
    EXPECT_EQ(Plain(LayeredLayout::Compute(flow.Graph(), {}, c.Options)), c.Expected) << c.Name;
  }
}

TEST(LayeredLayout, DifferentSizesShareTheMiddleLineAndStackByTheTallestColumn) {
  Flow flow;
  flow.Node("A").Node("B").Node("C").Node("D").Wire("A.out", "B.in").Wire("A.out", "C.in");
  // Column 1 starts at 80 + 200 + 80 = 360, past A's width. The lookup uses at(), so a node
  // without an entry here would throw instead of getting a zero size.
  const std::map<std::string, NodeSize> sizes{{"A", {200, 40}}, {"B", {100, 100}}, {"C", {90, 60}}, {"D", {50, 50}}};
  const NodeSizeFunction sizeOf = [&sizes](const NodeModel& node) { return sizes.at(node.Id()); };
  // Column 1 spans 100 + 28 + 60 = 188 around the middle line; A (40 high) is centred on it. The component's
  // bottom is C's at 208 + 60, so D starts 120 below.
  const Positions expected{{"A", {80, 154}}, {"B", {360, 80}}, {"C", {360, 208}}, {"D", {80, 388}}};
  EXPECT_EQ(Plain(LayeredLayout::Compute(flow.Graph(), sizeOf)), expected);
}

TEST(LayeredLayout, EmptyGraphNeverAsksForSizes) {
  Flow flow;
  int calls = 0;
  const NodeSizeFunction sizeOf = [&calls](const NodeModel&) {
    ++calls;
    return NodeSize{1, 1};
  };
  EXPECT_TRUE(LayeredLayout::Compute(flow.Graph(), sizeOf).empty());
  EXPECT_EQ(calls, 0);
}

TEST(LayeredLayout, SizesAskedOncePerNodeInIdOrderAndErrorsPassThrough) {
  Flow flow;
  flow.Node("b").Node("C").Node("a").Wire("a.out", "b.in");
  std::vector<std::string> asked;
  const NodeSizeFunction record = [&asked](const NodeModel& node) {
    asked.push_back(node.Id());
    return NodeSize{160, 80};
  };
  LayeredLayout::Compute(flow.Graph(), record);
  // This is neither the insertion order (b, C, a) nor the flow order: upper case sorts first, and
  // the unconnected C is not held back.
  EXPECT_EQ(asked, (std::vector<std::string>{"C", "a", "b"}));

  const NodeSizeFunction failing = [](const NodeModel& node) -> NodeSize {
    // C has already been measured when a throws, so the exception leaves Compute in the middle of
    // the size pass with its type intact.
    if (node.Id() == "a") throw UnknownNodeTypeException("gone");
    return NodeSize{160, 80};
  };
  EXPECT_THROW(LayeredLayout::Compute(flow.Graph(), failing), UnknownNodeTypeException);
}

using Ids = std::vector<std::string>;
// Iterates in UTF-16 order, unlike Positions, whose default comparison goes by bytes.
template <class V>
using IdMap = std::map<std::string, V, OrdinalLess>;

// The algorithm as plainly written: string keys, ordered maps, and every column re-indexed after every step.
LayoutPositions ReferenceLayout(const GraphModel& graph, const NodeSizeFunction& sizeOf, const LayoutOptions& o) {
  // The later passes walk this sorted list, which makes the result independent of the order in
  // which nodes were loaded.
  Ids nodes;
  for (const NodeModel& node : graph.Nodes()) nodes.push_back(node.Id());
  std::sort(nodes.begin(), nodes.end(), OrdinalLess{});
  LayoutPositions result;
  if (nodes.empty()) return result;
  IdMap<NodeSize> sizes;
  for (const std::string& id : nodes) sizes[id] = sizeOf(*graph.FindNode(id));
  IdMap<Ids> succ, pred;
  // Evaluated for its side effect: operator[] gives even an unconnected node an empty list in both
  // maps.
  for (const std::string& id : nodes) succ[id], pred[id];
  // Forward yields each pair once, so a neighbour joined by both a wire and a reference weighs
  // once in the in-degree and once in the median.
  for (const LayoutEdge& edge : LayoutEdges::Forward(graph)) {
    succ[edge.From].push_back(edge.To);
    pred[edge.To].push_back(edge.From);
  }

  // Layers come from a topological walk: a node is queued when its last predecessor has been
  // handled, so its layer is final by the time it is taken out.
  IdMap<int> layer, inDegree;
  std::deque<std::string> queue;
  std::set<std::string> visited;
  for (const std::string& id : nodes) {
    layer[id] = 0;
    inDegree[id] = static_cast<int>(pred[id].size());
    if (inDegree[id] == 0) queue.push_back(id);
  }
  while (!queue.empty()) {
    const std::string id = queue.front();
    queue.pop_front();
    visited.insert(id);
    for (const std::string& s : succ[id]) {
      // Keeps the longest path. With A to B, B to C and A to C, C is first raised to 1 by A and
      // then to 2 by B.
      if (layer[s] < layer[id] + 1) layer[s] = layer[id] + 1;
      if (--inDegree[s] == 0) queue.push_back(s);
    }
  }
  // Nodes left over lie on a cycle or downstream of one, since their in-degree never reached zero.
  Ids stuck;
  for (const std::string& id : nodes) {
    if (!visited.contains(id)) stuck.push_back(id);
  }
  if (!stuck.empty()) {
    int top = 0;
    // The maximum includes layers that stuck nodes picked up from handled predecessors. With S
    // feeding a cycle of B and C, B already has 1, so both go to layer 2 and layer 1 stays empty.
    for (const auto& [id, value] : layer) top = std::max(top, value);
    for (const std::string& id : stuck) layer[id] = top + 1;
  }

  // Union-find over the edges taken as undirected; walking succ is enough because each edge
  // appears there once.
  IdMap<std::string> parent;
  for (const std::string& id : nodes) parent[id] = id;
  auto find = [&parent](std::string x) {
    while (parent[x] != x) {
      // Path halving: each visited node is pointed at its grandparent, which shortens later
      // lookups without changing the root.
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (const std::string& id : nodes) {
    for (const std::string& s : succ[id]) {
      const std::string a = find(id), b = find(s);
      // The smaller root stays on top, so a component's root is its smallest id. Both branches are
      // assignments, since the last operand of the conditional takes in the whole parent[a] = b.
      if (a != b) OrdinalLessThan(a, b) ? parent[b] = a : parent[a] = b;
    }
  }
  IdMap<Ids> groups;
  for (const std::string& id : nodes) groups[find(id)].push_back(id);
  std::vector<Ids> components;
  for (auto& [root, group] : groups) {
    std::sort(group.begin(), group.end(), OrdinalLess{});
    components.push_back(group);
  }
  std::sort(components.begin(), components.end(),
            [](const Ids& a, const Ids& b) { return OrdinalLessThan(a.front(), b.front()); });

  double cursor = o.OriginY;
  for (const Ids& component : components) {
    // Only occupied layers get a bucket, so a gap in the layer numbers leaves no blank column. The
    // sweeps below count through keys, that is, through columns and not layer numbers.
    std::map<int, Ids> buckets;
    for (const std::string& id : component) buckets[layer[id]].push_back(id);
    std::vector<int> keys;
    for (auto& [key, bucket] : buckets) {
      std::sort(bucket.begin(), bucket.end(), OrdinalLess{});
      keys.push_back(key);
    }
    IdMap<int> index;
    auto reindex = [&] {
      index.clear();
      for (const auto& [key, bucket] : buckets) {
        for (std::size_t i = 0; i < bucket.size(); ++i) index[bucket[i]] = static_cast<int>(i);
      }
    };
    // Neighbours may sit in any column, even the one being sorted; only their row index counts,
    // not how far away they are.
    auto orderByMedian = [&](Ids& bucket, IdMap<Ids>& neighbours) {
      std::vector<std::pair<int, std::string>> keyed;
      for (std::size_t i = 0; i < bucket.size(); ++i) {
        std::vector<int> around;
        for (const std::string& n : neighbours[bucket[i]]) {
          if (index.contains(n)) around.push_back(index[n]);
        }
        std::sort(around.begin(), around.end());
        // Positions 0 and 1 give index 2 / 2 = 1, hence the upper median. A node without
        // neighbours on this side uses its current row as key, which is not a guarantee that it
        // stays there.
        keyed.emplace_back(around.empty() ? static_cast<int>(i) : around[around.size() / 2], bucket[i]);
      }
      // Breaking ties by id makes the order total, so it does not matter that std::sort is
      // unstable.
      std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : OrdinalLessThan(a.second, b.second);
      });
      // The bucket is overwritten only after all its keys are known; index still holds the old
      // rows until the next reindex.
      for (std::size_t i = 0; i < bucket.size(); ++i) bucket[i] = keyed[i].second;
    };
    reindex();
    const int count = static_cast<int>(keys.size());
    // Even sweeps run left to right by predecessors and leave the first column alone; odd ones run
    // right to left by successors and leave the last alone. A component with a single column is
    // therefore never reordered.
    for (int sweep = 0; sweep < o.CrossingSweeps; ++sweep) {
      if (sweep % 2 == 0) {
        // Reindexing after each column lets the next one see the new order within the same sweep.
        for (int i = 1; i < count; ++i) orderByMedian(buckets[keys[i]], pred), reindex();
      } else {
        for (int i = count - 2; i >= 0; --i) orderByMedian(buckets[keys[i]], succ), reindex();
      }
    }
    IdMap<LayoutPosition> local;
    double x = o.OriginX;
    for (const auto& [key, bucket] : buckets) {
      double widest = 0, total = 0;
      for (const std::string& id : bucket) widest = std::max(widest, sizes[id].Width), total += sizes[id].Height;
      double y = -(o.RowGap * static_cast<double>(bucket.size() - 1) + total) * 0.5;
      for (const std::string& id : bucket) {
        local[id] = {x, y};
        // Added one term after the other: grouping height and gap first could round differently
        // and break the exact comparison.
        y = y + sizes[id].Height + o.RowGap;
      }
      x = x + widest + o.ColumnGap;
    }
    // The column with the lowest Y need not be the first, so both bounds are taken over the whole
    // component.
    double top = local.begin()->second.Y, bottom = top + sizes[local.begin()->first].Height;
    for (const auto& [id, p] : local) top = std::min(top, p.Y), bottom = std::max(bottom, p.Y + sizes[id].Height);
    const double shift = cursor - top;
    for (const auto& [id, p] : local) result[id] = {p.X, p.Y + shift};
    // With origin 10, a component 165 high and a gap of 7, top is -82.5, the shift 92.5, and the
    // next component starts at 92.5 + 82.5 + 7 = 182.
    cursor = shift + bottom + o.ComponentGap;
  }
  return result;
}

// Random flows: ids over an alphabet whose byte and UTF-16 orders differ, wires from earlier nodes, loops with
// return paths, and references to any node (cycles included), to missing ids, to variables and to itself.
std::unique_ptr<Flow> RandomFlow(std::mt19937& random, int size) {
  static const std::vector<std::string> alphabet{"a", "B", "_", "9", "\xc3\xa9", "\xee\x80\x80", "\xf0\x90\x80\x80"};
  // Both ends of the distribution are inclusive, hence n - 1. n must be at least 1, as zero would
  // wrap around.
  auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  auto flow = std::make_unique<Flow>();
  std::vector<std::string> ids;
  std::vector<std::string> loops;
  std::set<std::string> taken;
  // A rejected id is drawn again, so the loop ends with exactly size ids. One to three of seven
  // symbols give 7 + 49 + 343 = 399 combinations, plenty for the 60 asked for at most.
  while (static_cast<int>(ids.size()) < size) {
    std::string id;
    for (std::size_t length = 1 + pick(3); length > 0; --length) id += alphabet[pick(alphabet.size())];
    if (id == "var" || id == "secret" || !taken.insert(id).second) continue;
    const std::size_t kind = pick(10);
    const char* type = kind == 0 ? "test.source" : kind == 1 ? "control.loop" : kind == 2 ? "merge.join" : "test.pass";
    flow->Node(id, type);
    if (kind == 1) loops.push_back(id);
    const std::vector<std::string> inputs = kind == 0   ? std::vector<std::string>{}
                                            : kind == 1 ? std::vector<std::string>{"in"}
                                            : kind == 2 ? std::vector<std::string>{"in1", "in2"}
                                                        : std::vector<std::string>{"in"};
    for (const std::string& input : inputs) {
      // The emptiness check comes first: the first node has nothing to be wired from, and pick
      // must not be called with 0.
      if (ids.empty() || !chance(0.7)) continue;
      // Pick a nearby earlier node most of the time, so chains grow long.
      const std::size_t from =
          chance(0.7) ? ids.size() - 1 - pick(std::min<std::size_t>(ids.size(), 3)) : pick(ids.size());
      const NodeModel* source = flow->Graph().FindNode(ids[from]);
      // Takes the first output by position because port names differ between types; a loop has no
      // port called out.
      const std::string port = source->Outputs().front().Name;
      flow->Graph().Connect(ids[from], port, id, input);
    }
    // Added only after its own wiring, so these input wires run from earlier to later nodes and
    // cannot close a cycle.
    ids.push_back(id);
  }
  for (const std::string& loop : loops) {
    // The result is not checked: the picked node may be a loop without an out port, and the round
    // then simply lacks that return path.
    if (chance(0.6)) flow->Graph().Connect(ids[pick(ids.size())], "out", loop, chance(0.5) ? "feedback" : "break");
  }
  for (const std::string& id : ids) {
    NodeModel* node = flow->Graph().FindNode(id);
    if (node->FindParameter("key") == nullptr || !chance(0.4)) continue;
    std::string text;
    for (std::size_t n = 1 + pick(3); n > 0; --n) {
      switch (pick(6)) {
        case 0: text += "{{var.X}}"; break;
        case 1: text += "{{ghost.out}}"; break;
        case 2: text += "{{" + id + ".out}}"; break;
        // Covers three of the six values, so about half the references name a random node. It may
        // come later in the list, which is how cycles arise.
        default: text += "{{" + ids[pick(ids.size())] + ".out}} ";
      }
    }
    node->SetParameter("key", text);
  }
  return flow;
}

TEST(LayeredLayout, MatchesThePlainAlgorithmOnGeneratedFlows) {
  // The fixed seed lets a failing round be reproduced by running the test again with the same
  // standard library.
  std::mt19937 random(20240611);
  const NodeSizeFunction sizeOf = [](const NodeModel& node) {
    // The size depends on the id alone, so both layouts see the same cards. Seven widths from 90.5
    // to 230 and five heights from 66 to 162.4 have fractions that bring out differences in
    // rounding.
    const std::size_t h = std::hash<std::string>{}(node.Id());
    return NodeSize{90.5 + static_cast<double>(h % 7) * 23.25, 66 + static_cast<double>((h / 7) % 5) * 24.1};
  };
  for (int round = 0; round < 300; ++round) {
    // Node counts cycle through 1 to 60, five times in 300 rounds, while the sweep count runs from
    // 0 to 6 on its own cycle, so each size meets several sweep counts.
    const std::unique_ptr<Flow> flow = RandomFlow(random, 1 + round % 60);
    const LayoutOptions options{.OriginX = static_cast<double>(round % 3) * 10.5,
                                .OriginY = 80,
                                .ColumnGap = static_cast<double>(80 - round % 4),
                                .RowGap = 28.3,
                                .ComponentGap = 120,
                                .CrossingSweeps = round % 7};
    const LayoutPositions actual = LayeredLayout::Compute(flow->Graph(), sizeOf, options);
    ASSERT_EQ(actual, ReferenceLayout(flow->Graph(), sizeOf, options)) << "round " << round;
    // Guards against both layouts leaving out the same node, which the comparison above would not
    // notice.
    ASSERT_EQ(actual.size(), flow->Graph().Nodes().size());
  }
}

TEST(LayeredLayout, SameGraphSamePositionsWhateverTheInsertionOrder) {
  auto build = [](bool reversed) {
    auto flow = std::make_unique<Flow>();
    std::vector<std::string> ids{"x", "b", "M", "a", "k", "z"};
    // Reverses only the order in which nodes are loaded; the wires and the references on k stay
    // the same.
    if (reversed) std::reverse(ids.begin(), ids.end());
    for (const std::string& id : ids) flow->Node(id, "test.pass", id == "k" ? "{{x.out}} {{a.out}}" : "");
    // Wires in a fixed order between the same endpoints.
    flow->Wire("x.out", "b.in").Wire("x.out", "M.in").Wire("M.out", "a.in").Wire("b.out", "z.in");
    return flow;
  };
  const LayoutPositions first = LayeredLayout::Compute(build(false)->Graph());
  EXPECT_EQ(LayeredLayout::Compute(build(true)->Graph()), first);
  // Repeating the unreversed build checks that two runs on equal graphs agree as well.
  EXPECT_EQ(LayeredLayout::Compute(build(false)->Graph()), first);
}

}  // namespace
}  // namespace quorb
