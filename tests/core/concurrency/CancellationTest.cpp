// Linked stop sources: propagation from parents, token lifetime and concurrent stop/dispose.
#include "core/concurrency/Cancellation.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>

namespace quorb {
namespace {

TEST(ConcurrentCancellation, ParentStopReachesLinkedTokensButNotTheReverse) {
  std::stop_source parent;
  LinkedStopSource linked(parent.get_token());
  std::atomic<int> calls{0};
  std::stop_callback onStop(linked.Token(), [&] { ++calls; });

  EXPECT_FALSE(linked.StopRequested());
  parent.request_stop();
  EXPECT_TRUE(linked.StopRequested());
  EXPECT_EQ(calls.load(), 1);

  std::stop_source parent2;
  LinkedStopSource child(parent2.get_token());
  EXPECT_TRUE(child.RequestStop());
  EXPECT_FALSE(child.RequestStop());
  EXPECT_FALSE(parent2.stop_requested());
}

TEST(ConcurrentCancellation, AlreadyStoppedParentStopsAtOnceAndAnyOfSeveralParentsSuffices) {
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(LinkedStopSource(stopped.get_token()).StopRequested());

  std::array<std::stop_source, 3> parents;
  const std::array<std::stop_token, 3> tokens{parents[0].get_token(), parents[1].get_token(),
                                              parents[2].get_token()};
  LinkedStopSource linked(tokens);
  parents[2].request_stop();
  EXPECT_TRUE(linked.StopRequested());

  // A token that can never stop (an uncancellable one) is accepted as a parent.
  LinkedStopSource unlinked{std::stop_token{}};
  EXPECT_FALSE(unlinked.StopRequested());
  EXPECT_TRUE(unlinked.RequestStop());
}

TEST(ConcurrentCancellation, TokenOutlivesItsSourceAndDisposeDetachesFromParents) {
  std::stop_source parent;
  std::stop_token afterDispose;
  std::stop_token afterStop;
  {
    LinkedStopSource a(parent.get_token());
    afterDispose = a.Token();
    a.Dispose();
    LinkedStopSource b(parent.get_token());
    afterStop = b.Token();
    b.RequestStop();
  }  // both sources are gone; their tokens remain readable
  parent.request_stop();
  EXPECT_FALSE(afterDispose.stop_requested());
  EXPECT_FALSE(afterDispose.stop_possible());
  EXPECT_TRUE(afterStop.stop_requested());
}

TEST(ConcurrentCancellation, MovedSourceKeepsItsLink) {
  std::stop_source parent;
  LinkedStopSource original(parent.get_token());
  const auto token = original.Token();
  LinkedStopSource moved(std::move(original));
  LinkedStopSource assigned;
  assigned = std::move(moved);
  parent.request_stop();
  EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(assigned.StopRequested());
}

TEST(ConcurrentCancellation, ThrowIfStopRequested) {
  std::stop_source source;
  EXPECT_NO_THROW(ThrowIfStopRequested(source.get_token()));
  EXPECT_NO_THROW(ThrowIfStopRequested(std::stop_token{}));
  source.request_stop();
  try {
    ThrowIfStopRequested(source.get_token());
    FAIL() << "no error";
  } catch (const OperationCanceledError& e) {
    EXPECT_STREQ(e.what(), "The operation was canceled.");
  }
}

// A parent stopping on one thread while the linked source is disposed or destroyed on another: no race, and a
// token taken before stays valid either way.
TEST(ConcurrentCancellation, StopRacingDisposeIsSafe) {
  for (int round = 0; round < 500; ++round) {
    std::stop_source parent;
    std::optional<LinkedStopSource> linked(std::in_place, parent.get_token());
    const auto token = linked->Token();
    std::thread stopper([&] { parent.request_stop(); });
    if (round % 2 == 0) linked->Dispose();
    linked.reset();
    stopper.join();
    // Every source is gone: the token can only still report a stop that reached it before.
    EXPECT_EQ(token.stop_possible(), token.stop_requested());
  }
}

}  // namespace
}  // namespace quorb
