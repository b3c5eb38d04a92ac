// bench-deps: quorb_execution quorb_testkit
// The cost of a loop as users build one: one message circulating through a body of k pass-through nodes,
// seed → control.loop → body 1 → … → body k → feedback, for n = 1,000 to 40,000 iterations (whole runs through
// GraphExecutor). Each round runs a body of one node and a body of nine, in alternating order, so the marginal
// cost of one more body node is measured side by side. Beside it, the heap the run holds per activation when it
// ends, counted by this binary's own operator new.
#include "bench/BenchNodes.h"
#include "core/abstractions/NodeFactory.h"
#include "core/concurrency/WorkerPool.h"
#include "core/execution/GraphExecutor.h"
#include "core/graph/GraphModel.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace {

// Live heap bytes while counting is on (allocations and frees during the count; a free of a block made before
// it lowers the figure, which only the peak's baseline sees).
std::atomic<bool> counting{false};
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void CountAllocation(void* block) {
  if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  const std::int64_t now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void CountFree(void* block) {
  if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
  liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  CountAllocation(block);
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (block == nullptr) throw std::bad_alloc();
  CountAllocation(block);
  return block;
}

void Free(void* block) {
  CountFree(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Free(block); }

namespace {

using namespace quorb;
using quorb::bench::PassNode;
using quorb::bench::SourceNode;

// bench.note: bench.pass with a text parameter, which the templated loop fills with a reference.
class NoteNode final : public INode {
public:
  NodeDescriptor Descriptor() const override { return {"bench.note", "Note", "Passes its input on.", "Test", "test"}; }
  std::vector<PortDescriptor> Inputs() const override { return {bench::JsonPort("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {bench::JsonPort("out")}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {ParameterDescriptor{.Name = "note"}}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    NodeResult result;
    result.Outputs = NodeResult::One("out", input.Payload("in"));
    return result;
  }
};

constexpr std::int32_t kSmallBody = 1;
constexpr std::int32_t kLargeBody = 9;

struct LoopFlow {
  std::shared_ptr<NodeRegistry> registry = std::make_shared<NodeRegistry>();
  GraphModel graph{registry};
  std::int32_t body = 0;
  std::int32_t n = 0;

  LoopFlow() {
    testkit::RegisterEngineNodes(*registry);
    registry->Register(std::make_shared<NodeFactory<SourceNode>>());
    registry->Register(std::make_shared<NodeFactory<PassNode>>());
    registry->Register(std::make_shared<NodeFactory<NoteNode>>());
  }
};

// `templated`: every body node after the first has a parameter that reads the output of the node before it.
std::unique_ptr<LoopFlow> MakeLoop(std::int32_t n, std::int32_t body, bool templated = false) {
  auto flow = std::make_unique<LoopFlow>();
  flow->body = body;
  flow->n = n;
  GraphModel& graph = flow->graph;
  graph.LoadNode("seed", "bench.source", {}, 0, 0);
  graph.LoadNode("loop", "control.loop", {{"n", std::to_string(n)}}, 0, 0);
  graph.LoadNode("after", "bench.pass", {}, 0, 0);
  graph.LoadConnection("c_seed", "seed", "out", "loop", "in", std::nullopt);
  graph.LoadConnection("c_done", "loop", "done", "after", "in", std::nullopt);
  std::string from = "loop";
  std::string fromPort = "loop";
  for (std::int32_t i = 1; i <= body; ++i) {
    const std::string id = "body" + std::to_string(i);
    if (templated && i > 1) {
      graph.LoadNode(id, "bench.note", {{"note", "{{" + from + ".out}}"}}, 0, 0);
    } else {
      graph.LoadNode(id, "bench.pass", {}, 0, 0);
    }
    graph.LoadConnection("c_" + id, from, fromPort, id, "in", std::nullopt);
    from = id;
    fromPort = "out";
  }
  graph.LoadConnection("c_feedback", from, fromPort, "loop", "feedback", std::nullopt);
  return flow;
}

ExecutionOptions LoopOptions() {
  ExecutionOptions options = ExecutionOptions::Default();
  options.StepCap = 10'000'000;
  return options;
}

// Seconds of one whole run.
double RunOnce(benchmark::State& state, GraphExecutor& executor, const LoopFlow& flow) {
  const auto start = std::chrono::steady_clock::now();
  const ExecutionResult result = executor.ExecuteAsync(flow.graph, std::nullopt, LoopOptions(), {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.Status != ExecutionStatus::Success) state.SkipWithError("the loop did not succeed");
  return seconds;
}

// us_per_iteration: a body of one node, per iteration; us_per_iteration_body9: a body of nine; us_per_added_node:
// what each of the eight further nodes adds to an iteration; us_per_activation: the body of nine per body node.
void LoopCirculation(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto small = MakeLoop(n, kSmallBody);
  const auto large = MakeLoop(n, kLargeBody);
  WorkerPool pool;
  GraphExecutor executor(small->registry, pool);
  double smallSeconds = 0;
  double largeSeconds = 0;
  bool smallFirst = true;
  for (auto _ : state) {
    if (smallFirst) {
      smallSeconds += RunOnce(state, executor, *small);
      largeSeconds += RunOnce(state, executor, *large);
    } else {
      largeSeconds += RunOnce(state, executor, *large);
      smallSeconds += RunOnce(state, executor, *small);
    }
    smallFirst = !smallFirst;
  }
  const double rounds = static_cast<double>(state.iterations());
  const double iterations = static_cast<double>(n) * rounds;
  state.counters["us_per_iteration"] = smallSeconds * 1e6 / iterations;
  state.counters["us_per_iteration_body9"] = largeSeconds * 1e6 / iterations;
  state.counters["us_per_added_node"] = (largeSeconds - smallSeconds) * 1e6 / iterations / (kLargeBody - kSmallBody);
  state.counters["us_per_activation"] = largeSeconds * 1e6 / iterations / kLargeBody;
}

// The heap a run's growth holds per activation: the peak of live bytes (reached as the run ends, before its
// state is dropped) of a loop of 5,000 and of 10,000 iterations (the tables then grow by the same factor) with a body of nine, their difference divided by
// the body activations in between. The payload is one shared text, so this is the engine's own bookkeeping.
void LoopRetainedBytes(benchmark::State& state) {
  constexpr std::int32_t kShort = 5000;
  constexpr std::int32_t kLong = 10000;
  const auto shortLoop = MakeLoop(kShort, kLargeBody);
  const auto longLoop = MakeLoop(kLong, kLargeBody);
  WorkerPool pool;
  GraphExecutor executor(shortLoop->registry, pool);
  const auto peakOf = [&](const LoopFlow& flow) {
    liveBytes.store(0);
    peakBytes.store(0);
    counting.store(true);
    RunOnce(state, executor, flow);
    counting.store(false);
    return static_cast<double>(peakBytes.load());
  };
  // Events waiting for delivery and bodies in flight add to a peak now and then, never take from it: the
  // lowest peak of each length is the run's own.
  double shortPeak = std::numeric_limits<double>::max();
  double longPeak = std::numeric_limits<double>::max();
  for (auto _ : state) {
    shortPeak = std::min(shortPeak, peakOf(*shortLoop));
    longPeak = std::min(longPeak, peakOf(*longLoop));
  }
  state.counters["bytes_retained_per_iteration"] = (longPeak - shortPeak) / (kLong - kShort);
  state.counters["bytes_retained_per_activation"] =
      (longPeak - shortPeak) / (static_cast<double>(kLong - kShort) * kLargeBody);
}

// A loop whose body nodes read the node before them through a template as well as through the connection: what
// an iteration costs as the number of iterations grows (us_per_iteration), with a body of two nodes.
void LoopTemplateRead(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto flow = MakeLoop(n, 2, true);
  WorkerPool pool;
  GraphExecutor executor(flow->registry, pool);
  double seconds = 0;
  for (auto _ : state) seconds += RunOnce(state, executor, *flow);
  state.counters["us_per_iteration"] = seconds * 1e6 / (static_cast<double>(n) * static_cast<double>(state.iterations()));
}

BENCHMARK(LoopCirculation)
    ->ArgName("n")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LoopTemplateRead)->ArgName("n")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoopRetainedBytes)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
