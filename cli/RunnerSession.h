// RunnerSession: what the runner's signal thread shares with its run, and the one way the process ends early.
#pragma once

#include "infrastructure/process/ChildGroups.h"

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>

namespace quorb {

// The signal thread calls OnSignal; the main thread loads the flow, calls BeginRun before it starts the run,
// and ClaimDocument before it prints the result document.
//
// The first interrupt stops the run, which then ends its children and prints its document as usual. Before
// the run has started there is nothing to wind down, so an interrupt then, or a second interrupt at any time,
// ends the process at once from the signal thread: every child process group is killed, the failure document
// is printed and the process exits with 1. Exactly one thread prints the document: if the signal thread has
// taken the exit, BeginRun and ClaimDocument never return (the process is ending).
class RunnerSession {
public:
  RunnerSession();
  RunnerSession(const RunnerSession&) = delete;
  RunnerSession& operator=(const RunnerSession&) = delete;

  // The run's cancellation. Thread-safe.
  std::stop_token StopToken() const noexcept { return stop_.get_token(); }

  // The process groups of the run's children; give it to the process runner. Thread-safe.
  const std::shared_ptr<ChildGroups>& Children() const noexcept { return children_; }

  // Marks the end of loading. Main thread only.
  void BeginRun();

  // True for the main thread, which then prints the result document. Main thread only.
  bool ClaimDocument();

  // An interrupt, termination or hang-up arrived. Signal thread only.
  void OnSignal() noexcept;

private:
  enum Phase : int { kLoading, kRunning, kDocument, kAbandoned };

  // Kills the children, prints the failure document and exits with 1, unless the main thread already prints.
  void Abandon(int from) noexcept;
  [[noreturn]] static void WaitForExit() noexcept;

  std::stop_source stop_;
  std::shared_ptr<ChildGroups> children_;
  std::atomic<int> phase_{kLoading};
  // Made ahead, so that ending the process needs no allocation.
  std::string failureDocument_;
  std::string failureDiagnostic_;
};

}  // namespace quorb
