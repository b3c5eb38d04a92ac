// Test support for view-model code: the process's one QCoreApplication, pumping its events, and capturing
// what the house logger writes.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorb::testing {

// The application object queued calls need; created on first use, on the test's main thread, and kept for the
// whole process.
inline QCoreApplication& EnsureQtApp() {
  static int argc = 1;
  static char name[] = "quorb-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return *app;
}

// Handles posted events until `done` holds or `limit` passes; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Handles every event already posted.
inline void PumpPending() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Replaces the default logger with one that keeps its messages, for the life of the object.
class LogCapture {
public:
  LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink_));
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages logged so far. Thread-safe.
  std::vector<std::string> Lines() const { return sink_->Lines(); }

private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::string> Lines() {
      std::lock_guard lock(mutex_);
      return lines_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      lines_.emplace_back(message.payload.data(), message.payload.size());
    }
    void flush_() override {}

  private:
    std::vector<std::string> lines_;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace quorb::testing
