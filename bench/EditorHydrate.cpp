// bench-deps: quorb_editor quorb_testkit
// The flow editor over a large flow: building every node, connector and connection view model of a chain of N
// nodes (Hydrate, with its connected-state pass, scope analysis and flow-contract check), and recording one
// edit (MarkChanged: a snapshot of the graph and the scope analysis again). Undo and redo rebuild the view
// models the same way, so Hydrate at 5,000 nodes must stay well under the 100 ms a person notices.
#include "editor/GraphEditorViewModel.h"

#include "core/concurrency/WorkerPool.h"
#include "mvvm/UiDispatcher.h"
#include "tests/kit/FakeNodes.h"
#include "tests/kit/KitRegistry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace quorb;
using namespace quorb::editor;

// Nothing is posted during these measurements; the editor only needs a dispatcher to exist.
class IdleUi final : public IUiDispatcher {
public:
  void Post(std::function<void()>) override {}
  bool IsUiThread() const override { return true; }
};

std::shared_ptr<GraphModel> Chain(const std::shared_ptr<NodeRegistry>& registry, int nodes) {
  auto graph = std::make_shared<GraphModel>(registry);
  graph->AddNode(testkit::kSource, "n0", 0, 0);
  for (int i = 1; i < nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    graph->AddNode(testkit::kPass, id, i * 10.0, 0);
    graph->Connect("n" + std::to_string(i - 1), "out", id, "in");
  }
  return graph;
}

struct Setup {
  std::shared_ptr<NodeRegistry> registry = testkit::MakeKitRegistry();
  WorkerPool pool;
  IdleUi ui;

  std::unique_ptr<GraphEditorViewModel> Editor(const std::shared_ptr<GraphModel>& graph) {
    return std::make_unique<GraphEditorViewModel>(graph, registry, std::make_shared<GraphExecutor>(registry, pool),
                                                  std::make_shared<DebugController>(registry), nullptr, nullptr, ui,
                                                  pool);
  }
};

void BM_Hydrate(benchmark::State& state) {
  Setup setup;
  const auto graph = Chain(setup.registry, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = setup.Editor(graph);
    state.ResumeTiming();
    editor->Hydrate();
    benchmark::DoNotOptimize(editor->Connections().Count());
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Hydrate)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_MarkChanged(benchmark::State& state) {
  Setup setup;
  const auto graph = Chain(setup.registry, static_cast<int>(state.range(0)));
  auto editor = setup.Editor(graph);
  editor->Hydrate();
  for (auto _ : state) editor->MarkChanged();
  state.counters["nodes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MarkChanged)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
