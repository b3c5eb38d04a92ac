// Which program an agent run starts and with what command line, including the Windows command-shell form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// An immutable record, members in this order.
struct LaunchPlan {
  // The program to start.
  std::string FileName;
  // One element per argument; empty when RawArgumentLine is used.
  std::vector<std::string> Argv;
  // One already-quoted argument line, or nothing.
  std::optional<std::string> RawArgumentLine;

  // "LaunchPlan { FileName = f, Argv = [a, b], RawArgumentLine = r }", an absent line empty. Thread-safe.
  std::string ToString() const;

  friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};

// Pure functions; the Windows branches are taken only when the caller says the host is Windows.
class AgentLaunch {
public:
  // Whether the operating system running this build is Windows.
#if defined(_WIN32)
  static constexpr bool kHostIsWindows = true;
#else
  static constexpr bool kHostIsWindows = false;
#endif

  AgentLaunch() = delete;

  // A non-blank `executablePath` with `args` as they are (search path and shell bypassed); otherwise, on
  // Windows, "cmd.exe" with the raw line /D /S /V:OFF /c "<CmdName(command)> <each argument CrtQuote'd
  // (forced) and CmdEscape'd>"; otherwise `command` with `args`. Thread-safe.
  static LaunchPlan Resolve(std::string_view command, const std::optional<std::string>& executablePath,
                            std::span<const std::string> args, bool hostIsWindows);

  // Why the command-shell line of Resolve could not carry this launch safely: "a quote character in the
  // command name", "a newline" or "a %VAR% reference" (first of the command, then the arguments in order);
  // nothing when it is safe, when the host is not Windows, or when a non-blank executable path bypasses the
  // shell. Thread-safe.
  static std::optional<std::string> CmdUnsafeReason(std::string_view command, std::span<const std::string> args,
                                                    bool hostIsWindows,
                                                    const std::optional<std::string>& executablePath);

  // `command` in double quotes when it holds a blank, a tab or one of & | < > ( ) ^ !; else unchanged.
  // Thread-safe.
  static std::string CmdName(std::string_view command);

  // The argument quoted for the C runtime's argument parser: unchanged when not forced and non-empty without
  // blank, tab, line feed, vertical tab or double quote; otherwise in double quotes, backslashes doubled
  // before a double quote (which is escaped) and before the closing quote. Thread-safe.
  static std::string CrtQuote(std::string_view argument, bool force);

  // A caret before each of ! " % & ( ) < > ^ |. Thread-safe.
  static std::string CmdEscape(std::string_view text);
};

}  // namespace quorb
