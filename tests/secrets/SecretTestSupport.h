// Test support for the secret store: temporary folders, small tool runs, and a private secret service.
#pragma once

#include "core/abstractions/IProcessRunner.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The private secret service of one test: a message bus and a keyring daemon of its own, whose data lives in a
// temporary HOME.
//
// A real-service test first calls Enter (through QUORB_IN_PRIVATE_SECRET_SERVICE). Outside the session, the
// harness starts the bus and waits until it answers, starts the keyring daemon and waits until it owns the
// secret service's name, runs the same test again as a process of that session, reports its outcome, and then
// ends every process of the session (found by a mark in their environment, daemons that left their parent
// included), SIGTERM first and SIGKILL after a grace. Every wait is bounded and polls; no process of the
// session writes into a pipe of the harness. Inside the session the daemon is up and the test goes on.
class PrivateSecretService {
public:
  // Whether this process runs inside the private session. Thread-safe.
  static bool InSession();

  // Outside the session: runs the current test in a child session and checks it passed (a session that does
  // not come up fails the test); returns a reason when the tools are missing or the child skipped the test.
  // Inside: returns nothing. UI thread only (the test's thread).
  static std::optional<std::string> Enter();

  // The keyring daemon's process id, asked of the session bus. Inside the session only.
  static pid_t DaemonPid();

  // `secret-tool` with the given arguments and standard input. Inside the session only.
  static ProcessResult SecretTool(std::vector<std::string> arguments, std::string input = {});

  // Locks a collection (the "login" one by default) through the service's own interface. Inside the session
  // only.
  static void LockCollection(const std::string& path = "/org/freedesktop/secrets/collection/login");

  // Like Enter, for a session on a display of its own (Xvfb), where the keyring's own prompts show and can be
  // answered (AnswerPrompt), and whose keyring daemon starts with no keyring at all, as on a fresh desktop.
  // Skips (returns the reason) where Xvfb, xdotool or the keyring's prompter is missing. UI thread only.
  static std::optional<std::string> EnterWithPrompts();

  // How the person answers the keyring's prompt.
  enum class Answer { ChooseNewPassword, Unlock, Cancel };

  // Waits (polling, at most 60 s) for the keyring's prompt window, leaves it open for `think` (a person taking
  // their time), gives it the input focus and answers it with real key presses: a new keyring's password typed
  // twice, the password once, or Escape; and waits (as long) for the window to go. False when no prompt
  // showed or it stayed. Inside a session with prompts.
  static bool AnswerPrompt(Answer answer, std::chrono::milliseconds think, const std::string& password = {});
};

// The same with a display and no keyring yet (see EnterWithPrompts).
#define QUORB_IN_PRIVATE_SECRET_SERVICE_WITH_PROMPTS()                                          \
  do {                                                                                         \
    const bool quorbInSession = ::quorb::secrettest::PrivateSecretService::InSession();        \
    if (const auto quorbSkip = ::quorb::secrettest::PrivateSecretService::EnterWithPrompts()) { \
      GTEST_SKIP() << *quorbSkip;                                                              \
    }                                                                                          \
    if (!quorbInSession) {                                                                     \
      return;                                                                                  \
    }                                                                                          \
  } while (false)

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
