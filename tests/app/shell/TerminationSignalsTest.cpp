// Termination signals taken into the application: the first one reaches the UI thread through its event loop,
// later ones act at once on the watching thread, and the defaults come back afterwards.
#include "app/shell/TerminationSignals.h"

#include "mvvm/QtTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quorb {
namespace {

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> first;
  std::vector<std::thread::id> firstThreads;
  std::vector<int> again;
  std::vector<std::thread::id> againThreads;
};

TEST(TerminationSignals, TheFirstSignalReachesTheEventLoopAndLaterOnesActAtOnceElsewhere) {
  testing::EnsureQtApp();
  Received received;
  {
    const TerminationSignals taken(
        [&](int signal) {
          const std::lock_guard lock(received.mutex);
          received.first.push_back(signal);
          received.firstThreads.push_back(std::this_thread::get_id());
        },
        [&](int signal) {
          {
            const std::lock_guard lock(received.mutex);
            received.again.push_back(signal);
            received.againThreads.push_back(std::this_thread::get_id());
          }
          received.changed.notify_all();
        });

    ASSERT_EQ(::raise(SIGTERM), 0);  // without the instance, this would end the test
    ASSERT_TRUE(testing::PumpUntil([&] {
      const std::lock_guard lock(received.mutex);
      return !received.first.empty();
    }));

    // The UI thread is not pumped from here on: the later signals must arrive all the same.
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    std::unique_lock lock(received.mutex);
    ASSERT_TRUE(received.changed.wait_for(lock, std::chrono::seconds(10), [&] { return received.again.size() == 2; }));
    EXPECT_EQ(received.first, std::vector<int>{SIGTERM});
    EXPECT_EQ(received.firstThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(received.again, (std::vector<int>{SIGINT, SIGHUP}));
    EXPECT_NE(received.againThreads[0], std::this_thread::get_id());
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << TerminationSignals::Name(signal);
  }
  EXPECT_EQ(TerminationSignals::Name(SIGTERM), "SIGTERM");
}

}  // namespace
}  // namespace quorb
