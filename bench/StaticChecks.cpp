// bench-deps: quorb_validation quorb_execution quorb_testkit quorb_graph
// The static checks a run performs before it starts — contract validation, loop validation in throwing mode,
// loop analysis and lifecycle-scope analysis — on generated flows of 500 and 2,000 nodes, as one long chain
// of segments (depth grows with size) and as parallel branches (depth fixed).
#include "core/validation/ContractValidation.h"
#include "core/validation/LoopValidation.h"
#include "core/validation/ScopeAnalysis.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quorb::GraphModel;

// Builds flows from segments of about five nodes each: a chain with a side join, a loop whose body reads an
// earlier value through a template, and a lifecycle scope. Every segment continues from one output.
class FlowGenerator {
public:
  explicit FlowGenerator(std::shared_ptr<quorb::NodeRegistry> registry)
      : registry_(std::move(registry)), graph_(std::make_unique<GraphModel>(registry_)) {}

  // A single chain of segments until `nodes` nodes exist. Depth ~ size.
  std::unique_ptr<GraphModel> Chain(int nodes) {
    Add("flow.input", "in");
    std::string last = Segments("in.request", "c", nodes - 2);
    Add("flow.result", "res");
    Wire(last, "res.value");
    return std::move(graph_);
  }

  // Parallel branches of four segments each, joined by a tree of 64-input merges. Depth is fixed.
  std::unique_ptr<GraphModel> Wide(int nodes) {
    Add("flow.input", "in");
    std::vector<std::string> ends;
    for (int branch = 0; Count() < nodes - 4; ++branch) {
      ends.push_back(Segments("in.request", "b" + std::to_string(branch) + "_", Count() + 19));
    }
    int level = 0;
    while (ends.size() > 1) {
      std::vector<std::string> joined;
      for (std::size_t at = 0; at < ends.size(); at += 64) {
        const std::size_t width = std::min<std::size_t>(64, ends.size() - at);
        const std::string id = "m" + std::to_string(level) + "_" + std::to_string(at);
        Add("merge.join", id, {{"inputCount", std::to_string(std::max<std::size_t>(width, 2))}});
        for (std::size_t i = 0; i < width; ++i) Wire(ends[at + i], id + ".in" + std::to_string(i + 1));
        if (width == 1) Wire(ends[at], id + ".in2");
        joined.push_back(id + ".out");
      }
      ends = std::move(joined);
      ++level;
    }
    Add("flow.result", "res");
    Wire(ends.front(), "res.value");
    return std::move(graph_);
  }

private:
  int Count() const { return static_cast<int>(graph_->Nodes().size()); }

  // Appends segments after `from` until the graph holds `until` nodes; returns the last output.
  std::string Segments(std::string from, const std::string& prefix, int until) {
    std::string earlier;  // a top-level output a later loop body reads through a template
    for (int k = 0; Count() < until; ++k) {
      const std::string s = prefix + std::to_string(k);
      switch (k % 3) {
        case 0: {
          Add("test.pass", s + "a", {{"key", earlier.empty() ? "plain" : "{{" + earlier + "}}"}});
          Add("test.pass", s + "b");
          Add("test.source", s + "s");
          Add("merge.join", s + "j");
          Wire(from, s + "a.in");
          Wire(s + "a.out", s + "b.in");
          Wire(s + "b.out", s + "j.in1");
          Wire(s + "s.out", s + "j.in2");
          earlier = s + "a.out";
          from = s + "j.out";
          break;
        }
        case 1: {
          Add("control.loop", s + "L", {{"n", "3"}});
          Add("test.pass", s + "p1", {{"key", "{{" + earlier + "}} #{{var.x}}"}});
          Add("test.pass", s + "p2");
          Add("test.pass", s + "d");
          Wire(from, s + "L.in");
          Wire(s + "L.loop", s + "p1.in");
          Wire(s + "p1.out", s + "p2.in");
          Wire(s + "p2.out", s + "L.feedback");
          Wire(s + "L.done", s + "d.in");
          from = s + "d.out";
          break;
        }
        default: {
          Add("test.scope.open", s + "o", {{"scopeId", s}});
          Add("test.pass", s + "x");
          Add("test.pass", s + "y");
          Add("test.scope.close", s + "z", {{"closesScope", s}});
          Wire(from, s + "o.in");
          Wire(s + "o.out", s + "x.in");
          Wire(s + "x.out", s + "y.in");
          Wire(s + "y.out", s + "z.in");
          from = s + "z.out";
          break;
        }
      }
    }
    return from;
  }

