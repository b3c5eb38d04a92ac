// Read and write throughput of the JSON module on one large document, beside nlohmann-json in the same run.
// bench-deps: quorb_json
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonNode.h"
#include "core/serialization/json/JsonWriter.h"

namespace {

// About 10 MB of records shaped like flow documents and payloads: ids, texts with characters that need
// escaping, integers, fractions, booleans, nulls and small nested objects and arrays.
const std::string& LargeDocument() {
  // Built by the lambda on the first call and kept for the life of the process, so each caller
  // gets a reference to the same text and the cases compare equal input.
  static const std::string text = [] {
    std::string s = "[";
    for (int i = 0; i < 40000; ++i) {
      if (i > 0) s += ",\n";
      const std::string n = std::to_string(i);
      s += R"({"id":"n_01HX)" + n + R"(QZ","name":"node )" + n + R"( caf\u00e9 \"quoted\"","x":)" + n +
           R"(.5,"y":-)" + n + R"(,"enabled":)" + (i % 2 ? "true" : "false") +
           R"(,"tags":["text","json","<b>&amp;</b>"],"parameters":{"template":"Hello {{name}}, line\nbreak",)"
           R"("count":1234567890)" +
           n + R"(,"ratio":0.125,"big":1e300,"nothing":null,"list":[1,2,3,4,5,6,7,8]}})";
    }
    s += "]";
    return s;
  }();
  return text;
}

// Throughput counted on the source document's size for every case, so the figures compare directly.
void SetMegabytesPerSecond(benchmark::State& state) {
  // The rate multiplies this value by the iterations and divides by the elapsed time: 10 MB read
  // in 50 ms each time gives 200 MB/s, with a megabyte as 1e6 bytes.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(LargeDocument().size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Read_Quorb(benchmark::State& state) {
  // Fetched before the loop, so building the text is never timed.
  const std::string& text = LargeDocument();
  for (auto _ : state) {
    auto doc = quorb::json::JsonDocument::Parse(text);
    benchmark::DoNotOptimize(doc);
  }
  SetMegabytesPerSecond(state);
}

void BM_Read_Nlohmann(benchmark::State& state) {
  const std::string& text = LargeDocument();
  for (auto _ : state) {
    // The result goes out of scope inside the loop, so freeing the tree counts as part of reading.
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  SetMegabytesPerSecond(state);
}

void BM_Read_NlohmannOrdered(benchmark::State& state) {
  const std::string& text = LargeDocument();
  for (auto _ : state) {
    // ordered_json keeps members in the order of the text, where the plain json type sorts them by
    // key.
    auto doc = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  SetMegabytesPerSecond(state);
}

void BM_Write_QuorbDocument(benchmark::State& state) {
  const auto doc = quorb::json::JsonDocument::Parse(LargeDocument());
  for (auto _ : state) {
    // A fresh writer per iteration, so no output carries over from the one before.
    quorb::json::JsonWriter writer;
    quorb::json::WriteElement(writer, doc->Root());
    benchmark::DoNotOptimize(writer.Text().data());
  }
  SetMegabytesPerSecond(state);
}

void BM_Write_QuorbNode(benchmark::State& state) {
  // The temporary handle on the document ends with this statement; the loop works from the node
  // alone.
  const auto node = quorb::json::JsonNode::FromElement(quorb::json::JsonDocument::Parse(LargeDocument())->Root());
  for (auto _ : state) {
    std::string text = node.ToJsonString();
    benchmark::DoNotOptimize(text.data());
  }
  SetMegabytesPerSecond(state);
}

void BM_Write_Nlohmann(benchmark::State& state) {
  const auto doc = nlohmann::json::parse(LargeDocument());
  for (auto _ : state) {
    // Without arguments dump writes compact text and leaves é as two UTF-8 bytes.
    std::string text = doc.dump();
    benchmark::DoNotOptimize(text.data());
  }
  SetMegabytesPerSecond(state);
}

void BM_Write_NlohmannAsciiOnly(benchmark::State& state) {
  // Escaping every non-ASCII character, as our writer does.
  const auto doc = nlohmann::json::parse(LargeDocument());
  for (auto _ : state) {
    std::string text = doc.dump(-1, ' ', true);
    benchmark::DoNotOptimize(text.data());
  }
  SetMegabytesPerSecond(state);
}

}  // namespace

BENCHMARK(BM_Read_Quorb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_NlohmannOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_QuorbDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_QuorbNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_NlohmannAsciiOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
