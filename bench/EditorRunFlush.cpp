// bench-deps: quorb_editor quorb_testkit
// The UI thread's share of a run that floods output: 100 running nodes write 100,000 lines per second in all
// (two producer threads pacing themselves every millisecond, one line in four with colour sequences) while the
// bench thread, standing in for the UI thread, calls the editor's Flush every 50 ms, as the refresh timer does.
// Each flush takes the editor lock and the store's delta and applies it: node states, glow and elapsed texts,
// the run panel and, with windows open, the output windows (each capped at 5,000 lines). Reported: the mean and
// largest cost of one flush in milliseconds, which must stay under the 16 ms of one frame, and the lines the
// flood delivered per second and per flush.
#include "editor/GraphEditorViewModel.h"

#include "core/concurrency/WorkerPool.h"
#include "mvvm/UiDispatcher.h"
#include "tests/kit/FakeNodes.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorb;
using namespace quorb::editor;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 100;
constexpr int kLinesPerSecond = 100'000;
constexpr int kProducers = 2;
constexpr auto kFlood = std::chrono::seconds(2);
constexpr auto kRefresh = std::chrono::milliseconds(50);

// Nothing is posted: the bench calls Flush itself.
class IdleUi final : public IUiDispatcher {
public:
  void Post(std::function<void()>) override {}
  bool IsUiThread() const override { return true; }
};

// A clock without ticks: the bench is the timer.
class SilentScheduler final : public IRefreshScheduler {
public:
  DateTimeOffset UtcNow() const override { return DateTimeOffset::UtcNow(); }
  Disposable StartPeriodic(std::chrono::milliseconds, std::function<void()>) override { return Disposable(); }
};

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

void BM_FlushDuringFlood(benchmark::State& state) {
  const bool windows = state.range(0) != 0;
  const auto registry = testkit::MakeKitRegistry();
  WorkerPool pool;
  IdleUi ui;
  auto graph = std::make_shared<GraphModel>(registry);
  std::vector<std::string> ids;
  for (int n = 0; n < kNodes; ++n) {
    ids.push_back("n" + std::to_string(n));
    graph->AddNode(testkit::kPass, ids.back(), n * 10.0, 0);
  }
  const std::vector<std::string> texts = LineTexts();

  for (auto _ : state) {
    GraphEditorViewModel editor(graph, registry, std::make_shared<GraphExecutor>(registry, pool),
                                std::make_shared<DebugController>(registry), nullptr,
                                std::make_shared<SilentScheduler>(), ui, pool);
    editor.Hydrate();
    auto shown = editor.ShowOutputInteraction().RegisterHandler([](const auto&) { return Unit{}; });
    if (windows) {
      for (const auto& node : editor.Nodes()) editor.ViewOutputAsync(node);
    }
    auto session = editor.BeginSession(std::nullopt);
    for (const std::string& id : ids) editor.Store().IntakeExecution(ActivationStarted{id, 1, 1});

    std::atomic<bool> flooding{true};
    std::atomic<std::int64_t> written{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        // Each millisecond, this producer's share of the second's lines.
        constexpr int kPerTick = kLinesPerSecond / 1000 / kProducers;
        std::size_t k = static_cast<std::size_t>(p);
        auto next = Clock::now();
        while (flooding.load()) {
          for (int i = 0; i < kPerTick; ++i, k += kProducers) {
            editor.Store().IntakeExecution(
                NodeOutputReceived{ids[k % kNodes], 1, OutputStream::StdOut, texts[k % texts.size()]});
          }
          written.fetch_add(kPerTick);
          next += std::chrono::milliseconds(1);
          std::this_thread::sleep_until(next);
        }
      });
    }

    double totalMs = 0;
    double maxMs = 0;
    int flushes = 0;
    const auto started = Clock::now();
    auto next = started;
    while (Clock::now() - started < kFlood) {
      next += kRefresh;
      std::this_thread::sleep_until(next);
      const auto t0 = Clock::now();
      editor.Flush();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      totalMs += ms;
      maxMs = std::max(maxMs, ms);
      ++flushes;
    }
    flooding.store(false);
    for (auto& producer : producers) producer.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    editor.EndSession(session, false);
    editor.Dispose();

    state.SetIterationTime(totalMs / 1000.0 / flushes);
    state.counters["flush_ms_mean"] = totalMs / flushes;
    state.counters["flush_ms_max"] = maxMs;
    state.counters["flushes"] = flushes;
    state.counters["lines_per_s"] = static_cast<double>(written.load()) / seconds;
    state.counters["lines_per_flush"] = static_cast<double>(written.load()) / flushes;
  }
  state.counters["windows"] = windows ? kNodes : 0;
}
BENCHMARK(BM_FlushDuringFlood)->ArgName("windows")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
