// bench-deps: quorb_views
// The run windows filling up as a run floods them: 10,000 log rows appended to a shown run panel and 5,000 lines
// to a shown output window, in batches of 500, each batch measured with the work it causes on the UI thread
// (the list's signals, the queued follow scroll, the layout and one paint of the visible rows). A batch has
// one frame (16 ms); the slowest batch of each run is reported as max_batch_ms, the mean as the time. The
// output window is measured with and without wrapping.
#include "bench/OffscreenBenchMain.h"
#include "app/views/AppStyle.h"
#include "app/views/NodeOutputWindow.h"
#include "app/views/RunPanelView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace quorb;
using namespace quorb::editor;
using quorb::views::NodeOutputWindow;
using quorb::views::RunPanelView;

constexpr int kBatch = 500;

std::vector<Sequenced<RunLogEntry>> LogEntries(std::int64_t firstSeq, int count) {
  const QString levels[] = {"info", "info", "warn", "error"};
  std::vector<Sequenced<RunLogEntry>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::int64_t seq = firstSeq + i;
    std::optional<QString> node;
    if (seq % 3 != 0) node = QStringLiteral("node_%1").arg(seq % 50);
    entries.push_back({seq, RunLogEntry{DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000 + seq),
                                        levels[seq % 4], node, QStringLiteral("step %1 completed (12ms)").arg(seq)}});
  }
  return entries;
}

std::vector<Sequenced<OutputLine>> OutputLines(std::int64_t firstSeq, int count) {
  std::vector<Sequenced<OutputLine>> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::int64_t seq = firstSeq + i;
    const auto kind = seq % 7 == 0 ? OutputLineKind::StdErr : OutputLineKind::StdOut;
    lines.push_back({seq, OutputLine{kind, QStringLiteral("output line %1 of a chatty process").arg(seq)}});
  }
  return lines;
}

// One batch and the UI work it causes, in milliseconds.
template <class F>
double TimeBatch(QListView& list, F&& append) {
  const auto start = std::chrono::steady_clock::now();
  append();
  QApplication::processEvents();  // the queued follow scroll and the list's delayed layout
  list.viewport()->repaint();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration fills a fresh, shown panel with 10,000 rows in 20 batches; the iteration's time is the mean
// batch.
void BM_RunPanelFill(benchmark::State& state) {
  double slowest = 0;
  for (auto _ : state) {
    RunPanelViewModel panel([](const QString& id) -> std::optional<QString> { return id; }, [](const QString&) {});
    RunPanelView view;
    view.SetDataContext(&panel);
    view.resize(1200, 260);
    view.show();
    QApplication::processEvents();
    double total = 0;
    for (std::int64_t next = 1; next <= static_cast<std::int64_t>(RunPanelViewModel::kMaxRows); next += kBatch) {
      auto entries = LogEntries(next, kBatch);
      const double ms = TimeBatch(view.RowsList(), [&] { panel.Append(entries, 0); });
      slowest = std::max(slowest, ms);
      total += ms;
    }
    state.SetIterationTime(total / 1000.0 / (RunPanelViewModel::kMaxRows / kBatch));
  }
  state.counters["max_batch_ms"] = slowest;
  state.counters["rows"] = static_cast<double>(RunPanelViewModel::kMaxRows);
}
BENCHMARK(BM_RunPanelFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Each iteration fills a fresh, shown output window with 5,000 lines in 10 batches, then adds 10 more batches
// to the full window (the oldest lines leave as the newest arrive). Argument: 1 with "Wrap" on, where rows
// differ in height and every line is measured.
void BM_OutputWindowFill(benchmark::State& state) {
  const bool wrap = state.range(0) != 0;
  double slowest = 0;
  constexpr int kLines = static_cast<int>(NodeOutputViewModel::kMaxLines);
  for (auto _ : state) {
    auto node = std::make_shared<NodeViewModel>("n1", "Node", 0, 0);
    NodeOutputViewModel output(node, OutputSnapshot::Empty());
    output.SetWrap(wrap);
    NodeOutputWindow window;
    window.SetDataContext(&output);
    window.show();
    QApplication::processEvents();
    double total = 0;
    int batches = 0;
    for (std::int64_t next = 1; next <= 2 * kLines; next += kBatch) {
      auto lines = OutputLines(next, kBatch);
      const std::int64_t held = std::min<std::int64_t>(next + kBatch - 1, kLines);
      const std::int64_t firstHeld = next + kBatch - held;
      const double ms = TimeBatch(window.LinesList(), [&] { output.Append(lines, firstHeld - 1, firstHeld); });
      slowest = std::max(slowest, ms);
      total += ms;
      ++batches;
    }
    state.SetIterationTime(total / 1000.0 / batches);
  }
  state.counters["max_batch_ms"] = slowest;
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_OutputWindowFill)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return quorb::bench::RunOffscreenBenchmarks(argc, argv,
                                              [](QApplication& app) { quorb::views::ApplyApplicationLook(app); });
}
