// bench-deps: quorb_process
// The cost of one run of /bin/true through SystemProcessRunner beside a bare posix_spawn + waitpid of it.
#include "infrastructure/process/SystemProcessRunner.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>


// Runs the same program by two routes, so the gap between the times is what the runner adds to a
// plain spawn and wait.
extern char** environ;

namespace {

void BarePosixSpawn(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    // The error number is the return value itself, so anything but 0 means no child to wait for.
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      return;
    }
    int status = 0;
    // Keeps the child's whole life inside the iteration and reaps it; otherwise zombies would pile
    // up.
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}

void SystemProcessRunnerRun(benchmark::State& state) {
  quorb::SystemProcessRunner runner;
  quorb::ProcessRequest request;
  request.FileName = "/bin/true";
  for (auto _ : state) {
    quorb::ProcessResult result = runner.RunAsync(request, {});
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace

// Wall-clock time, because a blocked wait uses hardly any CPU time here.
BENCHMARK(BarePosixSpawn)->Name("BarePosixSpawn/bin_true")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SystemProcessRunnerRun)->Name("SystemProcessRunner/bin_true")->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
