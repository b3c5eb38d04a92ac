// bench-deps: quorb_views quorb_shell quorb_editor_control quorb_secrets
// The main window with a 5,000-node flow open (text nodes in a grid, each joined to its right neighbour) on
// an offscreen 1200 × 800 window: one pan step, one zoom step (each through the editor's viewport, the
// canvas following, then one repaint) at zoom 1 and zoomed out to fit the whole flow, and one run refresh
// that changes the state of all 5,000 cards, as the editor's 50 ms refresh does, then repaints.
#include "app/shell/CompositionRoot.h"
#include "app/views/AppStyle.h"
#include "app/views/MainWindow.h"
#include "app/views/NodeCanvas.h"
#include "secrets/NoSecretStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>

#include <memory>
#include <string>

namespace {

using namespace quorb;

constexpr int kNodes = 5000;
constexpr int kColumns = 100;

struct Desktop {
  Desktop() {
    CompositionRoot::Options options;
    options.CreateSecretStore = [](SecretStoreWarning) -> std::shared_ptr<IPlatformSecretStore> {
      return std::make_shared<NoSecretStore>();
    };
    root = std::make_unique<CompositionRoot>(options);
    shell = root->Shell();
    window = std::make_unique<views::MainWindow>();
    window->SetDataContext(shell.get());
    window->show();
    window->Canvas().viewport()->installEventFilter(&counter);
    editor::GraphEditorViewModel& editor = *window->Editor();
    GraphModel& graph = editor.Graph();
    for (int i = 0; i < kNodes; ++i) {
      graph.AddNode("text.format", "n" + std::to_string(i), (i % kColumns) * 240.0, (i / kColumns) * 160.0);
    }
    for (int i = 0; i + 1 < kNodes; ++i) {
      if ((i + 1) % kColumns != 0) graph.Connect("n" + std::to_string(i), "result", "n" + std::to_string(i + 1), "in1");
    }
    editor.Hydrate();
    Settle();
  }
  ~Desktop() {
    window.reset();
    shell->Dispose();
  }
  // One frame, as the event loop runs it: the posted work and the one repaint it asks for; a repaint is
  // forced only when none was asked for.
  void Settle() {
    const int before = paints;
    QCoreApplication::processEvents();
    if (paints == before) window->Canvas().viewport()->repaint();
  }

  std::unique_ptr<CompositionRoot> root;
  std::shared_ptr<ShellViewModel> shell;
  std::unique_ptr<views::MainWindow> window;
  int paints = 0;
  // Counts the canvas's paints.
  struct Counter final : QObject {
    explicit Counter(int& count) : count_(count) {}
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count_;
      return false;
    }
    int& count_;
  } counter{paints};
};

// Built on first use, dropped before the application object.
std::unique_ptr<Desktop> shared;

Desktop& Shared() {
  if (!shared) shared = std::make_unique<Desktop>();
  return *shared;
}

void BM_MainWindowPanStep(benchmark::State& state) {
  Desktop& desktop = Shared();
  editor::GraphEditorViewModel& editor = *desktop.window->Editor();
  double x = 0;
  for (auto _ : state) {
    x += 24;
    editor.SetViewportLocation(QPointF(x, 0));
    desktop.Settle();
  }
  editor.SetViewportLocation(QPointF(0, 0));
}
BENCHMARK(BM_MainWindowPanStep)->Unit(benchmark::kMillisecond);

void BM_MainWindowZoomStep(benchmark::State& state) {
  Desktop& desktop = Shared();
  editor::GraphEditorViewModel& editor = *desktop.window->Editor();
  bool in = false;
  for (auto _ : state) {
    in = !in;
    editor.SetViewportZoom(in ? 1.25 : 1.0);
    desktop.Settle();
  }
  editor.SetViewportZoom(1.0);
}
BENCHMARK(BM_MainWindowZoomStep)->Unit(benchmark::kMillisecond);

// Zoomed out to fit the whole flow (the canvas's own fit, the editor following), for the duration of a case.
class ZoomedOutToFit {
public:
  explicit ZoomedOutToFit(Desktop& desktop) : desktop_(desktop) {
    desktop_.window->Canvas().FitToScreen();
    desktop_.Settle();
  }
  ~ZoomedOutToFit() {
    editor::GraphEditorViewModel& editor = *desktop_.window->Editor();
    editor.SetViewportZoom(1.0);
    editor.SetViewportLocation(QPointF(0, 0));
    desktop_.Settle();
  }
  ZoomedOutToFit(const ZoomedOutToFit&) = delete;
  ZoomedOutToFit& operator=(const ZoomedOutToFit&) = delete;

private:
  Desktop& desktop_;
};

void BM_MainWindowPanStepZoomedOut(benchmark::State& state) {
  Desktop& desktop = Shared();
  ZoomedOutToFit fit(desktop);
  editor::GraphEditorViewModel& editor = *desktop.window->Editor();
  const QPointF origin = editor.ViewportLocation();
  double d = 0;
  for (auto _ : state) {
    // Seven pixels a step, as a drag would move it.
    d = d > 4000 ? 0 : d + 7 / editor.ViewportZoom();
    editor.SetViewportLocation(origin + QPointF(d, d / 2));
    desktop.Settle();
  }
  state.counters["zoom"] = editor.ViewportZoom();
}
BENCHMARK(BM_MainWindowPanStepZoomedOut)->Unit(benchmark::kMillisecond);

void BM_MainWindowZoomStepZoomedOut(benchmark::State& state) {
  Desktop& desktop = Shared();
  ZoomedOutToFit fit(desktop);
  canvas::MeshlyEditor& canvas = desktop.window->Canvas();
  const canvas::Point centre{canvas.ViewportLocation().X + canvas.ViewportSize().Width / 2,
                             canvas.ViewportLocation().Y + canvas.ViewportSize().Height / 2};
  bool in = true;
  for (auto _ : state) {
    canvas.ZoomAtPosition(in ? 1.1 : 1 / 1.1, centre);
    in = !in;
    desktop.Settle();
  }
  state.counters["zoom"] = canvas.ViewportZoom();
}
BENCHMARK(BM_MainWindowZoomStepZoomedOut)->Unit(benchmark::kMillisecond);

// One run refresh and its frame; kept out of line so that a profiler can count it alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*RunRefreshFrame*').
[[gnu::noinline]] void RunRefreshFrame(Desktop& desktop, bool running) {
  for (const auto& node : desktop.window->Editor()->Nodes()) {
    node->SetStatus(running ? editor::NodeExecutionState::Running : editor::NodeExecutionState::Success);
    node->SetGlowBright(running);
  }
  desktop.Settle();
}

void BM_MainWindowRunRefreshOf5000Cards(benchmark::State& state) {
  Desktop& desktop = Shared();
  bool running = false;
  for (auto _ : state) {
    running = !running;
    RunRefreshFrame(desktop, running);
  }
}
BENCHMARK(BM_MainWindowRunRefreshOf5000Cards)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  views::ApplyApplicationLook(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shared.reset();
  return 0;
}
