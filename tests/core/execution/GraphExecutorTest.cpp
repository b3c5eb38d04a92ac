// Runs through GraphExecutor on the test kit's nodes: event order, results, refusals, cancellation, one run at a
// time, subscribers that raise.
#include "core/abstractions/ExactlyOneViolationException.h"
#include "core/common/Error.h"
#include "core/concurrency/Cancellation.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/dataflow/PayloadText.h"
#include "core/execution/GraphExecutor.h"
#include "tests/core/execution/ExecutorHarness.h"
#include "tests/kit/FakeNodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorb::testkit {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr auto kWait = 10s;

ExecutionOptions WithActivity(bool activity) {
  ExecutionOptions options = ExecutionOptions::Default();
  options.EmitNodeActivity = activity;
  return options;
}

// The payloads of the NodeCompleted events of `node`, on `port`, in event order.
std::vector<std::string> CompletedPayloads(const std::vector<ExecutionEvent>& events, std::string_view node,
                                           std::string_view port) {
  std::vector<std::string> payloads;
  for (const ExecutionEvent& event : events) {
    const auto* completed = std::get_if<NodeCompleted>(&event);
    if (completed == nullptr || completed->NodeId != node) continue;
    const auto found = completed->Result.Outputs.find(port);
    payloads.push_back(found == completed->Result.Outputs.end() || found->second.empty()
                           ? "-"
                           : PayloadText::Of(found->second.front().Payload));
  }
  return payloads;
}

TEST(GraphExecutor, ChainEmitsEachActivationsEventsInOrder) {
  struct Case {
    bool activity;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true,
       {"started a", "activation a 1 1", "ended a 1 Completed", "completed a",                        //
        "started b", "activation b 1 1", "output b 1 first", "output b 1 second", "ended b 1 Completed",  //
        "completed b", "started c", "activation c 1 1", "ended c 1 Completed", "completed c", "graph Success"}},
      {false, {"started a", "completed a", "started b", "completed b", "started c", "completed c", "graph Success"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activity);
    ExecutorHarness h;
    h.Add("a", kSource, {{"value", "x"}});
    h.Add("b", kEcho, {{"lines", "first|second"}});
    h.Add("c", kPass);
    h.Connect("a", "out", "b", "in");
    h.Connect("b", "out", "c", "in");
    ExecutionOptions options = WithActivity(c.activity);
    options.MaxDegreeOfParallelism = 1;

    const RunRecord run = h.Run(options);

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_THAT(Describe(run.Events), ElementsAreArray(c.expected));
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
    EXPECT_EQ(run.Result->PortValues.at(PortKey{"c", "out"}), Value("x"));
    EXPECT_FALSE(run.Result->HasResult);
    EXPECT_FALSE(run.Result->Failures.has_value());
    EXPECT_FALSE(run.Result->SkippedNodeIds.has_value());
    EXPECT_EQ(std::get<GraphCompleted>(run.Events.back()).Result, *run.Result);
  }
}

// Bodies never wait for one another: eight launched together (as many as the gate allows) each wait until all
// eight run at once, whether a runner was looking for each or they had to be taken up from the queue. Several
// runs, since the runners left looking by one run change how the next one's bodies start.
TEST(GraphExecutor, BodiesLaunchedTogetherAllRunAtOnce) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  for (int i = 0; i < 8; ++i) {
    const std::string id = h.Add("m" + std::to_string(i), kMeet, {{"count", "8"}});
    h.Connect("a", "out", id, "in");
  }
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const RunRecord run = h.Run();
    ASSERT_EQ(run.ErrorText(), "");
    ASSERT_EQ(run.Result->Status, ExecutionStatus::Success) << run.Result->Error.value_or("");
    if (round % 3 == 2) std::this_thread::sleep_for(2ms);  // let every runner give its thread back
  }
}

// The events before a body that runs long reach the subscribers while it runs, also when the runner that
// finished the body before it took the loop's turn and started it.
TEST(GraphExecutor, EventsBeforeALongBodyAreDeliveredWhileItRuns) {
  for (const bool activity : {false, true}) {
    SCOPED_TRACE(activity);
    ExecutorHarness h;
    h.Add("s", kSplit, {{"count", "1"}});
    h.Add("l", kLatch, {{"hold", "0"}});
    h.Add("g", "merge.join", {{"gatherBy", "parts"}});
    h.Connect("s", "parts", "l", "in");
    h.Connect("l", "out", "g", "in1");

    auto run = std::async(std::launch::async, [&] { return h.Run(WithActivity(activity)); });
    const bool seen = h.WaitForEvent("started l", 1, kWait);
    h.Gate().Open();
    const RunRecord record = run.get();

    EXPECT_TRUE(seen);
    ASSERT_EQ(record.ErrorText(), "");
    EXPECT_EQ(record.Result->Status, ExecutionStatus::Success);
  }
}