  void Add(std::string_view type, const std::string& id,
           std::initializer_list<std::pair<std::string, std::string>> parameters = {}) {
    quorb::ParameterValues values;
    for (const auto& [name, value] : parameters) values.emplace_back(name, value);
    graph_->LoadNode(id, type, values, 0, 0);
  }

  void Wire(const std::string& from, const std::string& to) {
    const std::size_t a = from.find('.');
    const std::size_t b = to.find('.');
    graph_->LoadConnection("e" + std::to_string(++edges_), from.substr(0, a), from.substr(a + 1), to.substr(0, b),
                           to.substr(b + 1), std::nullopt);
  }

  std::shared_ptr<quorb::NodeRegistry> registry_;
  std::unique_ptr<GraphModel> graph_;
  int edges_ = 0;
};

// What the scheduler runs while it is built, in its order.
void RunAllChecks(const GraphModel& graph, const quorb::INodeDefinitionProvider& registry) {
  const std::vector<quorb::FlowDiagnostic> contract = quorb::ContractValidation::Validate(graph, registry);
  quorb::ThrowingSink sink;
  const quorb::LoopValidation loops(graph, registry, sink, false);
  const quorb::LoopAnalysisResult analysis = quorb::LoopValidation::Analyze(graph, registry);
  quorb::ScopeAnalysis scopes(graph, registry, &analysis);
  const quorb::ScopeAnalysisResult result = scopes.Run();
  if (!contract.empty() || !result.Findings.empty()) throw std::logic_error("the generated flow has defects");
  benchmark::DoNotOptimize(loops.ScatterGathers().size());
}

template <bool Wide>
void AllStaticChecks(benchmark::State& state) {
  const auto registry = quorb::testkit::MakeKitRegistry();
  FlowGenerator generator(registry);
  const std::unique_ptr<GraphModel> graph =
      Wide ? generator.Wide(static_cast<int>(state.range(0))) : generator.Chain(static_cast<int>(state.range(0)));
  try {
    RunAllChecks(*graph, *registry);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  for (auto _ : state) RunAllChecks(*graph, *registry);
  state.counters["nodes"] = static_cast<double>(graph->Nodes().size());
  state.counters["edges"] = static_cast<double>(graph->Connections().size());
}

void LoopAnalysisOnly(benchmark::State& state) {
  const auto registry = quorb::testkit::MakeKitRegistry();
  FlowGenerator generator(registry);
  const std::unique_ptr<GraphModel> graph = generator.Chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quorb::LoopValidation::Analyze(*graph, *registry).HasCycle);
}

void ScopeAnalysisOnly(benchmark::State& state) {
  const auto registry = quorb::testkit::MakeKitRegistry();
  FlowGenerator generator(registry);
  const std::unique_ptr<GraphModel> graph = generator.Chain(static_cast<int>(state.range(0)));
  const quorb::LoopAnalysisResult analysis = quorb::LoopValidation::Analyze(*graph, *registry);
  for (auto _ : state) {
    quorb::ScopeAnalysis scopes(*graph, *registry, &analysis);
    benchmark::DoNotOptimize(scopes.Run().Findings.size());
  }
}

}  // namespace

BENCHMARK(AllStaticChecks<false>)->Name("AllStaticChecks/Chain")->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(AllStaticChecks<true>)->Name("AllStaticChecks/Wide")->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoopAnalysisOnly)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(ScopeAnalysisOnly)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
