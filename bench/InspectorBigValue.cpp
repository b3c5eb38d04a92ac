// bench-deps: quorb_views quorb_shell quorb_editor_control quorb_secrets
// The inspector of the main window with a node whose last run left a large value on its output (as a command
// printing up to the ten-megabyte capture cap does): selecting the node right after the run (the editor turns
// the value into text, the inspector builds its last-run rows and the window repaints), selecting it again
// later, and one repaint of the inspector while it shows the value. On an offscreen 1200 × 800 window, for
// values of 100 KB, 1 MB and 10 MiB. Goal: selecting stays under 50 ms at 10 MiB.
#include "app/shell/CompositionRoot.h"
#include "app/views/AppStyle.h"
#include "app/views/InspectorView.h"
#include "app/views/MainWindow.h"
#include "core/dataflow/ExecutionResult.h"
#include "secrets/NoSecretStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>

namespace {

using namespace quorb;

struct Desktop {
  explicit Desktop(std::size_t bytes) {
    CompositionRoot::Options options;
    options.CreateSecretStore = [](SecretStoreWarning) -> std::shared_ptr<IPlatformSecretStore> {
      return std::make_shared<NoSecretStore>();
    };
    root = std::make_unique<CompositionRoot>(options);
    shell = root->Shell();
    window = std::make_unique<views::MainWindow>();
    window->SetDataContext(shell.get());
    window->resize(1200, 800);
    window->show();
    editor::GraphEditorViewModel& editor = *window->Editor();
    editor.Graph().AddNode("text.format", "print", 40, 40);
    editor.Hydrate();
    node = editor.Nodes().At(0);
    // Lines of 120 characters, as a chatty command prints them.
    std::string value;
    value.reserve(bytes);
    while (value.size() < bytes) value += std::string(119, 'x') + '\n';
    value.resize(bytes);
    payload = Value(std::move(value));
    NewRun();
    Settle();
  }
  // A run's result holding the value, as the end of a run hands it to the editor.
  void NewRun() const {
    auto result = std::make_shared<ExecutionResult>();
    result->PortValues[PortKey{"print", "result"}] = payload;
    window->Editor()->SetLastResult(result);
  }
  ~Desktop() {
    window.reset();
    shell->Dispose();
  }
  // The posted work and the repaint it asked for, as one turn of the event loop runs them.
  static void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  views::InspectorView& Inspector() const { return *window->findChild<views::InspectorView*>(); }

  std::unique_ptr<CompositionRoot> root;
  std::shared_ptr<ShellViewModel> shell;
  std::unique_ptr<views::MainWindow> window;
  editor::GraphEditorViewModel::NodePtr node;
  Value payload;
};

void SelectNodeAfterARun(benchmark::State& state) {
  Desktop desktop(static_cast<std::size_t>(state.range(0)));
  editor::GraphEditorViewModel& editor = *desktop.window->Editor();
  for (auto _ : state) {
    state.PauseTiming();
    desktop.NewRun();
    Desktop::Settle();
    state.ResumeTiming();
    editor.SetSelectedNode(desktop.node);
    Desktop::Settle();
    desktop.Inspector().repaint();
    state.PauseTiming();
    editor.SetSelectedNode(nullptr);
    Desktop::Settle();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(state.range(0));
}
BENCHMARK(SelectNodeAfterARun)->Arg(100'000)->Arg(1'000'000)->Arg(10'485'760)->Unit(benchmark::kMillisecond);

void SelectNodeAgain(benchmark::State& state) {
  Desktop desktop(static_cast<std::size_t>(state.range(0)));
  editor::GraphEditorViewModel& editor = *desktop.window->Editor();
  for (auto _ : state) {
    editor.SetSelectedNode(desktop.node);
    Desktop::Settle();
    desktop.Inspector().repaint();
    state.PauseTiming();
    editor.SetSelectedNode(nullptr);
    Desktop::Settle();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(state.range(0));
}
BENCHMARK(SelectNodeAgain)->Arg(100'000)->Arg(1'000'000)->Arg(10'485'760)->Unit(benchmark::kMillisecond);

void RepaintInspectorShowingBigValue(benchmark::State& state) {
  Desktop desktop(static_cast<std::size_t>(state.range(0)));
  desktop.window->Editor()->SetSelectedNode(desktop.node);
  Desktop::Settle();
  for (auto _ : state) desktop.Inspector().repaint();
  state.counters["bytes"] = static_cast<double>(state.range(0));
}
BENCHMARK(RepaintInspectorShowingBigValue)->Arg(10'485'760)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  views::ApplyApplicationLook(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
