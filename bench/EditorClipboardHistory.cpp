// bench-deps: quorb_editor quorb_testkit quorb_nodes_registration quorb_process quorb_http quorb_llm quorb_filesystem quorb_infra_automation quorb_secrets
// The flow editor's copy, paste, undo and redo at sizes a person may reach: copying and pasting a selection of
// 500 nodes joined by 2,000 connections (the clipboard's limits are 500 and 2,000), one undo and one redo of a
// moved node on a 5,000-node flow (each rebuilds the whole graph apart and swaps it in; the canvas keeps the
// view models of what did not change), and the undo of deleting every fifth node of that flow, which must build
// 1,000 node view models and reset the canvas lists. Each must stay well under the 100 ms a person notices.
#include "editor/GraphEditorViewModel.h"

#include "core/concurrency/WorkerPool.h"
#include "core/registry/NodeRegistry.h"
#include "infrastructure/automation/ProcessAutomationRunner.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/llm/SystemLlmClient.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "mvvm/UiDispatcher.h"
#include "nodes/registration/BuiltinNodes.h"
#include "nodes/scopes/ProcessHosts.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorb;
using namespace quorb::editor;

class IdleUi final : public IUiDispatcher {
public:
  void Post(std::function<void()>) override {}
  bool IsUiThread() const override { return true; }
};

std::shared_ptr<NodeRegistry> Builtins() {
  auto registry = std::make_shared<NodeRegistry>();
  const auto runner = std::make_shared<SystemProcessRunner>();
  RegisterBuiltinNodes(*registry, BuiltinNodeServices{
                                      .ProcessRunner = runner,
                                      .Credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>()),
                                      .HttpClient = std::make_shared<SystemHttpClient>(),
                                      .FileSystem = std::make_shared<SystemFileSystem>(),
                                      .LlmClient = std::make_shared<SystemLlmClient>(),
                                      .ProcessHost = std::make_shared<NotSupportedProcessHost>(),
                                      .ExecutableResolver = std::make_shared<PassThroughExecutableResolver>(),
                                      .AutomationRunner = std::make_shared<automation::ProcessAutomationRunner>(runner),
                                  });
  return registry;
}

struct Setup {
  std::shared_ptr<NodeRegistry> registry = Builtins();
  WorkerPool pool;
  IdleUi ui;

  std::unique_ptr<GraphEditorViewModel> Editor(const std::shared_ptr<GraphModel>& graph) {
    auto editor = std::make_unique<GraphEditorViewModel>(graph, registry, std::make_shared<GraphExecutor>(registry, pool),
                                                         std::make_shared<DebugController>(registry), nullptr, nullptr,
                                                         ui, pool);
    editor->Hydrate();
    editor->HydrateVariables({{"region", "eu"}});
    return editor;
  }
};

// `nodes` five-input text formatters, each fed by up to five earlier ones, `connections` connections in all.
std::shared_ptr<GraphModel> Mesh(const std::shared_ptr<NodeRegistry>& registry, int nodes, int connections) {
  auto graph = std::make_shared<GraphModel>(registry);
  int made = 0;
  for (int i = 0; i < nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    NodeModel& node = graph->AddNode("text.format", id, (i % 25) * 200.0, (i / 25) * 120.0);
    node.SetParameter("inputCount", "5");
    node.SetParameter("template", "{in1} {in2}");
    graph->ReconcileInputs(id);
    for (int k = 1; k <= 5 && k <= i && made < connections; ++k) {
      if (graph->Connect("n" + std::to_string(i - k), "result", id, "in" + std::to_string(k))) ++made;
    }
  }
  return graph;
}

std::shared_ptr<GraphModel> Chain(const std::shared_ptr<NodeRegistry>& registry, int nodes) {
  auto graph = std::make_shared<GraphModel>(registry);
  graph->AddNode("input.value", "n0", 0, 0);
  for (int i = 1; i < nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    graph->AddNode("text.concat", id, i * 10.0, 0);
    graph->Connect("n" + std::to_string(i - 1), i == 1 ? "value" : "result", id, "a");
  }
  return graph;
}

