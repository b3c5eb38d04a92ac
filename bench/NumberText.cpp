// bench-deps: quorb_common
// Throughput of the float layout, the JSON number reader and ordinal comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/common/NumberText.h"
#include "core/common/Ordinal.h"

namespace {

// Times two number conversions over one set of 4,096 doubles, and a comparison of two fixed
// strings. The constant seed gives both number cases the same values, and the parse case reads
// text written by the function that the format case times.
std::vector<double> SampleDoubles() {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> mantissa(-1000.0, 1000.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::vector<double> values(4096);
  // The power of ten spreads the magnitudes widely: 500 with exponent -30 becomes 5e-28.
  for (auto& value : values) value = mantissa(random) * std::pow(10.0, exponent(random));
  return values;
}

void FormatDoubleShortest(benchmark::State& state) {
  const auto values = SampleDoubles();
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index, 4096 back to 0, which works only while the sample count is a power
    // of two.
    benchmark::DoNotOptimize(quorb::FormatDouble(values[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatDoubleShortest);

void ParseDoubleJson(benchmark::State& state) {
  std::vector<std::string> texts;
  // Formatted before the loop, so only parsing is timed.
  for (double value : SampleDoubles()) texts.push_back(quorb::FormatDouble(value));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorb::ParseDouble(texts[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseDoubleJson);

void OrdinalCompareIds(benchmark::State& state) {
  // The ids differ only in their last character, so the whole common prefix has to match first.
  const std::string a = "n_01JNQ7Z8K4M2X9V6T3R5P1W0YB";
  const std::string b = "n_01JNQ7Z8K4M2X9V6T3R5P1W0YC";
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorb::OrdinalCompare(a, b));
  }
}
BENCHMARK(OrdinalCompareIds);

}  // namespace

BENCHMARK_MAIN();
