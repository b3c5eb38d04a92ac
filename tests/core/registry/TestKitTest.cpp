// The test kit: its registry, the fake node types' behaviour and the manual clock.
#include "core/abstractions/INonReplayable.h"
#include "core/abstractions/ScopeOp.h"
#include "core/concurrency/Cancellation.h"
#include "tests/kit/FakeNodes.h"
#include "tests/kit/KitRegistry.h"
#include "tests/kit/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quorb::testkit {
namespace {

using namespace std::chrono_literals;

// Each test gets its own probe, and the kit registry is built around it. Nodes made through the
// registry record events in that probe, and the tests read them back, also from another thread.
class TestKit : public ::testing::Test {
protected:
  // Creates a new node on every call, so anything that must last from one call to the next cannot
  // live in the node.
  std::unique_ptr<INode> Make(std::string_view typeId) const { return registry_->Factory(typeId).Create(); }

  // Puts a single message on the port "in". Tests that care only about parameters use the default
  // payload "p".
  static NodeExecutionInput Input(ParameterMap parameters, Value payload = Value("p")) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    input.Inputs.emplace("in", Message{std::move(payload), MessageMetadata::Empty()});
    return input;
  }

  std::shared_ptr<KitProbe> probe_ = std::make_shared<KitProbe>();
  // Uses probe_, which must therefore be declared first.
  std::shared_ptr<NodeRegistry> registry_ = MakeKitRegistry(probe_);
};

TEST_F(TestKit, RegistersTheEngineTypesThenEveryFakeType) {
  const std::vector<NodeDefinition> nodes = registry_->AvailableNodes();
  // The engine types take indexes 0 to 4, and the 13 fake types follow from index 5.
  ASSERT_EQ(nodes.size(), 18u);
  EXPECT_EQ(nodes[0].TypeId(), "flow.input");
  EXPECT_EQ(nodes[4].TypeId(), "delay");
  EXPECT_EQ(nodes[5].TypeId(), kSource);
  EXPECT_EQ(registry_->Factory(kFailRetry).Create()->RetryCount(), 2);
  EXPECT_EQ(registry_->Factory(kFailToErrorPort).Create()->OnError(), quorb::OnError::Error);
  EXPECT_NE(dynamic_cast<INonReplayable*>(Make(kNonReplayable).get()), nullptr);
}

// With "failures" set to 2, attempts one and two fail and the third passes the payload on. Every
// attempt runs on a new node, so the count is kept per key outside the node. The successful
// attempt is recorded too, which gives three occurrences.
TEST_F(TestKit, FailNodeFailsTheGivenNumberOfTimesPerKey) {
  const NodeExecutionInput input = Input({{"key", "k"}, {"failures", "2"}, {"error", "boom"}});
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const NodeResult result = Make(kFail)->ExecuteAsync(input, {});
    EXPECT_EQ(result.Status, NodeStatus::Failed);
    EXPECT_EQ(result.Error, "boom");
  }
  const NodeResult third = Make(kFail)->ExecuteAsync(input, {});
  ASSERT_EQ(third.Status, NodeStatus::Success);
  EXPECT_EQ(third.Outputs.at("out").at(0).Payload, Value("p"));
  // Another key counts on its own.
  EXPECT_EQ(Make(kFail)->ExecuteAsync(Input({{"key", "other"}}), {}).Status, NodeStatus::Failed);
  EXPECT_EQ(probe_->Occurrences("test.fail:k"), 3u);
}

TEST_F(TestKit, RouterScatterAndThrowDoWhatTheirParametersSay) {
  const NodeResult routed = Make(kRouter)->ExecuteAsync(Input({{"route", "b"}}), {});
  EXPECT_FALSE(routed.Outputs.contains("a"));
  EXPECT_EQ(routed.Outputs.at("b").size(), 1u);
  // A route that names no port is not an error; the message simply goes nowhere.
  EXPECT_TRUE(Make(kRouter)->ExecuteAsync(Input({{"route", "none"}}), {}).Outputs.empty());

  const NodeResult scattered = Make(kScatter)->ExecuteAsync(Input({{"count", "4"}}), {});
  ASSERT_EQ(scattered.Outputs.at("parts").size(), 4u);
  // Parts are numbered from zero, so the last of four carries 3.
  EXPECT_EQ(scattered.Outputs.at("parts")[3].Payload, Value(std::int32_t{3}));

  // The exception leaves the node as it is and is not turned into a failed result.
  EXPECT_THROW(Make(kThrow)->ExecuteAsync(Input({}), {}), std::runtime_error);
}