// A run returns once every event is delivered, in order, whether its pump is still delivering as the run ends
// (a slow subscriber: the run waits for it) or asleep (the run's thread delivers the rest).
TEST(GraphExecutor, EveryEventIsDeliveredInOrderBeforeTheRunReturns) {
  for (const auto pause : {0ms, 2ms}) {
    SCOPED_TRACE(pause.count());
    ExecutorHarness h;
    h.Add("a", kSource, {{"value", "x"}});
    h.Add("b", kEcho, {{"lines", "one|two"}});
    h.Add("c", kEcho, {{"lines", "three"}});
    h.Connect("a", "out", "b", "in");
    h.Connect("b", "out", "c", "in");
    std::vector<std::string> seen;
    const Subscription slow = h.Executor().Events().Subscribe([&](const ExecutionEvent& event) {
      seen.push_back(Describe(event));
      std::this_thread::sleep_for(pause);
    });

    const RunRecord run = h.Run(WithActivity(true));

    ASSERT_EQ(run.ErrorText(), "");
    std::vector<std::string> expected;
    for (const ExecutionEvent& event : run.Events) expected.push_back(Describe(event));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seen.back(), "graph Success");
  }
}

TEST(GraphExecutor, MessageIdsAreKeptAlongAChainAndRestartInEveryRun) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("b", kPass);
  h.Connect("a", "out", "b", "in");

  for (int attempt = 0; attempt < 2; ++attempt) {
    const RunRecord run = h.Run();
    ASSERT_EQ(run.ErrorText(), "");
    std::vector<std::string> ids;
    for (const ExecutionEvent& event : run.Events) {
      if (const auto* completed = std::get_if<NodeCompleted>(&event)) {
        const auto* id = completed->Result.Outputs.at("out").front().Metadata.Find("msg:id");
        ASSERT_NE(id, nullptr);
        ids.push_back(std::get<MessageId>(*id).Id);
      }
    }
    EXPECT_THAT(ids, ElementsAre("m1", "m1"));
  }
}

TEST(GraphExecutor, AWideNodeGetsEachInputByItsNameAndMergesThemInPortOrder) {
  ExecutorHarness h;
  h.Add("w", kWide);
  for (std::int32_t k = 1; k <= kWideInputs; ++k) {
    const std::string n = std::to_string(k);
    h.Add("s" + n, kSource, {{"value", "v" + n}});
    h.Connect("s" + n, "out", "w", "in" + n);
  }

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  // The map orders its ports by name: in1, in10, in11, in12, in2, …
  EXPECT_THAT(CompletedPayloads(run.Events, "w", "out"),
              ElementsAre("in1=v1 in10=v10 in11=v11 in12=v12 in2=v2 in3=v3 in4=v4 in5=v5 in6=v6 in7=v7 in8=v8 "
                          "in9=v9 "));
  // The merged message's parents are the inputs' ids in port order.
  std::map<std::string, std::string> idOf;
  std::vector<std::string> parents;
  for (const ExecutionEvent& event : run.Events) {
    const auto* completed = std::get_if<NodeCompleted>(&event);
    if (completed == nullptr) continue;
    const auto& id = std::get<MessageId>(*completed->Result.Outputs.at("out").front().Metadata.Find("msg:id"));
    if (completed->NodeId == "w") {
      parents = id.Parents;
    } else {
      idOf[completed->NodeId] = id.Id;
    }
  }
  std::vector<std::string> expected;
  for (std::int32_t k = 1; k <= kWideInputs; ++k) expected.push_back(idOf["s" + std::to_string(k)]);
  EXPECT_THAT(parents, ElementsAreArray(expected));
}

TEST(GraphExecutor, EmptyGraphCompletesAtOnce) {
  ExecutorHarness h;
  const RunRecord run = h.Run();
  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_THAT(Describe(run.Events), ElementsAre("graph Success"));
}

