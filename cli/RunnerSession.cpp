// Ending the runner early from its signal thread.
#include "cli/RunnerSession.h"

#include "cli/RunnerDocuments.h"
#include "core/concurrency/Cancellation.h"

#include <unistd.h>

#include <cerrno>

namespace quorb {
namespace {

// Settles through one atomic phase whether the main thread or the signal thread ends the process.
// Each move is a compare-exchange, so a phase can be left by one thread only. A main thread that
// finds the phase abandoned sleeps until the exit.
void WriteAll(int fd, const std::string& text) noexcept {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

RunnerSession::RunnerSession()
    : children_(std::make_shared<ChildGroups>()),
      failureDocument_(RunnerDocuments::Failure(OperationCanceledError().what()) + "\n"),
      failureDiagnostic_(std::string("quorb: ") + OperationCanceledError().what() + "\n") {}

void RunnerSession::BeginRun() {
  int expected = kLoading;
  if (!phase_.compare_exchange_strong(expected, kRunning)) WaitForExit();
}

bool RunnerSession::ClaimDocument() {
  if (phase_.load() == kDocument) return true;  // already ours: only the main thread claims
  int expected = kRunning;
  if (phase_.compare_exchange_strong(expected, kDocument)) return true;
  // Still loading: a document may be claimed without BeginRun having been called.
  expected = kLoading;
  if (phase_.compare_exchange_strong(expected, kDocument)) return true;
  WaitForExit();
}

void RunnerSession::OnSignal() noexcept {
  if (!stop_.stop_requested()) {
    stop_.request_stop();
    // Does nothing once BeginRun has moved the phase on; the stop request above then winds the run
    // down.
    Abandon(kLoading);
    return;
  }
  Abandon(kRunning);
}

void RunnerSession::Abandon(int from) noexcept {
  int expected = from;
  // After ClaimDocument has won, this exchange fails and the signal thread prints nothing.
  if (!phase_.compare_exchange_strong(expected, kAbandoned)) return;
  children_->KillAll();
  WriteAll(STDERR_FILENO, failureDiagnostic_);
  WriteAll(STDOUT_FILENO, failureDocument_);
  ::_exit(1);
}

void RunnerSession::WaitForExit() noexcept {
  for (;;) ::pause();
}

}  // namespace quorb
