// The application log: one line per entry, "[HH:mm:ss INF] message", the error's text on the lines after it.
#pragma once

#include <spdlog/logger.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Levels of an entry, lowest first; written as VRB, DBG, INF, WRN, ERR and FTL.
enum class LogLevel { Verbose, Debug, Information, Warning, Error, Fatal };

// The log is spdlog's default logger, so the engine's own entries take the same form. Entries go to the
// sinks unchanged apart from the line layout; the minimum level is Information unless a logger is built with
// another one. The process-wide log is written from any thread; the log holds no secret (callers never pass
// one).
class AppLog {
public:
  AppLog() = delete;

  // The three capitals of `level`. Thread-safe.
  static std::string_view LevelText(LogLevel level);

  // The text of an error for the lines after an entry: "<type>: <what>" for a std::exception (the type
  // demangled), then one " ---> <type>: <what>" line for each error nested inside it; "unknown error" for
  // anything else; empty for no error. Thread-safe.
  static std::string ErrorText(std::exception_ptr error);

  // A logger writing every entry from `minimum` up to each sink as "[HH:mm:ss LVL] message" and a line feed,
  // the time local. Thread-safe.
  static std::shared_ptr<spdlog::logger> CreateLogger(std::vector<spdlog::sink_ptr> sinks,
                                                      LogLevel minimum = LogLevel::Information);

  // Writes one entry to `logger`: the message, and when `error` is set its ErrorText on the following lines.
  // Thread-safe.
  static void Write(spdlog::logger& logger, LogLevel level, std::string_view message,
                    std::exception_ptr error = nullptr);

  // Makes a logger over `sinks` (standard output when empty) the process-wide log, minimum Information.
  // Start-up thread, before any other thread logs.
  static void InstallProcessLog(std::vector<spdlog::sink_ptr> sinks = {});

  // Write on the process-wide log. Thread-safe.
  static void Write(LogLevel level, std::string_view message, std::exception_ptr error = nullptr);

  // Flushes the process-wide log and closes it: later entries are dropped, from every thread, without a
  // race with writers still running. Thread-safe.
  static void CloseAndFlush();
};

}  // namespace quorb
