// bench-deps: quorb_editor
// One refresh of the run views when they are already full: the run panel taking a delta's log entries
// (10,000 rows held) and an output window taking a chunk of a node's lines (5,000 held), each batch costing one
// removal and one insertion. Reported per refresh, with rows (or lines) per second.
#include "editor/NodeOutputViewModel.h"
#include "editor/RunPanelViewModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace quorb;
using namespace quorb::editor;

std::vector<Sequenced<RunLogEntry>> LogEntries(std::int64_t firstSeq, std::int64_t count) {
  std::vector<Sequenced<RunLogEntry>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const QString node = QStringLiteral("node_%1").arg(i % 50);
    entries.push_back({firstSeq + i, RunLogEntry{DateTimeOffset::UtcNow(), "info", node, node + " completed (12ms)"}});
  }
  return entries;
}

std::vector<Sequenced<OutputLine>> OutputLines(std::int64_t firstSeq, std::int64_t count) {
  std::vector<Sequenced<OutputLine>> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const QString text = QStringLiteral("output line %1").arg(firstSeq + i);
    lines.push_back({firstSeq + i, OutputLine{OutputLineKind::StdOut, text}});
  }
  return lines;
}

void BM_RunPanelAppend(benchmark::State& state) {
  const std::int64_t batch = state.range(0);
  RunPanelViewModel panel([](const QString& id) -> std::optional<QString> { return id; }, [](const QString&) {});
  std::int64_t next = 1;
  panel.Append(LogEntries(next, 10'000), 0);
  next += 10'000;
  for (auto _ : state) {
    state.PauseTiming();
    auto entries = LogEntries(next, batch);
    next += batch;
    state.ResumeTiming();
    panel.Append(entries, 0);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RunPanelAppend)->Arg(100)->Arg(1'000)->Arg(10'500)->Unit(benchmark::kMicrosecond);

void BM_OutputAppend(benchmark::State& state) {
  const std::int64_t batch = state.range(0);
  auto node = std::make_shared<NodeViewModel>("n1", "Node", 0, 0);
  NodeOutputViewModel output(node, OutputSnapshot{OutputLines(1, 5'000), 0, 1});
  std::int64_t next = 5'001;
  for (auto _ : state) {
    state.PauseTiming();
    auto lines = OutputLines(next, batch);
    next += batch;
    state.ResumeTiming();
    // The store holds the newest 5,000 lines, so its oldest held number moves with the chunk.
    output.Append(lines, next - 5'001, next - 5'000);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_OutputAppend)->Arg(100)->Arg(5'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