TEST(GraphExecutor, AFailingNodeEndsItsActivationThenFailsTheRun) {
  struct Case {
    std::string_view type;
    std::string error;
  };
  for (const Case& c : {Case{kFail, "fake failure"}, Case{kThrow, "fake exception"}}) {
    SCOPED_TRACE(c.type);
    ExecutorHarness h;
    h.Add("a", kSource, {{"value", "x"}});
    h.Add("f", c.type);
    h.Add("z", kPass);
    h.Connect("a", "out", "f", "in");
    h.Connect("f", "out", "z", "in");

    const RunRecord run = h.Run(WithActivity(true));

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_THAT(LinesOf(run.Events, "f"),
                ElementsAre("started f", "activation f 1 1", "ended f 1 Failed: " + c.error, "failed f: " + c.error));
    EXPECT_THAT(LinesOf(run.Events, "z"), IsEmpty());
    EXPECT_EQ(Describe(run.Events.back()), "graph Failed");
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
    EXPECT_EQ(run.Result->FailedNodeId, "f");
    EXPECT_EQ(run.Result->Error, c.error);
    EXPECT_EQ(run.Result->Failures, (std::vector<NodeFailure>{{"f", c.error}}));
  }
}

TEST(GraphExecutor, StepCapStopsTheRunWithoutGraphCompleted) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "1"}});
  h.Add("b", kSource, {{"value", "2"}});
  ExecutionOptions options = ExecutionOptions::Default();
  options.StepCap = 1;

  const RunRecord run = h.Run(options);

  EXPECT_TRUE(run.FailedWith<StepCapExceededException>());
  EXPECT_EQ(run.ErrorText(), "Step cap 1 exceeded \xE2\x80\x94 possible runaway loop.");
  // The launched activation reports after the stop: acknowledged, never committed.
  EXPECT_THAT(Describe(run.Events), ElementsAre("started a"));
}

TEST(GraphExecutor, OneRunAtATimePerExecutorAndCancellationEndsTheRun) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("w", kWaitForCancel);
  h.Connect("a", "out", "w", "in");
  std::stop_source stop;
  auto first = std::async(std::launch::async, [&] { return h.Run(WithActivity(true), std::nullopt, stop.get_token()); });
  ASSERT_TRUE(h.Probe().WaitFor("test.wait:", kWait));

  // A second run on the same executor is refused and leaves the first alone.
  GraphModel other(h.Registry());
  try {
    h.Executor().ExecuteAsync(other, std::nullopt, ExecutionOptions::Default(), {});
    ADD_FAILURE() << "a second concurrent run was accepted";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), GraphExecutor::kAlreadyRunning);
  }
  // Another executor runs meanwhile.
  GraphExecutor second(h.Registry(), h.Pool());
  EXPECT_EQ(second.ExecuteAsync(other, std::nullopt, ExecutionOptions::Default(), {}).Status, ExecutionStatus::Success);

  stop.request_stop();
  const RunRecord run = first.get();
  EXPECT_TRUE(run.FailedWith<OperationCanceledError>());
  EXPECT_THAT(LinesOf(run.Events, "w"), ElementsAre("started w", "activation w 1 1", "ended w 1 Canceled"));
  EXPECT_EQ(h.Probe().Occurrences("test.wait::canceled"), 1u);

  // The executor is idle again.
  EXPECT_EQ(h.Executor().ExecuteAsync(other, std::nullopt, ExecutionOptions::Default(), {}).Status,
            ExecutionStatus::Success);
}

TEST(GraphExecutor, TokenCancelledBeforeTheRunRaisesBeforeAnyEvent) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  std::stop_source stop;
  stop.request_stop();
  const RunRecord run = h.Run(ExecutionOptions::Default(), std::nullopt, stop.get_token());
  EXPECT_TRUE(run.FailedWith<OperationCanceledError>());
  EXPECT_THAT(run.Events, IsEmpty());
  EXPECT_EQ(h.Probe().Occurrences("test.source:"), 0u);
}

