// Test support for the secret store: temporary folders, small tool runs, and a private secret service.
#pragma once

#include "core/abstractions/IProcessRunner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorb::secrettest {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const noexcept { return path_; }

private:
  std::string path_;
};

// Runs a program to its end (30 s at most) with `input` on standard input.
ProcessResult RunTool(const std::string& program, std::vector<std::string> arguments, std::string input = {});

// Writes an executable shell script.
void WriteScript(const std::string& path, const std::string& body);

// The private secret service of one test process: a session bus from dbus-run-session and a keyring daemon
// whose data lives in a temporary HOME.
//
// A real-service test first calls RunInPrivateSession (through QUORB_IN_PRIVATE_SECRET_SERVICE): outside the
// session it runs the same test again as a child of dbus-run-session with a temporary HOME and reports the
// child's outcome; inside, it starts the daemon once and lets the test go on.
class PrivateSecretService {
public:
  // Whether this process runs inside the private session. Thread-safe.
  static bool InSession();

  // Outside the session: runs the current test in a child session and checks it passed; returns a reason when
  // the child could not run it and the test should be skipped. Inside: starts the daemon (once per process)
  // and returns nothing, or the reason it could not start. UI thread only (the test's thread).
  static std::optional<std::string> Enter();

  // The keyring daemon's process id, asked of the session bus. Inside the session only.
  static pid_t DaemonPid();

  // `secret-tool` with the given arguments and standard input. Inside the session only.
  static ProcessResult SecretTool(std::vector<std::string> arguments, std::string input = {});

  // Locks the default ("login") collection through the service's own interface. Inside the session only.
  static void LockCollection();
};

// Outside the session: runs this test in a private session and ends the test body. Inside: the daemon is up.
#define QUORB_IN_PRIVATE_SECRET_SERVICE()                                            \
  do {                                                                               \
    const bool quorbInSession = ::quorb::secrettest::PrivateSecretService::InSession(); \
    if (const auto quorbSkip = ::quorb::secrettest::PrivateSecretService::Enter()) { \
      GTEST_SKIP() << *quorbSkip;                                                    \
    }                                                                                \
    if (!quorbInSession) {                                                           \
      return;                                                                        \
    }                                                                                \
  } while (false)

}  // namespace quorb::secrettest
