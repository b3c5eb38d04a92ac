// Test support for view-model code: the process's one QCoreApplication and pumping its events.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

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

}  // namespace quorb::testing
