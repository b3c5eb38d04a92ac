// The system clock: UTC now, and waits that end, refuse or are cancelled.
#include "core/concurrency/SystemClock.h"

#include "core/concurrency/Cancellation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorb {
namespace {

using namespace std::chrono_literals;

TEST(ConcurrentSystemClock, UtcNowIsTheSystemTimeAtOffsetZero) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const DateTimeOffset now = SystemClock::Instance()->UtcNow();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_EQ(now.offsetMinutes, 0);
  EXPECT_GE(now.ToUnixMilliseconds(), before);
  EXPECT_LE(now.ToUnixMilliseconds(), after);
  EXPECT_EQ(SystemClock::Instance().get(), SystemClock::Instance().get());
}

TEST(ConcurrentSystemClock, NonPositiveDelayCompletesWithoutLookingAtTheToken) {
  std::stop_source stopped;
  stopped.request_stop();
  const SystemClock& clock = *SystemClock::Instance();
  EXPECT_NO_THROW(clock.Delay(Duration::zero(), stopped.get_token()));
  EXPECT_NO_THROW(clock.Delay(-5s, stopped.get_token()));
  // A positive delay does look at it, even one shorter than a millisecond.
  EXPECT_THROW(clock.Delay(1ms, stopped.get_token()), OperationCanceledError);
  EXPECT_THROW(clock.Delay(Duration(3), stopped.get_token()), OperationCanceledError);
  EXPECT_NO_THROW(clock.Delay(Duration(3), {}));
  EXPECT_NO_THROW(clock.Delay(2ms, {}));
}

TEST(ConcurrentSystemClock, DelayBeyondTheLimitIsRefusedBeforeAnythingElse) {
  std::stop_source stopped;
  stopped.request_stop();
  const SystemClock& clock = *SystemClock::Instance();
  EXPECT_THROW(clock.Delay(std::chrono::milliseconds(SystemClock::kMaxDelayMilliseconds + 1), {}), std::out_of_range);
  EXPECT_THROW(clock.Delay(std::chrono::milliseconds(SystemClock::kMaxDelayMilliseconds + 1), stopped.get_token()),
               std::out_of_range);
  // The limit itself is accepted (and cancelled here at once, rather than waited for).
  EXPECT_THROW(clock.Delay(std::chrono::milliseconds(SystemClock::kMaxDelayMilliseconds), stopped.get_token()),
               OperationCanceledError);
  // Fractions of a millisecond above the limit are dropped before the check.
  EXPECT_THROW(clock.Delay(std::chrono::milliseconds(SystemClock::kMaxDelayMilliseconds) + Duration(9999),
                           stopped.get_token()),
               OperationCanceledError);
}

TEST(ConcurrentSystemClock, StopOnAnotherThreadCancelsARunningDelay) {
  std::stop_source source;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    source.request_stop();
  });
  EXPECT_THROW(SystemClock::Instance()->Delay(60s, source.get_token()), OperationCanceledError);
  canceller.join();
}

}  // namespace
}  // namespace quorb
