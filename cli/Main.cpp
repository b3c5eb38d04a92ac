// The quorb executable: `quorb run FLOW --output-format json`.
#include "cli/FlowRunner.h"
#include "cli/RunnerArguments.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <iterator>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

// The standard input read to its end; nothing when it is a terminal, so that a run started by hand does not
// wait for an end of input nobody means to type.
std::string ReadStandardInput() {
  if (::isatty(STDIN_FILENO) == 1) return {};
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<quorb::RunnerArguments> arguments =
      quorb::RunnerArguments::Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments) {
    std::cerr << quorb::RunnerArguments::kUsage << '\n';
    return 2;
  }

  // Read before the signals are taken over: until the run starts, an interrupt may simply end the process.
  std::ios::sync_with_stdio(false);
  const std::string input = ReadStandardInput();

  // Child processes run in process groups of their own, so an interrupt or termination of the runner would
  // not reach them: the signals are taken by one thread instead and stop the run, which ends its children.
  // They are blocked before any other thread starts, so every later thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::stop_source stop;
  std::thread watcher([&signals, &stop] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0 || received == SIGUSR1) return;
      if (stop.stop_requested()) _exit(1);  // a second signal: stop waiting for the run to wind down
      stop.request_stop();
    }
  });

  const int code = quorb::FlowRunner::Run(*arguments, input, std::cout, std::cerr, stop.get_token());

  pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();
  return code;
}