TEST_F(TestKit, WaitForCancelReturnsOnlyWhenCancelled) {
  // The stop source and the node are declared before the future, so they outlive the task that
  // refers to them.
  std::stop_source stop;
  auto node = Make(kWaitForCancel);
  auto running = std::async(std::launch::async, [&] {
    return node->ExecuteAsync(Input({{"key", "w"}}), stop.get_token());
  });
  // Waits until the node has reported that it is running. Otherwise the short check below could
  // pass merely because the thread had not started.
  ASSERT_TRUE(probe_->WaitFor("test.wait:w", 10s));
  EXPECT_EQ(running.wait_for(20ms), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(running.get(), OperationCanceledError);
  EXPECT_EQ(probe_->Occurrences("test.wait:w:canceled"), 1u);

  // Without a cancellation the node ends at its own timeout and reports an error in its result
  // instead of throwing.
  const NodeResult timedOut = Make(kWaitForCancel)->ExecuteAsync(Input({{"timeoutMs", "1"}}), {});
  EXPECT_EQ(timedOut.Error, "wait-for-cancel timed out");
}

TEST_F(TestKit, ScopeNodesOpenWithARecordingHandleAndClose) {
  const NodeResult opened =
      Make(kScopeOpen)
          ->ExecuteAsync(
              Input({{"scopeId", "s1"}, {"killStrategy", "force"}, {"graceSeconds", "7"}, {"killFails", "true"}}), {});
  const auto open = std::dynamic_pointer_cast<ScopeOp::Open>(opened.ScopeOp);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Marker.ScopeId, "s1");
  EXPECT_EQ(open->KillStrategy, "force");
  EXPECT_EQ(open->GraceSeconds, 7);
  // With "killFails" set the first kill throws, but it is still recorded. The second is silent and
  // leaves no event, and the two Dispose calls leave only one between them.
  EXPECT_THROW(open->Handle->KillTreeAsync(0ms, KillStrategy::Force, {}), Error);
  open->Handle->KillTreeAsync(0ms, KillStrategy::Force, {});  // a second kill does nothing
  open->Dispose();
  open->Handle->Dispose();
  EXPECT_EQ(probe_->Events(), (std::vector<std::string>{"test.scope.open:", "kill:s1:1:0", "dispose:s1"}));

  const NodeResult closed = Make(kScopeClose)->ExecuteAsync(Input({{"closesScope", "s1"}}), {});
  const auto close = std::dynamic_pointer_cast<ScopeOp::Close>(closed.ScopeOp);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->ScopeId, "s1");
}

TEST(ManualClock, DelayEndsWhenAdvancedToItsDeadlineOrCancelled) {
  ManualClock clock;
  const DateTimeOffset start = clock.UtcNow();
  clock.Delay(Duration::zero(), {});  // returns at once

  auto waiting = std::async(std::launch::async, [&] { clock.Delay(std::chrono::seconds(2), {}); });
  // The delay must be pending before the clock moves. If it began after an advance, its deadline
  // would lie later and the two steps of one second would not reach it.
  ASSERT_TRUE(clock.WaitForPendingDelays(1, 10s));
  clock.Advance(std::chrono::seconds(1));
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  clock.Advance(std::chrono::seconds(1));
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  waiting.get();
  EXPECT_EQ(clock.UtcNow().UtcTicks() - start.UtcTicks(), 2 * DateTimeOffset::kTicksPerSecond);
  // No delay may be left over, because the next wait for one pending delay must mean the new one.
  EXPECT_EQ(clock.PendingDelays(), 0u);

  std::stop_source stop;
  // The clock is not advanced again, so only the cancellation can end this hour.
  auto cancelled = std::async(std::launch::async, [&] { clock.Delay(std::chrono::hours(1), stop.get_token()); });
  ASSERT_TRUE(clock.WaitForPendingDelays(1, 10s));
  stop.request_stop();
  ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(cancelled.get(), OperationCanceledError);
}

}  // namespace
}  // namespace quorb::testkit
