// The application log's line layout, its error text and the process-wide log with its close.
#include "app/shell/AppLog.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <typeinfo>

namespace quorb {
namespace {

// Lays out log entries as local time, level and text, and keeps one process-wide log that can be
// shut while threads still write. InstallProcessLog wraps each sink in a ClosableSink and hands
// the wrappers both to spdlog's default logger, which writes through them, and to ProcessLog,
// where CloseAndFlush finds them again. An entry passes the logger's level check, then the
// wrapper's lock, then the inner sink, which applies LogLineFormatter. Installing has to come
// before other threads log.
spdlog::level::level_enum ToSpdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Verbose: return spdlog::level::trace;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Information: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Fatal: return spdlog::level::critical;
  }
  // Reached only by a value outside the enumerators; it counts as the most severe level, so no
  // minimum level filters it out.
  return spdlog::level::critical;
}

std::string_view SpdlogLevelText(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "VRB";
    case spdlog::level::debug: return "DBG";
    case spdlog::level::info: return "INF";
    case spdlog::level::warn: return "WRN";
    case spdlog::level::err: return "ERR";
    default: return "FTL";
  }
}

// "[HH:mm:ss LVL] message\n", local time.
class LogLineFormatter final : public spdlog::formatter {
public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::time_t seconds = spdlog::log_clock::to_time_t(msg.time);
    std::tm local{};
    localtime_r(&seconds, &local);
    // An exact fit: "[09:05:07 INF] " is 15 characters, plus the terminating zero. A longer layout
    // needs a bigger buffer, because snprintf returns the length it wanted to write, not the
    // length that fitted.
    char head[16];
    const std::string_view level = SpdlogLevelText(msg.level);
    const int length = std::snprintf(head, sizeof head, "[%02d:%02d:%02d %.3s] ", local.tm_hour, local.tm_min,
                                     local.tm_sec, level.data());
    dest.append(head, head + length);
    dest.append(msg.payload.begin(), msg.payload.end());
    dest.push_back('\n');
  }

  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LogLineFormatter>(); }
};

// Forwards to another sink until closed, then drops entries; the sink's own lock orders the close against
// writers on other threads, so closing never races with a write.
class ClosableSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
  explicit ClosableSink(spdlog::sink_ptr inner) : inner_(std::move(inner)) {}

  void Close() {
    // This is the base class's mutex, which is also held around sink_it_ and flush_. The inner
    // sink is flushed directly, since this sink's own flush would lock the same non-recursive
    // mutex again.
    std::lock_guard lock(mutex_);
    if (closed_) return;
    inner_->flush();
    closed_ = true;
  }

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!closed_) inner_->log(msg);
  }
  void flush_() override {
    if (!closed_) inner_->flush();
  }
  void set_pattern_(const std::string& pattern) override { inner_->set_pattern(pattern); }
  // The line layout has to reach the inner sink, because that is the one that formats; the wrapper
  // passes messages on unformatted.
  void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
    inner_->set_formatter(std::move(formatter));
  }

private:
  spdlog::sink_ptr inner_;
  bool closed_ = false;
};

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a malloc buffer owned by the caller, hence the free below, which accepts
  // null.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

struct ProcessLog {
  std::mutex mutex;
  std::vector<std::shared_ptr<ClosableSink>> sinks;
};

ProcessLog& TheProcessLog() {
  static ProcessLog log;
  return log;
}

}  // namespace

std::string_view AppLog::LevelText(LogLevel level) { return SpdlogLevelText(ToSpdlog(level)); }

std::string AppLog::ErrorText(std::exception_ptr error) {
  std::string text;
  for (int depth = 0; error; ++depth) {
    if (depth > 0) text += "\n ---> ";
    std::exception_ptr inner;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      text += TypeName(typeid(e));
      text += ": ";
      text += e.what();
      // An exception thrown by std::throw_with_nested also derives from std::nested_exception,
      // found here by a cross-cast. Its pointer may be null, which ends the loop.
      if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) inner = nested->nested_ptr();
    } catch (...) {
      text += "unknown error";
    }
    error = inner;
  }
  return text;
}

std::shared_ptr<spdlog::logger> AppLog::CreateLogger(std::vector<spdlog::sink_ptr> sinks, LogLevel minimum) {
  auto logger = std::make_shared<spdlog::logger>("quorb", sinks.begin(), sinks.end());
  logger->set_formatter(std::make_unique<LogLineFormatter>());
  logger->set_level(ToSpdlog(minimum));
  return logger;
}

void AppLog::Write(spdlog::logger& logger, LogLevel level, std::string_view message, std::exception_ptr error) {
  const spdlog::level::level_enum spdLevel = ToSpdlog(level);
  // Checked first, so a filtered entry does not pay for ErrorText, which rethrows each nested
  // error.
  if (!logger.should_log(spdLevel)) return;
  if (!error) {
    // Passed as text, not as a format string, so braces in a message such as "{id}" are written as
    // they are.
    logger.log(spdLevel, spdlog::string_view_t(message.data(), message.size()));
    return;
  }
  std::string text(message);
  text += '\n';
  text += ErrorText(error);
  logger.log(spdLevel, spdlog::string_view_t(text.data(), text.size()));
}

void AppLog::InstallProcessLog(std::vector<spdlog::sink_ptr> sinks) {
  if (sinks.empty()) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  std::vector<std::shared_ptr<ClosableSink>> closables;
  std::vector<spdlog::sink_ptr> wrapped;
  for (spdlog::sink_ptr& sink : sinks) {
    closables.push_back(std::make_shared<ClosableSink>(std::move(sink)));
    wrapped.push_back(closables.back());
  }
  spdlog::set_default_logger(CreateLogger(std::move(wrapped)));
  ProcessLog& log = TheProcessLog();
  std::lock_guard lock(log.mutex);
  log.sinks = std::move(closables);
}

void AppLog::Write(LogLevel level, std::string_view message, std::exception_ptr error) {
  Write(*spdlog::default_logger_raw(), level, message, std::move(error));
}

void AppLog::CloseAndFlush() {
  ProcessLog& log = TheProcessLog();
  std::vector<std::shared_ptr<ClosableSink>> sinks;
  {
    std::lock_guard lock(log.mutex);
    // Closing works on a copy, so the list's lock is not held during the flushes. Without an
    // installed log the list is empty and nothing happens.
    sinks = log.sinks;
  }
  for (const auto& sink : sinks) sink->Close();
}

}  // namespace quorb
