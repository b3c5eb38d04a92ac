// The entry of the widget benchmarks: an offscreen application (unless a platform is named), then the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace quorb::bench {

// Runs the registered benchmarks inside a QApplication on the offscreen platform unless QT_QPA_PLATFORM names
// another. `prepare` runs once on the new application before the first benchmark. Returns the exit code.
template <typename Prepare>
int RunOffscreenBenchmarks(int argc, char** argv, Prepare prepare) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  prepare(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

inline int RunOffscreenBenchmarks(int argc, char** argv) {
  return RunOffscreenBenchmarks(argc, argv, [](QApplication&) {});
}

}  // namespace quorb::bench
