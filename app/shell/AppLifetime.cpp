// The end of the application's life.
#include "app/shell/AppLifetime.h"

namespace quorb {

int AppLifetime::Run(const std::function<int()>& loop, const std::function<void()>& flushLog,
                     const std::function<void()>& dispose) {
  int exitCode = 0;
  try {
    exitCode = loop();
  } catch (...) {
    flushLog();
    dispose();
    throw;
  }
  flushLog();
  dispose();
  return exitCode;
}

}  // namespace quorb