TEST(GraphExecutor, InvocationsThatDoNotFitTheContractAreRefusedBeforeAnyEvent) {
  struct Case {
    bool contract;
    std::vector<std::pair<std::string, Value>> artifacts;
    std::string error;
  };
  const Case cases[] = {
      {false, {{"x", Value("1")}}, "Artifacts were supplied to a flow without a flow.input contract."},
      {true, {{"request", Value("1")}, {"extra", Value("2")}}, "Unknown flow artifact 'extra'."},
      {true, {}, "Missing required flow artifact 'request'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ExecutorHarness h;
    if (c.contract) {
      h.Add("in", "flow.input");
      h.Add("res", "flow.result");
      h.Connect("in", "request", "res", "value");
    } else {
      h.Add("a", kSource, {{"value", "x"}});
    }
    const RunRecord run = h.Run(ExecutionOptions::Default(), FlowInvocation::FromValues(c.artifacts));
    EXPECT_TRUE(run.FailedWith<FlowInvocationException>());
    EXPECT_EQ(run.ErrorText(), c.error);
    EXPECT_THAT(run.Events, IsEmpty());
  }
}

TEST(GraphExecutor, FlowResultGivesTheOfficialResult) {
  ExecutorHarness h;
  h.Add("in", "flow.input");
  h.Add("p", kPass);
  h.Add("res", "flow.result");
  h.Connect("in", "request", "p", "in");
  h.Connect("p", "out", "res", "value");

  const RunRecord run = h.Run(ExecutionOptions::Default(), FlowInvocation::FromValues({{"request", Value("hi")}}));

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_THAT(Describe(run.Events), ElementsAre("started in", "completed in", "started p", "completed p", "started res",
                                                "completed res", "graph Success"));
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  ASSERT_TRUE(run.Result->HasResult);
  EXPECT_EQ(PayloadText::Of(run.Result->Result), "{\"value\":\"hi\"}");
  // The seeded message starts at the root correlation: no frames survive from the artifact.
  const auto& seeded = std::get<NodeCompleted>(run.Events[1]).Result.Outputs.at("request").front();
  EXPECT_EQ(seeded.Metadata.size(), 1u);
  EXPECT_NE(seeded.Metadata.Find("msg:seq"), nullptr);
}

TEST(GraphExecutor, ContractedFlowWithoutItsResultFails) {
  ExecutorHarness h;
  h.Add("in", "flow.input", {{"artifacts", "request?"}});
  h.Add("res", "flow.result");
  h.Connect("in", "request", "res", "value");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_THAT(Describe(run.Events), ElementsAre("started in", "completed in", "graph Failed"));
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
  EXPECT_EQ(run.Result->FailedNodeId, "res");
  EXPECT_EQ(run.Result->Error, "flow.result did not resolve \xE2\x80\x94 no official result");
  EXPECT_FALSE(run.Result->HasResult);
  EXPECT_EQ(run.Result->SkippedNodeIds, (std::vector<std::string>{"res"}));
  EXPECT_FALSE(run.Result->Failures.has_value());
}

// Parts of a scatter reach a consumer through a queue of capacity 1: what does not fit is held and written, in
// order, as the consumer takes from the queue. (The gather behind is not needed here; a run that has not ended
// by itself once the parts went through is cancelled.)
TEST(GraphExecutor, FullQueueHoldsMessagesAndReleasesThemAsTheConsumerTakes) {
  ExecutorHarness h;
  h.Add("s", kSplit, {{"count", "3"}});
  h.Add("p", kPass, {{"key", "p"}});
  h.Add("g", "merge.join", {{"gatherBy", "parts"}});
  h.Connect("s", "parts", "p", "in", 1);
  h.Connect("p", "out", "g", "in1");
  ExecutionOptions options = ExecutionOptions::Default();
  options.MaxDegreeOfParallelism = 1;
  std::stop_source stop;

  auto run = std::async(std::launch::async, [&] { return h.Run(options, std::nullopt, stop.get_token()); });
  ASSERT_TRUE(h.WaitForEvent("completed p", 3, kWait));
  stop.request_stop();
  const RunRecord record = run.get();

  EXPECT_TRUE(record.Result.has_value() || record.FailedWith<OperationCanceledError>()) << record.ErrorText();
  EXPECT_THAT(CompletedPayloads(record.Events, "p", "out"), ElementsAre("0", "1", "2"));
  // Each part went through under its own correlation: the merged metadata of p's output keeps its parts frame.
  std::int32_t index = 0;
  for (const ExecutionEvent& event : record.Events) {
    const auto* completed = std::get_if<NodeCompleted>(&event);
    if (completed == nullptr || completed->NodeId != "p") continue;
    const auto* frame = completed->Result.Outputs.at("out").front().Metadata.Find("parts");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::get<PartsFrame>(*frame), (PartsFrame{"s#0", index++, 3}));
  }
}

