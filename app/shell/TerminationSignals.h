// TerminationSignals: a termination, interrupt or hang-up taken into the application instead of ending it.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorb {

// Left to their defaults, SIGTERM (as at logout), SIGINT and SIGHUP end the process on the spot: no last log
// entry, and the runs' children, each leading a process group of its own, keep running. While an instance
// lives they are taken instead. The handler only writes the signal's number into a pipe; a thread of the
// instance reads it and
// - hands the first signal to `first`, posted to the thread that built the instance (the UI thread), where
//   the application winds down in order;
// - hands every later one to `again` at once, on its own thread, so that it acts even while the UI thread
//   does not answer.
// Handlers run the way an ordinary function runs (any call is allowed). Destruction restores the previous
// dispositions and joins the thread; a posted `first` that has not run yet is dropped. One instance at a
// time; build and destroy it on the UI thread.
class TerminationSignals {
public:
  using Handler = std::function<void(int signal)>;

  // Takes the three signals. Throws std::system_error when the pipe or the thread cannot be made. UI thread.
  TerminationSignals(Handler first, Handler again);
  ~TerminationSignals();

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // "SIGTERM", "SIGINT", "SIGHUP", or "signal <number>". Thread-safe.
  static std::string Name(int signal);

private:
  void Watch();

  Handler first_;
  Handler again_;
  std::unique_ptr<QObject> receiver_;  // lives on the UI thread; `first` is posted to it
  std::thread watcher_;
};

}  // namespace quorb
