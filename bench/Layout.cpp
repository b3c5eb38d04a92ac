// bench-deps: quorb_layout quorb_validation quorb_execution quorb_testkit quorb_graph
// The layered layout of generated flows without positions, 100 to 5,000 nodes: a mixed flow (branching chains,
// template joins, loops with return paths, several parts) and one long chain, the case that re-indexing every
// column after every step made quadratic. Sizes come from the estimated-size function, built outside the timing;
// one more run times building it (loop and scope analyses) together with the layout, as a flow reader does.
#include "core/layout/LayeredLayout.h"
#include "core/layout/NodeSizeProvider.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using quorb::GraphModel;

struct Generated {
  std::shared_ptr<quorb::NodeRegistry> Registry;
  std::unique_ptr<GraphModel> Graph;
};

// Ids are a shuffled numbering, so the id order the layout sorts by is unrelated to the flow's shape.
std::vector<std::string> ShuffledIds(int nodes, std::mt19937& random) {
  std::vector<int> numbers(static_cast<std::size_t>(nodes));
  std::iota(numbers.begin(), numbers.end(), 0);
  std::shuffle(numbers.begin(), numbers.end(), random);
  std::vector<std::string> ids;
  for (const int number : numbers) ids.push_back("n" + std::to_string(number));
  return ids;
}

void Add(GraphModel& graph, const std::string& id, const char* typeId, std::string key = {}) {
  quorb::ParameterValues parameters;
  if (!key.empty()) parameters.emplace_back("key", std::move(key));
  graph.LoadNode(id, typeId, parameters, 0, 0);
}

// Chains that mostly continue from the previous node and sometimes branch from a recent one; one node in 20
// also reads one or two earlier outputs through templates; a loop every 100 nodes whose body returns into its
// feedback; a fresh part every 500 nodes.
Generated MixedFlow(int nodes) {
  std::mt19937 random(7);
  Generated flow{quorb::testkit::MakeKitRegistry(), nullptr};
  flow.Graph = std::make_unique<GraphModel>(flow.Registry);
  GraphModel& graph = *flow.Graph;
  const std::vector<std::string> ids = ShuffledIds(nodes, random);
  auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  int partStart = 0;
  std::string openLoop;
  for (int i = 0; i < nodes; ++i) {
    const std::string& id = ids[static_cast<std::size_t>(i)];
    if (i % 500 == 0) {
      Add(graph, id, "test.source");
      partStart = i;
      continue;
    }
    std::string key;
    if (below(20) == 0) {
      key = "{{" + ids[static_cast<std::size_t>(partStart + below(i - partStart))] + ".out}}";
      if (below(2) == 0) key += " {{" + ids[static_cast<std::size_t>(partStart + below(i - partStart))] + ".out}}";
    }
    const std::size_t from = static_cast<std::size_t>(below(10) < 7 ? i - 1 : std::max(partStart, i - 1 - below(20)));
    const bool loop = i % 100 == 50;
    Add(graph, id, loop ? "control.loop" : "test.pass", loop ? std::string() : key);
    const std::string fromPort = graph.FindNode(ids[from])->Outputs().front().Name;
    graph.Connect(ids[from], fromPort, id, "in");
    if (loop) openLoop = id;
    if (!openLoop.empty() && i % 100 == 60 && !loop) {
      graph.Connect(id, "out", openLoop, "feedback");
      openLoop.clear();
    }
  }
  return flow;
}

// One chain: every node in a column of its own.
Generated Chain(int nodes) {
  std::mt19937 random(11);
  Generated flow{quorb::testkit::MakeKitRegistry(), nullptr};
  flow.Graph = std::make_unique<GraphModel>(flow.Registry);
  const std::vector<std::string> ids = ShuffledIds(nodes, random);
  for (int i = 0; i < nodes; ++i) {
    Add(*flow.Graph, ids[static_cast<std::size_t>(i)], "test.pass");
    if (i > 0) flow.Graph->Connect(ids[static_cast<std::size_t>(i - 1)], "out", ids[static_cast<std::size_t>(i)], "in");
  }
  return flow;
}

void RunLayout(benchmark::State& state, const Generated& flow, std::int32_t sweeps) {
  const quorb::NodeSizeFunction sizeOf = quorb::NodeSizeProvider::For(*flow.Graph, flow.Registry);
  const quorb::LayoutOptions options{.CrossingSweeps = sweeps};
  for (auto _ : state) {
    quorb::LayoutPositions positions = quorb::LayeredLayout::Compute(*flow.Graph, sizeOf, options);
    benchmark::DoNotOptimize(positions);
  }
  state.SetComplexityN(state.range(0));
  state.counters["nodes"] = static_cast<double>(flow.Graph->Nodes().size());
  state.counters["edges"] = static_cast<double>(flow.Graph->Connections().size());
}

void BM_LayoutMixedFlow(benchmark::State& state) {
  RunLayout(state, MixedFlow(static_cast<int>(state.range(0))), 4);
}
BENCHMARK(BM_LayoutMixedFlow)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

void BM_LayoutChain(benchmark::State& state) { RunLayout(state, Chain(static_cast<int>(state.range(0))), 4); }
BENCHMARK(BM_LayoutChain)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

// The same 5,000-node flow with 0, 4 and 16 sweeps: the cost each sweep adds.
void BM_LayoutMixedFlowSweeps(benchmark::State& state) {
  RunLayout(state, MixedFlow(static_cast<int>(state.range(0))), static_cast<std::int32_t>(state.range(1)));
}
BENCHMARK(BM_LayoutMixedFlowSweeps)->Args({5000, 0})->Args({5000, 4})->Args({5000, 16})
    ->Unit(benchmark::kMicrosecond);

// What a flow reader pays: the size function (loop and scope analyses) and the layout.
void BM_SizesAndLayoutMixedFlow(benchmark::State& state) {
  const Generated flow = MixedFlow(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    quorb::LayoutPositions positions =
        quorb::LayeredLayout::Compute(*flow.Graph, quorb::NodeSizeProvider::For(*flow.Graph, flow.Registry));
    benchmark::DoNotOptimize(positions);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SizesAndLayoutMixedFlow)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