// Two parts wait in one input queue; the part whose other input arrives first is launched first, taking its own
// message from behind the other one.
TEST(GraphExecutor, LaunchTakesTheMessageOfItsOwnCorrelationFromAQueue) {
  ExecutorHarness h;
  h.Add("s", kSplit, {{"count", "2"}});
  h.Add("l", kLatch, {{"hold", "0"}});
  h.Add("j", "merge.join");
  h.Add("g", "merge.join", {{"gatherBy", "parts"}});
  h.Connect("s", "parts", "j", "in1");
  h.Connect("s", "parts", "l", "in");
  h.Connect("l", "out", "j", "in2");
  h.Connect("j", "out", "g", "in1");
  std::stop_source stop;

  auto run = std::async(std::launch::async, [&] { return h.Run(ExecutionOptions::Default(), std::nullopt, stop.get_token()); });
  ASSERT_TRUE(h.WaitForEvent("completed j", 1, kWait));
  EXPECT_THAT(CompletedPayloads(h.EventsSoFar(), "j", "out"), ElementsAre("[1,1]"));
  h.Gate().Open();
  ASSERT_TRUE(h.WaitForEvent("completed j", 2, kWait));
  stop.request_stop();
  const RunRecord record = run.get();

  EXPECT_TRUE(record.Result.has_value() || record.FailedWith<OperationCanceledError>()) << record.ErrorText();
  EXPECT_THAT(CompletedPayloads(record.Events, "j", "out"), ElementsAre("[1,1]", "[0,0]"));
}

// Two branches pass the parts of a scatter in opposite orders into a join whose queues hold one message each: the
// join's first queue holds part 1 with part 0 held back behind it, its second queue part 0 with part 1 held back.
// The join can take neither part, so neither queue would ever gain room: the run lets one queue hold one more.
TEST(GraphExecutor, AJoinOfPartsArrivingInOppositeOrdersThroughSmallQueuesEnds) {
  ExecutorHarness h;
  h.Add("s", kSplit, {{"count", "2"}});
  h.Add("first", kLatch, {{"key", "first"}, {"hold", "0"}});
  h.Add("second", kLatch, {{"key", "second"}, {"hold", "1"}});
  h.Add("j", "merge.join");
  h.Add("g", "merge.join", {{"gatherBy", "parts"}});
  h.Connect("s", "parts", "first", "in");
  h.Connect("s", "parts", "second", "in");
  h.Connect("first", "out", "j", "in1", 1);
  h.Connect("second", "out", "j", "in2", 1);
  h.Connect("j", "out", "g", "in1");

  auto run = std::async(std::launch::async, [&] { return h.RunBounded(kWait); });
  // Part 1 passes the first branch and part 0 the second while the other part of each waits at its latch.
  ASSERT_TRUE(h.WaitForEvent("completed first", 1, kWait));
  ASSERT_TRUE(h.WaitForEvent("completed second", 1, kWait));
  h.Gate().Open();
  const RunRecord record = run.get();

  EXPECT_FALSE(record.Hung);
  ASSERT_EQ(record.ErrorText(), "");
  EXPECT_THAT(CompletedPayloads(record.Events, "g", "out"), ElementsAre("[[0,0],[1,1]]"));
}

// The same at the default capacity, with more parts than a queue holds, one at a time (so the run is the same every
// time): the first 65 parts fail to the error port and come round a loop, the others go straight on, so the join's
// second input gets parts 65 to 128 while its first has parts 0 to 63, the rest held back behind them.
TEST(GraphExecutor, AJoinOfMorePartsThanAQueueHoldsArrivingOutOfOrderEnds) {
  constexpr int kParts = 130;
  constexpr int kFirstPassing = 65;
  ExecutorHarness h;
  h.Add("s", kSplit, {{"count", std::to_string(kParts)}});
  h.Add("f", kFailToErrorPort, {{"key", "f"}, {"failures", std::to_string(kFirstPassing)}});
  h.Add("L", "control.loop", {{"n", "1"}});
  h.Add("body", kPass);
  h.Add("m", "merge.join", {{"policy", "nonBlocking"}});
  h.Add("j", "merge.join");
  h.Add("g", "merge.join", {{"gatherBy", "parts"}});
  h.Connect("s", "parts", "j", "in1");
  h.Connect("s", "parts", "f", "in");
  h.Connect("f", "error", "L", "in");
  h.Connect("L", "loop", "body", "in");
  h.Connect("body", "out", "L", "feedback");
  h.Connect("L", "done", "m", "in1");
  h.Connect("f", "out", "m", "in2");
  h.Connect("m", "out", "j", "in2");
  h.Connect("j", "out", "g", "in1");
  ExecutionOptions options = ExecutionOptions::Default();
  options.MaxDegreeOfParallelism = 1;

  const RunRecord record = h.RunBounded(kWait, options);

  EXPECT_FALSE(record.Hung);
  ASSERT_EQ(record.ErrorText(), "");
  EXPECT_EQ(record.Result->Status, ExecutionStatus::Success);
  std::string joined;
  for (int part = 0; part < kParts; ++part) {
    joined += (part > 0 ? "," : "") + std::string("[") + std::to_string(part) + "," +
              (part < kFirstPassing ? "\"fake failure\"" : std::to_string(part)) + "]";
  }
  EXPECT_THAT(CompletedPayloads(record.Events, "g", "out"), ElementsAre("[" + joined + "]"));
}

