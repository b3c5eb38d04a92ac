// bench-deps: quorb_execution quorb_testkit
// The cost of one loop iteration (the looper's inline step plus one pass-through body activation) for loops of
// 1,000 to 20,000 iterations: it must stay flat as n grows.
#include "bench/BenchNodes.h"
#include "core/abstractions/NodeFactory.h"
#include "core/concurrency/WorkerPool.h"
#include "core/execution/GraphExecutor.h"
#include "core/graph/GraphModel.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace quorb;
using quorb::bench::PassNode;
using quorb::bench::SourceNode;

void LoopIteration(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  auto registry = std::make_shared<NodeRegistry>();
  testkit::RegisterEngineNodes(*registry);
  registry->Register(std::make_shared<NodeFactory<SourceNode>>());
  registry->Register(std::make_shared<NodeFactory<PassNode>>());
  GraphModel graph(registry);
  graph.LoadNode("seed", "bench.source", {}, 0, 0);
  graph.LoadNode("loop", "control.loop", {{"n", std::to_string(n)}}, 0, 0);
  graph.LoadNode("body", "bench.pass", {}, 0, 0);
  graph.LoadNode("after", "bench.pass", {}, 0, 0);
  graph.LoadConnection("c1", "seed", "out", "loop", "in", std::nullopt);
  graph.LoadConnection("c2", "loop", "loop", "body", "in", std::nullopt);
  graph.LoadConnection("c3", "body", "out", "loop", "feedback", std::nullopt);
  graph.LoadConnection("c4", "loop", "done", "after", "in", std::nullopt);

  WorkerPool pool;
  GraphExecutor executor(registry, pool);
  ExecutionOptions options = ExecutionOptions::Default();
  options.StepCap = 10'000'000;

  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const ExecutionResult result = executor.ExecuteAsync(graph, std::nullopt, options, {});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.Status != ExecutionStatus::Success) state.SkipWithError("the loop did not succeed");
  }
  state.counters["us_per_iteration"] =
      benchmark::Counter(seconds * 1e6 / static_cast<double>(n) / static_cast<double>(state.iterations()));
}

BENCHMARK(LoopIteration)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
