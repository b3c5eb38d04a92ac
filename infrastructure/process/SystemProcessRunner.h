// The process runner over the operating system: direct start, pipes polled on a thread of the run, tree kill.
#pragma once

#include "core/abstractions/IProcessRunner.h"
#include "infrastructure/process/ChildGroups.h"

#include <memory>

namespace quorb {

// Runs each child with posix_spawnp (no shell) in a process group of its own, its standard streams on pipes
// that no other child can inherit, and one thread per run that polls the pipes, writes the standard input and
// notices the child's exit. Keeps no state between runs, so runs never wait on each other.
//
// A run ends when the child has exited and both output streams have ended (a descendant that keeps an output
// stream open keeps the run going). On the time limit or the caller's stop it kills the child's process tree,
// waits up to 5000 ms for the child, then gives the streams and the input writer up to 5 s to finish; the
// captures are snapshots taken after that, so nothing of the run outlives the call.
class SystemProcessRunner final : public IProcessRunner {
public:
  // Sets SIGPIPE to ignored in the application (once per process), so that writing to a child that closed its
  // input fails with an error instead of ending the application; children start with every signal at its
  // default and none blocked. Each child's process group is entered in `groups`, when given, from its start
  // until it is reaped. Thread-safe.
  explicit SystemProcessRunner(std::shared_ptr<ChildGroups> groups = nullptr);

  // See IProcessRunner::RunAsync. Output lines reach `request.OnOutputLine` on the run's own thread, standard
  // output and standard error interleaved, each stream in order. Thread-safe.
  ProcessResult RunAsync(const ProcessRequest& request, std::stop_token cancellation) override;

private:
  std::shared_ptr<ChildGroups> groups_;
};

}  // namespace quorb