// A stall no queue's room can break is a broken invariant: the run fails at once, naming what is outstanding,
// instead of waiting for ever. A node that emits two messages at one correlation on a port that declares one
// leaves a message its consumer, having run there, never takes.
TEST(GraphExecutor, AStallNoQueueCanBreakFailsTheRunNamingWhatIsOutstanding) {
  ExecutorHarness h;
  h.Add("two", kPair);
  h.Add("p", kPass);
  h.Connect("two", "out", "p", "in");

  const RunRecord record = h.RunBounded(kWait);

  EXPECT_FALSE(record.Hung);
  EXPECT_TRUE(record.FailedWith<InvalidOperationError>());
  EXPECT_EQ(record.ErrorText(),
            "Run stalled: nothing runs and nothing can arrive, yet work is outstanding (1 message queued on c1 to "
            "p.in) — scheduler bookkeeping bug.");
  EXPECT_THAT(LinesOf(record.Events, "p"), ElementsAre("started p", "completed p"));
}

TEST(GraphExecutor, SubscriberThatRaisesDoesNotChangeTheRun) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("b", kEcho, {{"lines", "one|two"}});
  h.Connect("a", "out", "b", "in");
  int seen = 0;
  const Subscription throwing = h.Executor().Events().Subscribe([&](const ExecutionEvent&) {
    ++seen;
    throw std::runtime_error("subscriber broke");
  });

  const RunRecord run = h.Run(WithActivity(true));

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_EQ(seen, static_cast<int>(run.Events.size()));
  EXPECT_EQ(Describe(run.Events.back()), "graph Success");
}

// The violation ends the run whether the loop's own thread applies the completion or a runner does (after a step
// along a chain the runner that finished a body takes the next turn itself).
TEST(GraphExecutor, ExactlyOneViolationEndsTheRun) {
  const std::string message =
      "Node 't' output 'out' is exact-one-on-success but emitted 2 message(s) on a successful activation (expected "
      "exactly 1).";
  const std::vector<std::string> violation{"started t", "activation t 1 1", "ended t 1 Failed: " + message};
  for (const bool afterASource : {false, true}) {
    SCOPED_TRACE(afterASource);
    ExecutorHarness h;
    h.Add("t", kTwice);
    h.Add("p", kPass);
    h.Connect("t", "out", "p", "in");
    std::vector<std::string> expected = violation;
    if (afterASource) {
      h.Add("a", kSource, {{"value", "x"}});
      h.Connect("a", "out", "t", "in");
      expected.insert(expected.begin(), {"started a", "activation a 1 1", "ended a 1 Completed", "completed a"});
    }

    const RunRecord run = h.Run(WithActivity(true));

    EXPECT_TRUE(run.FailedWith<ExactlyOneViolationException>());
    EXPECT_EQ(run.ErrorText(), message);
    EXPECT_THAT(Describe(run.Events), ElementsAreArray(expected));
  }
}

TEST(GraphExecutor, TemplateReferenceWaitsForItsOutputAndResolves) {
  ExecutorHarness h;
  h.Add("b", kSource, {{"value", "{{a.out}}-and-more"}});
  h.Add("a", kSource, {{"value", "x"}});

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_THAT(Describe(run.Events), ElementsAre("started a", "completed a", "started b", "completed b", "graph Success"));
  EXPECT_EQ(run.Result->PortValues.at(PortKey{"b", "out"}), Value("x-and-more"));
}

// What a template reads is consumed: the stored message keeps its metadata, and the reader's only consumed
// message passes its id on.
TEST(GraphExecutor, AMessageReadByATemplateIsConsumedWithItsMetadata) {
  ExecutorHarness h;
  h.Add("b", kSource, {{"value", "{{a.out}}"}});
  h.Add("a", kSource, {{"value", "x"}});

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  std::map<std::string, MessageId> idOf;
  for (const ExecutionEvent& event : run.Events) {
    if (const auto* completed = std::get_if<NodeCompleted>(&event)) {
      idOf[completed->NodeId] = std::get<MessageId>(*completed->Result.Outputs.at("out").front().Metadata.Find("msg:id"));
    }
  }
  EXPECT_EQ(idOf["b"].Id, idOf["a"].Id);
  EXPECT_THAT(idOf["b"].Parents, ElementsAre());
}

