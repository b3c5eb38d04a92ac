// bench-deps: quorb_nodes_shell quorb_process quorb_secrets
// The cost of one shell.run activation of /bin/true beside a bare posix_spawn + waitpid of it.
#include "infrastructure/process/SystemProcessRunner.h"
#include "nodes/shell/ShellNode.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

// Both benchmarks start the same program once per iteration and wait for it to end, so the gap
// between their times is what the shell node and its process runner add.
extern char** environ;

namespace {

void BarePosixSpawn(benchmark::State& state) {
  // posix_spawn takes argv as pointers to non-const char, so the path sits in a writable array
  // rather than a literal.
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      return;
    }
    int status = 0;
    // Waiting puts the child's whole life inside the measured time and reaps it, so zombies don't
    // pile up over the iterations.
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}

void ShellRunActivation(benchmark::State& state) {
  // Built once, outside the timed loop; the Create call is timed with each activation.
  quorb::ShellNodeFactory factory(std::make_shared<quorb::SystemProcessRunner>(),
                                  std::make_shared<quorb::CredentialStore>(std::make_shared<quorb::NoSecretStore>()));
  quorb::NodeExecutionInput input;
  input.Parameters = {{"command", "/bin/true"}};
  for (auto _ : state) {
    quorb::NodeResult result = factory.Create()->ExecuteAsync(input, {});
    if (result.Status != quorb::NodeStatus::Success) {
      state.SkipWithError("shell.run failed");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace

// Wall time is needed because the child's work and the wait for it don't count as this thread's
// CPU time.
BENCHMARK(BarePosixSpawn)->Name("BarePosixSpawn/bin_true")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ShellRunActivation)->Name("ShellRun/bin_true")->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
