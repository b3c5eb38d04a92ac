// Taking termination signals into the application.
#include "app/shell/TerminationSignals.h"

#include <QMetaObject>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace quorb {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStopWatching = 0;

// One pipe for the process, made once and never closed: a handler that started before its signal was given
// back may still write, and must never reach a descriptor that now names something else.
struct SignalPipe {
  int read = -1;
  int write = -1;
};

const SignalPipe& ThePipe() {
  static const SignalPipe pipe = [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "signal pipe");
    // The handler never waits: with the pipe full the signal is dropped, and the watcher has plenty to read.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    return SignalPipe{ends[0], ends[1]};
  }();
  return pipe;
}

std::atomic<int> gWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, kSignals.size()> gPrevious{};

extern "C" void OnTerminationSignal(int signal) {
  const int saved = errno;
  const int fd = gWriteEnd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(Handler first, Handler again)
    : first_(std::move(first)), again_(std::move(again)), receiver_(std::make_unique<QObject>()) {
  const SignalPipe& pipe = ThePipe();
  gWriteEnd.store(pipe.write);
  watcher_ = std::thread([this] { Watch(); });
  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  const unsigned char stop = kStopWatching;
  // The write end never blocks; a pipe full of signals is being drained by the watcher.
  while (::write(ThePipe().write, &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
    if (errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  watcher_.join();
  gWriteEnd.store(-1);
}

void TerminationSignals::Watch() {
  int seen = 0;
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(ThePipe().read, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kStopWatching) return;
    const int signal = byte;
    if (seen++ == 0) {
      QMetaObject::invokeMethod(receiver_.get(), [this, signal] { first_(signal); }, Qt::QueuedConnection);
    } else {
      again_(signal);
    }
  }
}

std::string TerminationSignals::Name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace quorb
