// bench-deps: quorb_editor
// The run activity store under an output flood: 8 producer threads (and, for comparison, one, as when a single
// event pump feeds it) write lines for 100 nodes (one line in four carries colour sequences) while a taker
// drains the store every 50 ms, as the editor's refresh does. Reported:
// lines per second through the store, the mean and largest cost of one take, the lines a take carried, and the
// process's peak resident memory during the flood (absolute and above the resident memory at its start). The
// store keeps at most 5,000 lines per node, so ten times more output must not raise the peak. A take measured
// in the flood includes its wait for the store's lock; BM_TakeDelta measures one take of a given number of
// new lines (spread over the 100 nodes) without producers.
#include "editor/RunActivityStore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorb;
using namespace quorb::editor;

constexpr int kNodes = 100;

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"); 0 when unreadable.
std::int64_t StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return 0;
}

// Lets VmHWM start again from the current resident size, so each flood reports its own peak.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<std::string> LineTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    std::string text = "worker " + std::to_string(i) + ": processed record batch, 128 items, checksum 0x" +
                       std::to_string(1'000'000 + i * 7919);
    if (i % 4 == 0) text = "\x1B[1;33m" + text + "\x1B[0m";
    texts.push_back(std::move(text));
  }
  return texts;
}

void BM_Flood(benchmark::State& state) {
  const std::int64_t lines = state.range(0);
  const int producerCount = static_cast<int>(state.range(1));
  const std::vector<std::string> texts = LineTexts();
  std::vector<std::string> nodeIds;
  for (int n = 0; n < kNodes; ++n) nodeIds.push_back("node-" + std::to_string(n));

  for (auto _ : state) {
    ResetPeakMemory();
    const std::int64_t startRssKb = StatusKb("VmRSS");
    double takeMicrosTotal = 0;
    double takeMicrosMax = 0;
    std::int64_t takes = 0;
    std::int64_t linesTaken = 0;
    std::int64_t linesPerTakeMax = 0;
    std::int64_t heldLines = 0;
    const auto started = std::chrono::steady_clock::now();
    {
      RunActivityStore store;
      store.BeginSession(std::nullopt);
      std::atomic<int> producing{producerCount};
      std::vector<std::thread> producers;
      for (int p = 0; p < producerCount; ++p) {
        producers.emplace_back([&, p] {
          const std::int64_t mine = lines / producerCount + (p < lines % producerCount ? 1 : 0);
          for (std::int64_t i = 0; i < mine; ++i) {
            const std::size_t k = static_cast<std::size_t>(i * producerCount + p);
            const ExecutionEvent event = NodeOutputReceived{nodeIds[k % kNodes], 1, OutputStream::StdOut,
                                                            texts[k % texts.size()]};
            store.IntakeExecution(event);
          }
          producing.fetch_sub(1);
        });
      }
      const auto take = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        ActivityDelta delta = store.TakeDelta();
        const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        std::int64_t carried = 0;
        for (const OutputChunk& chunk : delta.Output) carried += static_cast<std::int64_t>(chunk.Lines.size());
        takeMicrosTotal += micros;
        takeMicrosMax = std::max(takeMicrosMax, micros);
        linesTaken += carried;
        linesPerTakeMax = std::max(linesPerTakeMax, carried);
        ++takes;
      };
      while (producing.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        take();
      }
      for (auto& producer : producers) producer.join();
      take();
      for (const std::string& id : nodeIds) {
        heldLines += static_cast<std::int64_t>(store.SnapshotOutput(QString::fromStdString(id)).Lines.size());
      }
      state.counters["peak_rss_mb"] = static_cast<double>(StatusKb("VmHWM")) / 1024.0;
      state.counters["peak_growth_mb"] = static_cast<double>(StatusKb("VmHWM") - startRssKb) / 1024.0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    state.counters["lines_per_s"] = static_cast<double>(lines) / seconds;
    state.counters["take_us_mean"] = takes > 0 ? takeMicrosTotal / static_cast<double>(takes) : 0;
    state.counters["take_us_max"] = takeMicrosMax;
    state.counters["takes"] = static_cast<double>(takes);
    state.counters["lines_per_take_max"] = static_cast<double>(linesPerTakeMax);
    state.counters["lines_taken"] = static_cast<double>(linesTaken);
    state.counters["lines_held"] = static_cast<double>(heldLines);
  }
}
BENCHMARK(BM_Flood)
    ->ArgNames({"lines", "producers"})
    ->Args({1'000'000, 8})
    ->Args({10'000'000, 8})
    ->Args({1'000'000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TakeDelta(benchmark::State& state) {
  const std::int64_t lines = state.range(0);
  const std::vector<std::string> texts = LineTexts();
  std::vector<std::string> nodeIds;
  for (int n = 0; n < kNodes; ++n) nodeIds.push_back("node-" + std::to_string(n));
  RunActivityStore store;
  std::int64_t k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::int64_t i = 0; i < lines; ++i, ++k) {
      store.IntakeExecution(NodeOutputReceived{nodeIds[static_cast<std::size_t>(k % kNodes)], 1,
                                               OutputStream::StdOut, texts[static_cast<std::size_t>(k) % texts.size()]});
    }
    state.ResumeTiming();
    ActivityDelta delta = store.TakeDelta();
    benchmark::DoNotOptimize(delta);
    state.PauseTiming();
    delta = {};  // the UI drops the delta after applying it, outside the store's lock
    state.ResumeTiming();
  }
  state.counters["lines_per_take"] = static_cast<double>(lines);
  state.counters["ns_per_line"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_TakeDelta)->ArgName("lines")->Arg(1'000)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