TEST(GraphExecutor, ParametersThatCannotResolveFailTheActivationBeforeItsBody) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"key", "a"}, {"value", "{{var.missing}}"}});

  const RunRecord run = h.Run(WithActivity(true));

  ASSERT_EQ(run.ErrorText(), "");
  ASSERT_EQ(run.Events.size(), 5u);
  const auto& failed = std::get<NodeFailed>(run.Events[3]);
  EXPECT_THAT(Describe(run.Events)[2], ::testing::StartsWith("ended a 1 Failed: "));
  EXPECT_FALSE(failed.Error.empty());
  EXPECT_EQ(run.Result->Error, failed.Error);
  EXPECT_EQ(h.Probe().Occurrences("test.source:a"), 0u);
}

// A node body that ignores cancellation cannot keep a stopped run alive past SettleTimeout.
TEST(GraphExecutor, SettleTimeoutBoundsAHardStoppedRun) {
  struct Case {
    bool stepCap;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.stepCap);
    ExecutorHarness h;
    h.Add("s", kStubborn, {{"key", "s"}});
    h.Add("a", kSource, {{"value", "x"}});
    ExecutionOptions options = WithActivity(true);
    options.SettleTimeout = std::chrono::milliseconds(50);
    if (c.stepCap) {
      h.Add("b", kSource, {{"value", "y"}});
      options.StepCap = 2;
    } else {
      h.Add("f", kFail);
      h.Connect("a", "out", "f", "in");
    }

    const RunRecord run = h.Run(options);

    EXPECT_THAT(LinesOf(run.Events, "s"), ElementsAre("started s", "activation s 1 1", "ended s 1 Abandoned"));
    if (c.stepCap) {
      EXPECT_TRUE(run.FailedWith<StepCapExceededException>()) << run.ErrorText();
    } else {
      ASSERT_EQ(run.ErrorText(), "");
      EXPECT_EQ(run.Result->FailedNodeId, "f");
      EXPECT_EQ(Describe(run.Events)[run.Events.size() - 2], "graph Failed");
    }
  }
}

TEST(GraphExecutor, RetriesThenPolicies) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("f", kFailRetry, {{"key", "f"}, {"failures", "9"}});
  h.Connect("a", "out", "f", "in");

  const RunRecord run = h.Run(WithActivity(true));

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_THAT(LinesOf(run.Events, "f"),
              ElementsAre("started f", "activation f 1 1", "ended f 1 Retrying: fake failure",  //
                          "started f", "activation f 2 2", "ended f 2 Retrying: fake failure",  //
                          "started f", "activation f 3 3", "ended f 3 Failed: fake failure", "failed f: fake failure"));
  EXPECT_EQ(h.Probe().Occurrences("test.fail.retry:f"), 3u);
}

TEST(GraphExecutor, ContinueSkipsConsumersAndErrorPolicyRoutesTheFailure) {
  {
    ExecutorHarness h;
    h.Add("a", kSource, {{"value", "x"}});
    h.Add("f", kFailContinue);
    h.Add("c", kPass);
    h.Add("d", kPass);
    h.Add("other", kSource, {{"value", "y"}});
    h.Connect("a", "out", "f", "in");
    h.Connect("f", "out", "c", "in");
    h.Connect("c", "out", "d", "in");

    const RunRecord run = h.Run();

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
    EXPECT_EQ(run.Result->SkippedNodeIds, (std::vector<std::string>{"c", "d"}));
    EXPECT_THAT(LinesOf(run.Events, "other"), ElementsAre("started other", "completed other"));
    EXPECT_THAT(LinesOf(run.Events, "c"), IsEmpty());
  }
  {
    ExecutorHarness h;
    h.Add("a", kSource, {{"value", "x"}});
    h.Add("f", kFailToErrorPort);
    h.Add("e", kPass);
    h.Connect("a", "out", "f", "in");
    h.Connect("f", "error", "e", "in");

    const RunRecord run = h.Run(WithActivity(true));

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
    EXPECT_THAT(LinesOf(run.Events, "f"),
                ElementsAre("started f", "activation f 1 1", "ended f 1 Failed: fake failure", "completed f"));
    EXPECT_EQ(run.Result->PortValues.at(PortKey{"e", "out"}), Value("fake failure"));
  }
}

