// bench-deps: quorb_serialization quorb_testkit quorb_graph
// Loading a flow file — reading, assembling and building its graph — for chains of 10k, 40k and 160k nodes in
// the JSON syntax and of 10k and 40k in YAML (whose reader stops at 8 MiB). Loading is linear when the time
// per node (s_per_node) stays flat as the flow grows.
#include "core/serialization/GraphSerializer.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// `count` merge.join nodes, each fed by the one before.
std::string JsonChain(int count) {
  std::string text = R"({"schemaVersion": "0.1", "id": "f_chain", "nodes": [)";
  for (int i = 0; i < count; ++i) {
    text += (i == 0 ? "\n" : ",\n");
    text += R"( {"id": "n)" + std::to_string(i) + R"(", "typeId": "merge.join", "parameters": {"inputCount": "2"}})";
  }
  text += "],\n\"connections\": [";
  for (int i = 1; i < count; ++i) {
    text += (i == 1 ? "\n" : ",\n");
    text += R"( {"id": "c)" + std::to_string(i) + R"(", "fromNode": "n)" + std::to_string(i - 1) +
            R"(", "fromPort": "out", "toNode": "n)" + std::to_string(i) + R"(", "toPort": "in1"})";
  }
  return text + "]}\n";
}

std::string YamlChain(int count) {
  std::string text = "schemaVersion: \"0.1\"\nid: f_chain\nnodes:\n";
  for (int i = 0; i < count; ++i) {
    text += "  - id: n" + std::to_string(i) + "\n    typeId: merge.join\n    parameters:\n      inputCount: \"2\"\n";
  }
  text += "connections:\n";
  for (int i = 1; i < count; ++i) {
    text += "  - id: c" + std::to_string(i) + "\n    fromNode: n" + std::to_string(i - 1) +
            "\n    fromPort: out\n    toNode: n" + std::to_string(i) + "\n    toPort: in1\n";
  }
  return text;
}

void Load(benchmark::State& state, const std::string& text) {
  const auto registry = quorb::testkit::MakeKitRegistry();
  const quorb::GraphSerializer serializer;
  for (auto _ : state) {
    quorb::FlowDocument document = serializer.Deserialize(text, registry);
    benchmark::DoNotOptimize(document);
  }
  state.counters["s_per_node"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void JsonFlowLoad(benchmark::State& state) { Load(state, JsonChain(static_cast<int>(state.range(0)))); }
void YamlFlowLoad(benchmark::State& state) { Load(state, YamlChain(static_cast<int>(state.range(0)))); }

BENCHMARK(JsonFlowLoad)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(YamlFlowLoad)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