void BM_Copy(benchmark::State& state) {
  Setup setup;
  const auto editor = setup.Editor(Mesh(setup.registry, 500, 2000));
  editor->SelectAllCommand().Execute();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::optional<QString> text = editor->CopySelection();
    bytes = static_cast<std::size_t>(text->size());
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["nodes"] = 500;
  state.counters["connections"] = static_cast<double>(editor->Graph().Connections().size());
  state.counters["chars"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

void BM_Paste(benchmark::State& state) {
  Setup setup;
  QString text;
  {
    const auto source = setup.Editor(Mesh(setup.registry, 500, 2000));
    source->SelectAllCommand().Execute();
    text = *source->CopySelection();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = setup.Editor(std::make_shared<GraphModel>(setup.registry));
    state.ResumeTiming();
    const bool pasted = editor->PasteSelection(text);
    benchmark::DoNotOptimize(pasted);
    state.PauseTiming();
    if (!pasted || editor->Connections().Count() != 2000) state.SkipWithError("the paste did not take everything");
    editor.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = 500;
  state.counters["connections"] = 2000;
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond);

// One undo (timed) and the redo that puts the state back (not timed), or the other way round.
void UndoRedo(benchmark::State& state, bool timeUndo) {
  Setup setup;
  const auto editor = setup.Editor(Chain(setup.registry, 5000));
  editor->Nodes()[0]->SetLocation(QPointF(-50, -50));
  editor->NodesDragCompletedCommand().Execute();
  for (auto _ : state) {
    if (!timeUndo) state.PauseTiming();
    editor->UndoCommand().Execute();
    if (!timeUndo) state.ResumeTiming();
    if (timeUndo) state.PauseTiming();
    editor->RedoCommand().Execute();
    if (timeUndo) state.ResumeTiming();
  }
  if (editor->Nodes().Count() != 5000 || !editor->RunStatus().isEmpty()) state.SkipWithError("the restore failed");
  state.counters["nodes"] = 5000;
}

void BM_Undo(benchmark::State& state) { UndoRedo(state, true); }
void BM_Redo(benchmark::State& state) { UndoRedo(state, false); }
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redo)->Unit(benchmark::kMillisecond);

// One recorded edit on a 5,000-node flow: a moved node written back at the end of a drag, which captures the
// whole flow for the history.
void BM_RecordDrag(benchmark::State& state) {
  Setup setup;
  const auto editor = setup.Editor(Chain(setup.registry, 5000));
  double x = 0;
  for (auto _ : state) {
    editor->Nodes()[0]->SetLocation(QPointF(x += 1, 0));
    editor->NodesDragCompletedCommand().Execute();
  }
  state.counters["nodes"] = 5000;
}
BENCHMARK(BM_RecordDrag)->Unit(benchmark::kMillisecond);

// The undo (timed) of deleting 1,000 scattered nodes of 5,000, and the redo that deletes them again (not timed).
void BM_UndoScatteredDelete(benchmark::State& state) {
  Setup setup;
  const auto editor = setup.Editor(Chain(setup.registry, 5000));
  std::vector<std::shared_ptr<NodeViewModel>> selection;
  for (std::size_t i = 0; i < editor->Nodes().Count(); i += 5) selection.push_back(editor->Nodes()[i]);
  editor->SelectedNodes().ResetTo(std::move(selection));
  editor->RemoveSelectedNodesCommand().Execute();
  if (editor->Nodes().Count() != 4000) state.SkipWithError("the delete did not take");
  for (auto _ : state) {
    editor->UndoCommand().Execute();
    state.PauseTiming();
    editor->RedoCommand().Execute();
    state.ResumeTiming();
  }
  if (editor->Nodes().Count() != 4000 || !editor->RunStatus().isEmpty()) state.SkipWithError("the restore failed");
  state.counters["nodes"] = 5000;
  state.counters["rebuilt"] = 1000;
}
BENCHMARK(BM_UndoScatteredDelete)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
