// bench-deps: quorb_views quorb_shell quorb_editor_control quorb_secrets
// Opening a flow file into a new tab of the main window, as the picker's Enter does it: the shell reads and
// parses the file on the pool (laying out a flow written without positions), builds the tab's editor and its
// view models, the window builds the canvas's cards and connections, and the canvas paints its first frame.
// On an offscreen 1200 × 800 window, for 1,000, 5,000 and 33,000 nodes with positions and 5,000 without, then
// closing the tab again.
//
// Time: from the open request to the first canvas frame that shows the new tab, when the window answers again
// (goal for 5,000 nodes: under a second). Counters: `built_ms`, until every card and connection of the flow is
// on the canvas (a large flow gets them over several turns of the event loop, those in view first); `stall_ms`,
// the longest the UI thread went without returning to its event loop until then (measured by a 2 ms heartbeat
// timer; goal: under 250 ms); `close_ms` and `close_stall_ms`, the same for closing the tab; `kb_per_node`, how
// much the resident set grew with the first open, per node.
#include "app/shell/CompositionRoot.h"
#include "app/views/AppStyle.h"
#include "app/views/MainWindow.h"
#include "app/views/NodeCanvas.h"
#include "secrets/NoSecretStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace quorb;

// `count` text.format nodes in rows of 100, each fed by its left neighbour; positions on a 240 × 160 grid when
// `positioned`. JSON, as large flows written by tools usually are.
std::string Flow(int count, bool positioned) {
  constexpr int kColumns = 100;
  std::string text =
      "{\n  \"schemaVersion\": \"0.1\",\n  \"id\": \"f_bench\",\n  \"name\": \"Bench\",\n  \"nodes\": [\n";
  for (int i = 0; i < count; ++i) {
    text += "    {\"id\": \"n" + std::to_string(i) +
            "\", \"typeId\": \"text.format\", \"parameters\": {\"inputCount\": \"2\", \"template\": \"{in1} {in2}\"}";
    if (positioned) {
      text += ", \"ui\": {\"x\": " + std::to_string((i % kColumns) * 240) + ", \"y\": " +
              std::to_string((i / kColumns) * 160) + "}";
    }
    text += i + 1 < count ? "},\n" : "}\n";
  }
  text += "  ],\n  \"connections\": [\n";
  bool first = true;
  for (int i = 0; i + 1 < count; ++i) {
    if ((i + 1) % kColumns == 0) continue;
    text += std::string(first ? "" : ",\n") + "    {\"id\": \"c" + std::to_string(i) + "\", \"fromNode\": \"n" +
            std::to_string(i) + "\", \"fromPort\": \"result\", \"toNode\": \"n" + std::to_string(i + 1) +
            "\", \"toPort\": \"in1\"}";
    first = false;
  }
  text += "\n  ]\n}\n";
  return text;
}

double ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  }
  return 0;
}

// The longest time the UI thread spent away from its event loop while it runs: a 2 ms timer notes the gaps
// between its ticks.
class StallMeter {
public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      worst_ = std::max(worst_, clock_.restart());
    });
  }
  void Start() {
    worst_ = 0;
    clock_.start();
    timer_.start();
  }
  // Stops and returns the longest gap, in milliseconds.
  double Stop() {
    timer_.stop();
    return static_cast<double>(std::max(worst_, clock_.elapsed()));
  }

private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worst_ = 0;
};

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
    window->resize(1200, 800);
    window->show();
    window->Canvas().viewport()->installEventFilter(&counter);
    messages = shell->ShowMessageInteraction().RegisterHandler([](const QString& text) {
      // A flow that fails to open would make every iteration a no-op: say so rather than report its time.
      std::fprintf(stderr, "open failed: %s\n", text.toStdString().c_str());
      std::abort();
      return Unit{};
    });
    Idle();
  }
  ~Desktop() {
    messages.Dispose();
    window.reset();
    shell->Dispose();
  }
  // Runs the event loop until nothing is pending.
  static void Idle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Runs the event loop until `done` holds and the canvas painted at least once after that.
  void RunUntil(const bool& done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const int before = paints;
    while (paints == before) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<CompositionRoot> root;
  std::shared_ptr<ShellViewModel> shell;
  std::unique_ptr<views::MainWindow> window;
  Disposable messages;
  int paints = 0;
  struct Counter final : QObject {
    explicit Counter(int& count) : count_(count) {}
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count_;
      return false;
    }
    int& count_;
  } counter{paints};
};

void OpenFlowInWindow(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool positioned = state.range(1) != 0;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("quorb-open-" + std::to_string(::getpid()) + ".quorbflow"))
                               .string();
  std::ofstream(path) << Flow(count, positioned);

  Desktop desktop;
  StallMeter meter;
  double openStall = 0, closeStall = 0, closeMs = 0, builtMs = 0, grownKiB = -1;
  for (auto _ : state) {
    const double before = ResidentKiB();
    bool opened = false;
    QElapsedTimer building;
    building.start();
    meter.Start();
    desktop.shell->OpenByPathAsync(QString::fromStdString(path), [&] { opened = true; });
    desktop.RunUntil(opened);
    state.PauseTiming();
    while (!desktop.window->Canvas().AreContainersSettled()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    builtMs = std::max(builtMs, static_cast<double>(building.elapsed()));
    openStall = std::max(openStall, meter.Stop());
    if (grownKiB < 0) grownKiB = ResidentKiB() - before;
    // Closing the tab as its close button does: the unsaved-changes question never comes up for a clean tab.
    const std::size_t open = desktop.shell->Documents().Count();
    QElapsedTimer closing;
    closing.start();
    meter.Start();
    desktop.shell->CloseTabCommand().Execute(desktop.shell->ActiveDocument());
    while (desktop.shell->Documents().Count() == open) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    QCoreApplication::processEvents();
    closeStall = std::max(closeStall, meter.Stop());
    closeMs = std::max(closeMs, static_cast<double>(closing.elapsed()));
    Desktop::Idle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = count;
  state.counters["built_ms"] = builtMs;
  state.counters["stall_ms"] = openStall;
  state.counters["close_ms"] = closeMs;
  state.counters["close_stall_ms"] = closeStall;
  state.counters["kb_per_node"] = grownKiB * 1024.0 / 1000.0 / count;
  std::filesystem::remove(path);
}

BENCHMARK(OpenFlowInWindow)
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({5000, 0})
    ->Args({33000, 1})
    ->ArgNames({"nodes", "positions"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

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
