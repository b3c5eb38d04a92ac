// bench-deps: quorb_shell quorb_testkit
// Opening a flow file into a new tab through the shell — reading and parsing it on the pool, laying out a flow
// written without positions, and building the tab — for 1,000 and 5,000 nodes (goal: 5,000 under a second).
// The tab's editor here is the tests' stand-in, so building the canvas view models is not in these figures.
#include "app/shell/ShellTestEditors.h"
#include "app/shell/ShellViewModel.h"
#include "core/concurrency/SystemClock.h"
#include "core/concurrency/WorkerPool.h"
#include "kit/KitRegistry.h"
#include "mvvm/UiDispatcher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quorb;

// `count` merge.join nodes in rows of ten chains, no positions.
std::string Flow(int count) {
  std::string text = "schemaVersion: \"0.1\"\nid: f_bench\nnodes:\n";
  for (int i = 0; i < count; ++i) {
    text += "  - id: n" + std::to_string(i) + "\n    typeId: merge.join\n    parameters:\n      inputCount: \"2\"\n";
  }
  text += "connections:\n";
  for (int i = 10; i < count; ++i) {
    text += "  - id: c" + std::to_string(i) + "\n    fromNode: n" + std::to_string(i - 10) +
            "\n    fromPort: out\n    toNode: n" + std::to_string(i) + "\n    toPort: in" + std::to_string(1 + i % 2) +
            "\n";
  }
  return text;
}

void OpenFlowIntoTab(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("quorb-open-" + std::to_string(::getpid()) + ".quorbflow")).string();
  std::ofstream(path) << Flow(count);

  auto registry = testkit::MakeKitRegistry();
  auto serializer = std::make_shared<GraphSerializer>();
  QtUiDispatcher ui;
  WorkerPool pool;
  ShellServices services;
  services.Editors = [](std::shared_ptr<GraphModel> graph) {
    return std::make_shared<testing::StandInEditor>(std::move(graph));
  };
  services.Registry = registry;
  services.Files = std::make_shared<FlowFileService>(serializer);
  services.Codec = std::make_shared<FlowSourceCodec>(serializer, registry);
  services.Clock = SystemClock::Instance();
  ShellViewModel shell(services, ui, pool);
  // A flow that fails to open would make every iteration a no-op: say so rather than report its time.
  Disposable messages = shell.ShowMessageInteraction().RegisterHandler([](const QString& text) {
    std::fprintf(stderr, "open failed: %s\n", text.toStdString().c_str());
    std::abort();
    return Unit{};
  });

  for (auto _ : state) {
    bool opened = false;
    shell.OpenByPathAsync(QString::fromStdString(path), [&] { opened = true; });
    while (!opened) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    state.PauseTiming();
    shell.RemoveDocument(shell.ActiveDocument());
    state.ResumeTiming();
  }
  state.counters["nodes"] = count;
  std::filesystem::remove(path);
}

BENCHMARK(OpenFlowIntoTab)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
