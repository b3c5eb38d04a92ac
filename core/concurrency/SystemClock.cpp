// The system clock.
#include "core/concurrency/SystemClock.h"

#include "core/concurrency/Cancellation.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quorb {

const std::shared_ptr<const SystemClock>& SystemClock::Instance() {
  static const std::shared_ptr<const SystemClock> instance = std::make_shared<const SystemClock>();
  return instance;
}

DateTimeOffset SystemClock::UtcNow() const { return DateTimeOffset::UtcNow(); }

void SystemClock::Delay(Duration duration, std::stop_token token) const {
  if (duration <= Duration::zero()) return;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration);
  if (milliseconds.count() > kMaxDelayMilliseconds) {
    throw std::out_of_range("A delay must not be longer than 4294967294 milliseconds.");
  }
  ThrowIfStopRequested(token);
  if (milliseconds.count() == 0) return;

  const auto deadline = std::chrono::steady_clock::now() + milliseconds;
  // Declared in this order so that the lock is released before the stop callback is destroyed: destroying it
  // waits for a concurrent run of the callback, which needs the mutex.
  std::mutex mutex;
  std::condition_variable wake;
  std::stop_callback onStop(token, [&] {
    std::lock_guard lock(mutex);
    wake.notify_all();
  });
  std::unique_lock lock(mutex);
  while (!token.stop_requested()) {
    if (wake.wait_until(lock, deadline) == std::cv_status::timeout) return;
  }
  throw OperationCanceledError();
}

}  // namespace quorb
