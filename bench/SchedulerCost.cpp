// bench-deps: quorb_execution quorb_testkit
// The scheduler's cost per activation: a chain of 1,000 pass-through nodes and a fan-out/fan-in of 200 branches,
// with activity events off and on. Reported as wall time of a whole run (construction included) divided by its
// activations and by its hops (messages carried from one node to the next: one per connection here, so a chain
// makes one hop per activation and the fan-out/fan-in two per branch), and as the scheduler loop thread's user
// and system CPU time per activation.
#include "bench/BenchNodes.h"
#include "core/concurrency/WorkerPool.h"
#include "core/abstractions/MessageIdSource.h"
#include "core/concurrency/Channel.h"
#include "core/execution/EagerScheduler.h"
#include "core/execution/GraphExecutor.h"
#include "core/execution/OutputBudget.h"
#include "core/graph/GraphModel.h"
#include "core/abstractions/NodeFactory.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorb;
using quorb::bench::JsonPort;
using quorb::bench::PassNode;
using quorb::bench::SourceNode;

constexpr std::int32_t kChainLength = 1000;
constexpr std::int32_t kBranches = 200;

// User and system CPU time of the calling thread (the scheduler loop runs on it), in microseconds.
std::pair<double, double> ThreadCpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto micros = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return {micros(usage.ru_utime), micros(usage.ru_stime)};
}

// The fan-in: one AllOf input per branch, emitting how many arrived.
class JoinAllNode final : public INode {
public:
  NodeDescriptor Descriptor() const override { return {"bench.join", "Join", "Joins every branch.", "Test", "test"}; }
  std::vector<PortDescriptor> Inputs() const override {
    std::vector<PortDescriptor> ports;
    for (std::int32_t i = 1; i <= kBranches; ++i) ports.push_back(JsonPort("in" + std::to_string(i)));
    return ports;
  }
  std::vector<PortDescriptor> Outputs() const override { return {JsonPort("out")}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    NodeResult result;
    result.Outputs = NodeResult::One("out", Value(static_cast<std::int32_t>(input.Inputs.size())));
    return result;
  }
};

struct Fixture {
  std::shared_ptr<NodeRegistry> registry;
  WorkerPool pool;
  std::unique_ptr<GraphModel> graph;
  std::int64_t activations = 0;
  // Messages carried along connections in a run: each connection carries one.
  std::int64_t Hops() const { return static_cast<std::int64_t>(graph->Connections().size()); }

  Fixture() : registry(std::make_shared<NodeRegistry>()) {
    testkit::RegisterEngineNodes(*registry);
    registry->Register(std::make_shared<NodeFactory<SourceNode>>());
    registry->Register(std::make_shared<NodeFactory<PassNode>>());
    registry->Register(std::make_shared<NodeFactory<JoinAllNode>>());
    graph = std::make_unique<GraphModel>(registry);
  }
};

std::unique_ptr<Fixture> Chain() {
  auto f = std::make_unique<Fixture>();
  f->graph->LoadNode("n0", "bench.source", {}, 0, 0);
  for (std::int32_t i = 1; i <= kChainLength; ++i) {
    const std::string id = "n" + std::to_string(i);
    f->graph->LoadNode(id, "bench.pass", {}, 0, 0);
    f->graph->LoadConnection("c" + std::to_string(i), "n" + std::to_string(i - 1), "out", id, "in", std::nullopt);
  }
  f->activations = kChainLength + 1;
  return f;
}

std::unique_ptr<Fixture> FanOutFanIn() {
  auto f = std::make_unique<Fixture>();
  f->graph->LoadNode("src", "bench.source", {}, 0, 0);
  f->graph->LoadNode("join", "bench.join", {}, 0, 0);
  for (std::int32_t i = 1; i <= kBranches; ++i) {
    const std::string id = "b" + std::to_string(i);
    f->graph->LoadNode(id, "bench.pass", {}, 0, 0);
    f->graph->LoadConnection("out" + std::to_string(i), "src", "out", id, "in", std::nullopt);
    f->graph->LoadConnection("in" + std::to_string(i), id, "out", "join", "in" + std::to_string(i), std::nullopt);
  }
  f->activations = kBranches + 2;
  return f;
}

void Run(benchmark::State& state, std::unique_ptr<Fixture> (*build)()) {
  const auto fixture = build();
  GraphExecutor executor(fixture->registry, fixture->pool);
  std::int64_t delivered = 0;
  const Subscription counting = executor.Events().Subscribe([&](const ExecutionEvent&) { ++delivered; });
  ExecutionOptions options = ExecutionOptions::Default();
  options.EmitNodeActivity = state.range(0) != 0;

  double seconds = 0;
  double userMicros = 0;
  double systemMicros = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto [user0, system0] = ThreadCpuMicros();
    const ExecutionResult result = executor.ExecuteAsync(*fixture->graph, std::nullopt, options, {});
    const auto [user1, system1] = ThreadCpuMicros();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    userMicros += user1 - user0;
    systemMicros += system1 - system0;
    if (result.Status != ExecutionStatus::Success) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  const double activations = static_cast<double>(fixture->activations) * static_cast<double>(state.iterations());
  // Wall time per activation, and the loop thread's own CPU per activation (user: the scheduler's work; system:
  // its wake-ups and hand-overs).
  state.counters["us_per_activation"] = seconds * 1e6 / activations;
  state.counters["us_per_hop"] =
      seconds * 1e6 / (static_cast<double>(fixture->Hops()) * static_cast<double>(state.iterations()));
  state.counters["loop_user_us"] = userMicros / activations;
  state.counters["loop_sys_us"] = systemMicros / activations;
  state.counters["events_per_run"] = static_cast<double>(delivered) / static_cast<double>(state.iterations());
}

