// The end of the application's life: after the UI loop, the log is flushed and then the services go.
#pragma once

#include <functional>

namespace quorb {

class AppLifetime {
public:
  AppLifetime() = delete;

  // Runs `loop` and returns its exit code; afterwards, also when `loop` throws, calls `flushLog` and then
  // `dispose`, and then lets the loop's error leave. Neither `flushLog` nor `dispose` may throw. UI thread.
  static int Run(const std::function<int()>& loop, const std::function<void()>& flushLog,
                 const std::function<void()>& dispose);
};

}  // namespace quorb