// Routing a failure to an output the node does not have would drop it and let the run succeed: it stops the run.
TEST(GraphExecutor, ErrorPolicyWithoutAnErrorOutputStopsTheRun) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("f", kErrorless);
  h.Add("z", kPass);
  h.Connect("a", "out", "f", "in");
  h.Connect("f", "out", "z", "in");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
  EXPECT_EQ(run.Result->FailedNodeId, "f");
  EXPECT_THAT(LinesOf(run.Events, "f"), ElementsAre("started f", "failed f: no error output"));
  EXPECT_THAT(LinesOf(run.Events, "z"), IsEmpty());
}

// An input whose producer finished without a value on it fails its consumer, naming the connection it waited on.
TEST(GraphExecutor, InputItsProducerLeftEmptyFailsItsConsumer) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("f", kFailToErrorPort);
  h.Add("e", kPass);
  h.Add("c", kPass);
  h.Connect("a", "out", "f", "in");
  h.Connect("f", "error", "e", "in");
  h.Connect("f", "out", "c", "in");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
  EXPECT_EQ(run.Result->FailedNodeId, "c");
  EXPECT_THAT(LinesOf(run.Events, "c"),
              ElementsAre("started c", "failed c: Input port 'in' of node 'c' is connected from 'f.out', which "
                                       "produced no value."));
}

TEST(GraphExecutor, RoutedAwayBranchIsSkipped) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("r", kRouter, {{"route", "a"}});
  h.Add("yes", kPass);
  h.Add("no", kPass);
  h.Add("after", kPass);
  h.Connect("a", "out", "r", "in");
  h.Connect("r", "a", "yes", "in");
  h.Connect("r", "b", "no", "in");
  h.Connect("no", "out", "after", "in");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_EQ(run.Result->SkippedNodeIds, (std::vector<std::string>{"no", "after"}));
  EXPECT_THAT(LinesOf(run.Events, "yes"), ElementsAre("started yes", "completed yes"));
}

TEST(GraphExecutor, BreakpointPausesWithPendingInputsAndResumes) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("b", kPass);
  h.Add("c", kPass);
  h.Connect("a", "out", "b", "in");
  h.Connect("b", "out", "c", "in");
  auto debugger = std::make_shared<FakeDebugger>();
  debugger->SetBreakpoint("b");
  ExecutionOptions options = ExecutionOptions::Default();
  options.Debug = debugger;

  auto run = std::async(std::launch::async, [&] { return h.Run(options); });
  ASSERT_TRUE(debugger->WaitForPause(1, kWait));
  EXPECT_EQ(debugger->Pauses()[0].first, "b");
  EXPECT_EQ(debugger->Pauses()[0].second, (DebugInputs{{"in", Value("x")}}));
  // Whatever led to a pause is delivered before the debugger hears of it.
  EXPECT_THAT(Describe(h.EventsSoFar()), ElementsAre("started a", "completed a"));
  debugger->StepOver();  // b runs, and the next candidate (c) pauses.
  ASSERT_TRUE(debugger->WaitForPause(2, kWait));
  EXPECT_EQ(debugger->Pauses()[1].first, "c");
  EXPECT_THAT(Describe(h.EventsSoFar()), ElementsAre("started a", "completed a", "started b", "completed b"));
  debugger->Continue();
  const RunRecord record = run.get();

  ASSERT_EQ(record.ErrorText(), "");
  EXPECT_EQ(debugger->Pauses().size(), 2u);
  EXPECT_THAT(Describe(record.Events), ElementsAre("started a", "completed a", "started b", "completed b", "started c",
                                                   "completed c", "graph Success"));
  EXPECT_EQ(debugger->Subscribers(), 0u);
}

// A breakpoint on a node without inputs pauses a run that has nothing else outstanding: the run waits for the
// debugger instead of ending without the node.
TEST(GraphExecutor, PauseWithNothingElseOutstandingWaitsForTheDebugger) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  auto debugger = std::make_shared<FakeDebugger>();
  debugger->SetBreakpoint("a");
  ExecutionOptions options = ExecutionOptions::Default();
  options.Debug = debugger;

  auto run = std::async(std::launch::async, [&] { return h.Run(options); });
  ASSERT_TRUE(debugger->WaitForPause(1, kWait));
  EXPECT_EQ(debugger->Pauses()[0].second, DebugInputs{});
  debugger->Continue();
  const RunRecord record = run.get();

  ASSERT_EQ(record.ErrorText(), "");
  EXPECT_THAT(Describe(record.Events), ElementsAre("started a", "completed a", "graph Success"));
}

}  // namespace
}  // namespace quorb::testkit
