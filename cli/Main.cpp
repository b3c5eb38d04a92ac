// The quorb executable: `quorb run FLOW --output-format json` and `quorb convert FILE --to json|yaml`.
#include "cli/ConvertCommand.h"
#include "cli/FlowRunner.h"
#include "cli/RunnerArguments.h"
#include "cli/RunnerDocuments.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <iterator>
#include <new>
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

int Serve(const quorb::RunnerArguments& arguments) {
  std::ios::sync_with_stdio(false);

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
  // A second signal, or one before the run has started, ends the process at once (see RunnerSession), so an
  // interrupt while the input or the flow is still being read ends the runner with its failure document too.
  quorb::RunnerSession session;
  std::thread watcher([&signals, &session] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0 || received == SIGUSR1) return;
      session.OnSignal();
    }
  });

  // Ends the signal thread on every way out.
  struct WatcherStop {
    std::thread& watcher;
    ~WatcherStop() {
      pthread_kill(watcher.native_handle(), SIGUSR1);
      watcher.join();
    }
  } watcherStop{watcher};

  std::string input;
  try {
    input = ReadStandardInput();
  } catch (const std::bad_alloc&) {
    std::cerr << "quorb: " << quorb::RunnerDocuments::kOutOfMemory << '\n';
    if (session.ClaimDocument()) std::cout << quorb::RunnerDocuments::kOutOfMemoryDocument << std::endl;
    return 1;
  }
  return quorb::FlowRunner::Run(arguments, input, std::cout, std::cerr, session);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Converting only reads one file and writes another: none of the run's input, signal or child handling
  // applies to it.
  if (!words.empty() && words.front() == "convert") {
    return quorb::ConvertCommand::Main(std::vector<std::string>(words.begin() + 1, words.end()), std::cout, std::cerr);
  }
  const std::optional<quorb::RunnerArguments> arguments = quorb::RunnerArguments::Parse(words);
  if (!arguments) {
    std::cerr << quorb::RunnerArguments::kUsage << '\n';
    return 2;
  }
  // The run and the input report their own failures; these are the runner's own before it (starting its signal
  // thread).
  try {
    return Serve(*arguments);
  } catch (const std::bad_alloc&) {
    std::cerr << "quorb: " << quorb::RunnerDocuments::kOutOfMemory << '\n';
    std::cout << quorb::RunnerDocuments::kOutOfMemoryDocument << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "quorb: " << e.what() << '\n';
    std::cout << quorb::RunnerDocuments::Failure(e.what()) << std::endl;
  }
  return 1;
}