// The run alone: the scheduler is built outside the timed region (its static checks are a per-run cost measured
// by BuildChainOf1000), then RunAsync runs with its events drained on a pool thread as the executor's pump does.
void RunPhase(benchmark::State& state, std::unique_ptr<Fixture> (*build)()) {
  const auto fixture = build();
  ExecutionOptions options = ExecutionOptions::Default();
  options.EmitNodeActivity = state.range(0) != 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Channel<std::vector<ExecutionEvent>> queue;
    std::int64_t delivered = 0;
    auto drain = fixture->pool.Submit([&] {
      while (queue.WaitToRead(std::stop_token())) {
        for (const auto& batch : queue.ReadAvailable()) delivered += static_cast<std::int64_t>(batch.size());
      }
    });
    auto reducers = std::make_shared<const MetadataReducers>(std::make_shared<MonotonicMessageIdSource>());
    auto budget = options.EmitNodeActivity ? OutputBudget::CreateDefault() : nullptr;
    std::optional<EagerScheduler> scheduler;
    scheduler.emplace(*fixture->graph, fixture->registry, options,
                      [&queue](std::vector<ExecutionEvent> events) { queue.Write(std::move(events)); }, reducers,
                      std::nullopt, budget, fixture->pool);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const ExecutionResult result = scheduler->RunAsync({});
    queue.Complete();
    drain.wait();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    scheduler.reset();
    state.ResumeTiming();
    if (result.Status != ExecutionStatus::Success) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  state.counters["us_per_activation"] =
      seconds * 1e6 / (static_cast<double>(fixture->activations) * static_cast<double>(state.iterations()));
  state.counters["us_per_hop"] =
      seconds * 1e6 / (static_cast<double>(fixture->Hops()) * static_cast<double>(state.iterations()));
}

void ChainOf1000(benchmark::State& state) { Run(state, Chain); }
void RunPhaseChainOf1000(benchmark::State& state) { RunPhase(state, Chain); }
void RunPhaseFanOutFanIn200(benchmark::State& state) { RunPhase(state, FanOutFanIn); }

// The floor every launch of a chain pays on this machine, whatever the scheduler does: a task handed to the
// worker pool reports back through a channel to the waiting thread.
void PoolRoundTrip(benchmark::State& state) {
  WorkerPool pool;
  Channel<int> inbox;
  for (auto _ : state) {
    pool.Post([&inbox] { inbox.Write(1); });
    inbox.WaitToRead(std::stop_token());
    benchmark::DoNotOptimize(inbox.ReadAvailable());
  }
}

// The floor of any hand-over between two threads that spin for each other (no pool, no queue): one round trip
// through two atomics on their own cache lines. A chain's activation makes one such round trip (the body handed
// to a runner, its record handed back), so this bounds how fast a chain can go on this machine.
void SpinRoundTrip(benchmark::State& state) {
  struct alignas(64) Line {
    std::atomic<std::int64_t> Value{0};
  };
  Line ping;
  Line pong;
  std::atomic<bool> done{false};
  std::thread partner([&] {
    std::int64_t seen = 0;
    while (!done.load(std::memory_order_relaxed)) {
      const std::int64_t now = ping.Value.load(std::memory_order_acquire);
      if (now == seen) continue;
      seen = now;
      pong.Value.store(now, std::memory_order_release);
    }
  });
  std::int64_t round = 0;
  for (auto _ : state) {
    ping.Value.store(++round, std::memory_order_release);
    while (pong.Value.load(std::memory_order_acquire) != round) {
    }
  }
  done.store(true, std::memory_order_relaxed);
  partner.join();
}

// Building (and dropping) the scheduler alone — static checks and tables — which every run pays once.
void Build(benchmark::State& state, std::unique_ptr<Fixture> (*build)()) {
  const auto fixture = build();
  const auto reducers = std::make_shared<const MetadataReducers>(std::make_shared<MonotonicMessageIdSource>());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    EagerScheduler scheduler(*fixture->graph, fixture->registry, ExecutionOptions::Default(),
                             [](std::vector<ExecutionEvent>) {}, reducers, std::nullopt, nullptr, fixture->pool);
    benchmark::DoNotOptimize(&scheduler);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Microseconds of wall time per node of the graph (its activations count one per node).
  state.counters["us_per_node"] =
      seconds * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(fixture->activations);
}

void BuildChainOf1000(benchmark::State& state) { Build(state, Chain); }
void FanOutFanIn200(benchmark::State& state) { Run(state, FanOutFanIn); }
// The fan-out/fan-in's join has one input per branch.
void BuildFanOutFanIn200(benchmark::State& state) { Build(state, FanOutFanIn); }

}  // namespace

BENCHMARK(ChainOf1000)->ArgName("activity")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RunPhaseChainOf1000)->ArgName("activity")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RunPhaseFanOutFanIn200)->ArgName("activity")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PoolRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SpinRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildChainOf1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FanOutFanIn200)->ArgName("activity")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BuildFanOutFanIn200)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
