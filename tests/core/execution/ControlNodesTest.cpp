// The control nodes the scheduler runs itself, through GraphExecutor: loops, delay timers, non-blocking merges,
// scatters and gathers.
#include "core/abstractions/ReservedKeys.h"
#include "core/concurrency/Cancellation.h"
#include "core/dataflow/Correlation.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/dataflow/PayloadText.h"
#include "tests/core/execution/ExecutorHarness.h"
#include "tests/kit/FakeNodes.h"
#include "tests/kit/ManualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace quorb::testkit {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Runs small graphs through the executor harness to pin down the nodes the scheduler handles
// itself: loops, delays, non-blocking merges and gathers. A test builds a graph, runs it and then
// reads the recorded events, the probe's count of body runs and the final result. Two helpers
// build the common loop and scatter graphs. The loop helper leaves the way back open, since the
// tests differ in how the body returns to the loop. An empty ErrorText means that the run returned
// a result, which may still have the status Failed. Graphs that might stall use RunBounded, which
// reports a hang. The constant is the time limit for waits.
constexpr auto kWait = 10s;

std::string TextOf(const Message& message) { return PayloadText::Of(message.Payload); }

// Returns null when the key is absent. The pointer leads into the message's metadata, so callers
// keep the message alive while they use it.
const MetadataValue* Find(const Message& message, std::string_view key) {
  for (const auto& [name, value] : message.Metadata.Entries()) {
    if (name == key) return &value;
  }
  return nullptr;
}

bool HasKey(const Message& message, std::string_view key) { return Find(message, key) != nullptr; }

// Loop progress lines such as "status L 1/3" are published just when this option is on.
ExecutionOptions WithStatus() {
  ExecutionOptions options = ExecutionOptions::Default();
  options.EmitNodeStatus = true;
  return options;
}

// seed → L.in; L.loop → body → L.feedback; L.done → after.
void AddLoop(ExecutorHarness& h, std::string n, std::string_view bodyType = kPass, ParameterValues body = {}) {
  h.Add("seed", kSource, {{"value", "x"}});
  h.Add("L", "control.loop", {{"n", std::move(n)}});
  // The test nodes record their key in the probe, which is how tests count "test.pass:body".
  // Built-in types such as "delay" get no such parameter.
  if (bodyType.starts_with("test.")) body.emplace_back("key", "body");
  h.Add("body", bodyType, std::move(body));
  h.Add("after", kPass);
  h.Connect("seed", "out", "L", "in");
  h.Connect("L", "loop", "body", "in");
  h.Connect("L", "done", "after", "in");
}

TEST(LoopExecutor, RunsItsBodyNTimesWithFramesAndStatusLines) {
  ExecutorHarness h;
  AddLoop(h, "3");
  // Closes the cycle. Without this connection the body's output would not lead to a next
  // iteration.
  h.Connect("body", "out", "L", "feedback");

  const RunRecord run = h.Run(WithStatus());

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  // Status lines count from 1, whereas the iteration in the message's frame counts from 0: "1/3"
  // belongs to iteration 0.
  EXPECT_THAT(LinesOf(run.Events, "L"), ElementsAre("status L 1/3", "status L 2/3", "status L 3/3"));
  std::vector<std::int32_t> iterations;
  for (const Message& message : CompletedMessages(run.Events, "body", "out")) {
    const auto frame = Correlation::FromMessage(message).TryGetFrame("L");
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->InstanceId, "L#0");
    iterations.push_back(frame->Iteration);
  }
  EXPECT_EQ(iterations, (std::vector<std::int32_t>{0, 1, 2}));
  const std::vector<Message> after = CompletedMessages(run.Events, "after", "out");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(TextOf(after.front()), "x");
  // The loop's frame is taken off on the way out by done, so the node behind the loop sees the
  // message as it was before the loop.
  EXPECT_FALSE(HasKey(after.front(), ReservedKeys::LoopKey("L")));
}

TEST(LoopExecutor, ZeroIterationsLeaveByDoneAtOnce) {
  ExecutorHarness h;
  AddLoop(h, "0");
  h.Connect("body", "out", "L", "feedback");

  const RunRecord run = h.Run(WithStatus());

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  // With n = 0 the seed goes straight to done: no iteration starts, so there is neither a status
  // line nor a body run.
  EXPECT_THAT(LinesOf(run.Events, "L"), IsEmpty());
  EXPECT_EQ(h.Probe().Occurrences("test.pass:body"), 0u);
  EXPECT_EQ(CompletedMessages(run.Events, "after", "out").size(), 1u);
}

TEST(LoopExecutor, BreakEndsTheLoopAndItsMessageLeavesByDone) {
  ExecutorHarness h;
  // The router sends its message to port "b", which is connected to "break". The loop therefore
  // ends in its first of five iterations, and after still gets one message.
  AddLoop(h, "5", kRouter, {{"route", "b"}});
  h.Connect("body", "a", "L", "feedback");
  h.Connect("body", "b", "L", "break");

  const RunRecord run = h.Run(WithStatus());

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_THAT(LinesOf(run.Events, "L"), ElementsAre("status L 1/5"));
  EXPECT_EQ(h.Probe().Occurrences("test.router:body"), 1u);
  EXPECT_EQ(CompletedMessages(run.Events, "after", "out").size(), 1u);
}

// A body that routes away from the feedback (and there is no break) leaves its instance with no way back: the
// instance is retired, its done output is impossible and what follows is skipped; the run still ends.
TEST(LoopExecutor, AnIterationThatNeverFeedsBackRetiresItsInstance) {
  ExecutorHarness h;
  // Port "a" is the sole way back, and the router picks "b", so the message of iteration 0 goes
  // nowhere.
  AddLoop(h, "5", kRouter, {{"route", "b"}});
  h.Connect("body", "a", "L", "feedback");

  const RunRecord run = h.Run(WithStatus());

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_THAT(LinesOf(run.Events, "L"), ElementsAre("status L 1/5"));
  EXPECT_EQ(h.Probe().Occurrences("test.router:body"), 1u);
  EXPECT_TRUE(CompletedMessages(run.Events, "after", "out").empty());
  ASSERT_TRUE(run.Result->SkippedNodeIds.has_value());
  EXPECT_THAT(*run.Result->SkippedNodeIds, Contains("after"));
}

// With one activation at a time, the looper steps before the side branch has taken the previous iteration's
// message, so its output to the full side queue is parked and written once the side branch takes its message.
TEST(LoopExecutor, OutputToAFullQueueIsParkedUntilThereIsRoom) {
  ExecutorHarness h;
  AddLoop(h, "3");
  h.Add("side", kPass, {{"key", "side"}});
  h.Connect("body", "out", "L", "feedback");
  // The last argument limits this queue to one message, while the loop writes one per iteration.
  h.Connect("L", "loop", "side", "in", 1);
  ExecutionOptions options = ExecutionOptions::Default();
  options.MaxDegreeOfParallelism = 1;

  const RunRecord run = h.Run(options);

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_EQ(h.Probe().Occurrences("test.pass:body"), 3u);
  // All three messages reach the side branch, so parking neither drops nor repeats one.
  EXPECT_EQ(h.Probe().Occurrences("test.pass:side"), 3u);
  EXPECT_EQ(CompletedMessages(run.Events, "after", "out").size(), 1u);
}

TEST(LoopExecutor, SeedsAtDifferentCorrelationsRunAsSeparateInstances) {
  ExecutorHarness h;
  h.Add("split", kSplit, {{"count", "2"}});
  h.Add("L", "control.loop", {{"n", "2"}});
  h.Add("body", kPass, {{"key", "body"}});
  h.Add("after", kPass);
  // The gather shows that the part's correlation survives the loop: it can put the two results in
  // order only if they still carry their part index.
  h.Add("gather", "merge.join", {{"gatherBy", "parts"}});
  h.Connect("split", "parts", "L", "in");
  h.Connect("L", "loop", "body", "in");
  h.Connect("body", "out", "L", "feedback");
  h.Connect("L", "done", "after", "in");
  h.Connect("after", "out", "gather", "in1");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  std::vector<std::string> instances;
  for (const Message& message : CompletedMessages(run.Events, "body", "out")) {
    // Both instances may run at the same time, so their messages can come in mixed order. The
    // distinct ids are collected and sorted before they are compared.
    const std::string instance = Correlation::FromMessage(message).TryGetFrame("L")->InstanceId;
    if (std::find(instances.begin(), instances.end(), instance) == instances.end()) instances.push_back(instance);
  }
  std::sort(instances.begin(), instances.end());
  EXPECT_EQ(instances, (std::vector<std::string>{"L#0", "L#1"}));
  // Two parts with two iterations each make four body runs.
  EXPECT_EQ(h.Probe().Occurrences("test.pass:body"), 4u);
  const std::vector<Message> gathered = CompletedMessages(run.Events, "gather", "out");
  ASSERT_EQ(gathered.size(), 1u);
  EXPECT_EQ(TextOf(gathered.front()), "[0,1]");
}

TEST(LoopExecutor, InvalidIterationCountsStopTheRun) {
  for (const std::string n : {"-1", "abc", ""}) {
    SCOPED_TRACE(n);
    ExecutorHarness h;
    AddLoop(h, n);
    h.Connect("body", "out", "L", "feedback");

    const RunRecord run = h.Run();

    ASSERT_EQ(run.ErrorText(), "");
    // A bad parameter gives a normal result with the status Failed and names the node; it does not
    // surface as an error of the run.
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
    EXPECT_EQ(run.Result->FailedNodeId, "L");
    // The message quotes the value as written, so the empty text appears as a pair of quotes with
    // nothing between them.
    EXPECT_EQ(run.Result->Error, "Looper 'L': parameter 'n' must be a non-negative integer (was '" + n + "').");
    EXPECT_EQ(h.Probe().Occurrences("test.pass:body"), 0u);
  }
}

TEST(LoopExecutor, IterationCountFromATemplateWaitsForItsProducer) {
  ExecutorHarness h;
  // No connection leads from count to L. The template alone has to make the loop wait, even when
  // its seed has already arrived.
  h.Add("count", kSource, {{"value", "2"}});
  AddLoop(h, "{{count.out}}");
  h.Connect("body", "out", "L", "feedback");

  const RunRecord run = h.Run(WithStatus());

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_THAT(LinesOf(run.Events, "L"), ElementsAre("status L 1/2", "status L 2/2"));
}

// A template inside the loop reads what another body node made in the same iteration: each iteration's reader
// waits for that iteration's value, and a value routed away skips only that iteration's reader.
TEST(LoopExecutor, TemplatesInsideTheLoopReadTheirOwnIteration) {
  ExecutorHarness h;
  AddLoop(h, "4", kRouter, {{"route", "a"}});
  // The key is filled from the body's output of the same iteration. The router passes the seed on,
  // so the key becomes "x" and the probe counts "test.pass:x".
  h.Add("reader", kPass, {{"key", "{{body.a}}"}});
  // Port "b" is not taken in any iteration, so this reader cannot get its value. It is skipped
  // each time and does not hold up the loop.
  h.Add("away", kPass, {{"key", "{{body.b}}"}});
  h.Connect("body", "a", "reader", "in");
  h.Connect("reader", "out", "L", "feedback");
  h.Connect("L", "loop", "away", "in");

  const RunRecord run = h.Run(WithStatus());

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_THAT(LinesOf(run.Events, "L"), ElementsAre("status L 1/4", "status L 2/4", "status L 3/4", "status L 4/4"));
  EXPECT_EQ(h.Probe().Occurrences("test.pass:x"), 4u);
  EXPECT_THAT(LinesOf(run.Events, "away"), IsEmpty());
  ASSERT_TRUE(run.Result->SkippedNodeIds.has_value());
  EXPECT_THAT(*run.Result->SkippedNodeIds, Contains("away"));
  EXPECT_EQ(CompletedMessages(run.Events, "after", "out").size(), 1u);
}

// The scheduler runs these nodes itself, so no body reports that their input will never come: the scheduler
// must see it, skip the node at that correlation and tell its consumers. Here the consumer is a join whose other
// input waits in its queue: were the node left waiting, that message would keep the run alive for ever.
TEST(ControlNodeExecutor, ANodeWhoseInputNeverComesEndsTheRun) {
  // Three reasons why the input stays away: a router chose its other port, the producer left the
  // output empty, or nothing is connected at all.
  enum class Dead { RoutedAway, Empty, Unconnected };
  struct Case {
    std::string Name;
    std::string Type;
    ParameterValues Parameters;
    Dead By;
    std::vector<std::string> Skipped;
    std::optional<std::string> Error;
  };
  // An empty input is treated differently by type: a loop or merge is skipped, while a delay fails
  // the run with a message. With a loop the body is skipped as well, because the loop sends
  // nothing into it. The feed node ran, so it is in none of the lists.
  const Case cases[] = {
      {"loop routed away", "control.loop", {{"n", "2"}}, Dead::RoutedAway, {"x", "body", "join"}, std::nullopt},
      {"loop empty", "control.loop", {{"n", "2"}}, Dead::Empty, {"x", "body", "join"}, std::nullopt},
      {"loop n=0 routed away", "control.loop", {{"n", "0"}}, Dead::RoutedAway, {"x", "body", "join"}, std::nullopt},
      {"delay routed away", "delay", {{"duration", "1ms"}}, Dead::RoutedAway, {"x", "join"}, std::nullopt},
      {"delay empty", "delay", {{"duration", "1ms"}}, Dead::Empty, {}, "Delay 'x': required input produced no value."},
      {"merge routed away", "merge.join", {{"policy", "nonBlocking"}}, Dead::RoutedAway, {"x", "join"}, std::nullopt},
      {"merge empty", "merge.join", {{"policy", "nonBlocking"}}, Dead::Empty, {"x", "join"}, std::nullopt},
      {"loop with no seed connection", "control.loop", {{"n", "2"}}, Dead::Unconnected, {"x", "body", "join"},
       std::nullopt},
      {"merge with no input connection", "merge.join", {{"policy", "nonBlocking"}}, Dead::Unconnected, {"x", "join"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExecutorHarness h;
    h.Add("src", kSource, {{"value", "v"}});
    h.Add("x", c.Type, c.Parameters);
    // For the unconnected cases neither branch applies and x gets no input. A merge names its
    // input "in1", the loop and the delay call theirs "in".
    if (c.By == Dead::RoutedAway) {
      h.Add("feed", kRouter, {{"route", "b"}});
      h.Connect("src", "out", "feed", "in");
      h.Connect("feed", "a", "x", c.Type == "merge.join" ? "in1" : "in");
    } else if (c.By == Dead::Empty) {
      // Failing to its error port leaves the node's other output empty.
      h.Add("feed", kFailToErrorPort);
      h.Connect("src", "out", "feed", "in");
      h.Connect("feed", "out", "x", c.Type == "merge.join" ? "in1" : "in");
    }
    const bool loop = c.Type == "control.loop";
    if (loop) {
      h.Add("body", kPass, {{"key", "body"}});
      h.Connect("x", "loop", "body", "in");
      // The feedback is connected even here, so a loop without a seed has an input that could only
      // be fed by the loop itself.
      h.Connect("body", "out", "x", "feedback");
    }
    h.Add("join", "merge.join");
    h.Connect("x", loop ? "done" : "out", "join", "in1");
    // The message from src waits at the join's second input; this is what would keep a run alive
    // if x were left undecided.
    h.Connect("src", "out", "join", "in2");

    const RunRecord run = h.RunBounded(kWait);

    EXPECT_FALSE(run.Hung);
    EXPECT_EQ(run.ErrorText(), "");
    // A hung or failed run has no result to read. The checks above have recorded that already, so
    // the loop goes on with the next case.
    if (!run.Result) continue;
    if (c.Error) {
      EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
      EXPECT_EQ(run.Result->Error, c.Error);
      continue;
    }
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
    // Compared without order, and an absent list counts as empty, so the case fails with a
    // readable difference instead of a bad access.
    EXPECT_THAT(run.Result->SkippedNodeIds.value_or(std::vector<std::string>{}), UnorderedElementsAreArray(c.Skipped));
    EXPECT_EQ(h.Probe().Occurrences("test.pass:body"), 0u);
  }
}

// The loop sits on the branch not taken; the result reads the loop's done and the branch taken.
TEST(LoopExecutor, ALoopOnTheBranchNotTakenLetsTheResultResolve) {
  struct Case {
    std::optional<std::string> Policy;
    ExecutionStatus Status;
    std::string Result;
    std::vector<std::string> Skipped;
  };
  // The router takes "b", so f2 gets "x" and f1 can no longer come. With the policy "any" the
  // result is built from f2 alone; with no policy set, res itself is skipped and the run fails.
  const Case cases[] = {
      {"any", ExecutionStatus::Success, R"({"f2":"x"})", {"L", "body"}},
      {std::nullopt, ExecutionStatus::Failed, "", {"L", "body", "res"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Policy.value_or("none"));
    ExecutorHarness h;
    h.Add("in", "flow.input", {{"artifacts", "seed:Text"}});
    h.Add("if", kRouter, {{"route", "b"}});
    h.Add("L", "control.loop", {{"n", "3"}});
    h.Add("body", kPass, {{"key", "body"}});
    ParameterValues result{{"fields", "f1:Text\nf2:Text"}};
    if (c.Policy) result.emplace_back("policy", *c.Policy);
    h.Add("res", "flow.result", result);
    h.Connect("in", "seed", "if", "in");
    h.Connect("if", "a", "L", "in");
    h.Connect("L", "loop", "body", "in");
    h.Connect("body", "out", "L", "feedback");
    h.Connect("L", "done", "res", "f1");
    h.Connect("if", "b", "res", "f2");

    const RunRecord run =
        h.RunBounded(kWait, ExecutionOptions::Default(), FlowInvocation::FromValues({{"seed", Value("x")}}));

    ASSERT_FALSE(run.Hung);
    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_EQ(run.Result->Status, c.Status);
    EXPECT_EQ(PayloadText::Of(run.Result->Result), c.Result);
    // The order of the skipped ids counts here as well, unlike in the comparison for nodes without
    // input.
    EXPECT_EQ(run.Result->SkippedNodeIds, c.Skipped);
  }
}

// `second` takes the empty output of `first` (which fails to its error port), so it fails before its body runs and
// sends its error on having consumed no message: the error still belongs to its iteration.
TEST(LoopExecutor, AnOutputOfANodeThatConsumedNothingStaysInItsIteration) {
  ExecutorHarness h;
  h.Add("seed", kSource, {{"value", "x"}});
  h.Add("L", "control.loop", {{"n", "2"}});
  // Two failures match the two iterations, so the output towards second stays empty in both.
  h.Add("first", kFailToErrorPort, {{"key", "first"}, {"failures", "2"}});
  h.Add("second", kFailToErrorPort, {{"key", "second"}});
  h.Add("after", kPass);
  h.Connect("seed", "out", "L", "in");
  h.Connect("L", "loop", "first", "in");
  h.Connect("first", "out", "second", "in");
  // The error is the feedback. If it lost its loop frame, the loop could not match it to an
  // iteration and would not go on.
  h.Connect("second", "error", "L", "feedback");
  h.Connect("L", "done", "after", "in");

  const RunRecord run = h.RunBounded(kWait, WithStatus());

  ASSERT_FALSE(run.Hung);
  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_THAT(LinesOf(run.Events, "L"), ElementsAre("status L 1/2", "status L 2/2"));
  const std::vector<Message> errors = CompletedMessages(run.Events, "second", "error");
  ASSERT_EQ(errors.size(), 2u);
  for (std::int32_t i = 0; i < 2; ++i) {
    // The error at index i must carry instance L#0 and iteration i, so the first has iteration 0
    // and the second iteration 1.
    EXPECT_EQ(Correlation::FromMessage(errors[static_cast<std::size_t>(i)]).TryGetFrame("L"), (LoopFrame{"L#0", i}));
  }
  EXPECT_EQ(CompletedMessages(run.Events, "after", "out").size(), 1u);
}

// Two loop instances (one per part) run their iterations side by side; inside the body two branches pass them in
// opposite orders into a join whose queues hold one message each. The first iteration stalls as the parts did in
// GraphExecutor.AJoinOfPartsArrivingInOppositeOrdersThroughSmallQueuesEnds; the run lets a queue hold one more,
// and both instances run to their end.
TEST(LoopExecutor, OverlappingIterationsJoinedThroughSmallQueuesEnd) {
  ExecutorHarness h;
  h.Add("s", kSplit, {{"count", "2"}});
  h.Add("L", "control.loop", {{"n", "2"}});
  // The two latches hold back opposite parts, 0 here and 1 below, so the branches deliver in
  // opposite orders until the gate opens.
  h.Add("first", kLatch, {{"key", "first"}, {"hold", "0"}});
  h.Add("second", kLatch, {{"key", "second"}, {"hold", "1"}});
  h.Add("j", "merge.join");
  h.Add("g", "merge.join", {{"gatherBy", "parts"}});
  h.Connect("s", "parts", "L", "in");
  h.Connect("L", "loop", "first", "in");
  h.Connect("L", "loop", "second", "in");
  // With room for one message, in1 fills with one part and in2 with the other. The join needs both
  // messages of the same part and cannot proceed without more room.
  h.Connect("first", "out", "j", "in1", 1);
  h.Connect("second", "out", "j", "in2", 1);
  h.Connect("j", "out", "L", "feedback");
  h.Connect("L", "done", "g", "in1");

  // The run goes to another thread because this one has to watch its events and open the gate at
  // the right moment.
  auto run = std::async(std::launch::async, [&] { return h.RunBounded(kWait); });
  // The second instance passes the first branch and the first instance the second, while the other waits at each.
  ASSERT_TRUE(h.WaitForEvent("completed first", 1, kWait));
  ASSERT_TRUE(h.WaitForEvent("completed second", 1, kWait));
  // Opened after one message has passed each branch, which makes the opposite arrival certain
  // instead of a matter of timing.
  h.Gate().Open();
  const RunRecord record = run.get();

  EXPECT_FALSE(record.Hung);
  ASSERT_EQ(record.ErrorText(), "");
  EXPECT_EQ(record.Result->Status, ExecutionStatus::Success);
  const std::vector<Message> gathered = CompletedMessages(record.Events, "g", "out");
  ASSERT_EQ(gathered.size(), 1u);
  // A join pairs its two inputs, so part 0 starts as 0, is [0,0] after the first iteration and
  // [[0,0],[0,0]] after the second. Part 1 does the same with 1, and the gather puts both in one
  // list.
  EXPECT_EQ(PayloadText::Of(gathered.front().Payload), "[[[0,0],[0,0]],[[1,1],[1,1]]]");
}

TEST(LoopExecutor, StepCapStopsAnEndlessLoop) {
  ExecutorHarness h;
  AddLoop(h, "1000000");
  h.Connect("body", "out", "L", "feedback");
  ExecutionOptions options = ExecutionOptions::Default();
  // Far below the million iterations asked for, so the cap ends the run long before the loop
  // could.
  options.StepCap = 50;

  const RunRecord run = h.Run(options);

  // The cap surfaces as an error of the run, not as a result with the status Failed.
  EXPECT_TRUE(run.FailedWith<StepCapExceededException>()) << run.ErrorText();
}

TEST(TimerExecutor, InvalidDurationStopsTheRun) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  h.Add("d", "delay", {{"duration", "abc"}});
  h.Connect("a", "out", "d", "in");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  // The duration text is rejected in the same way as a bad loop count: a Failed result that names
  // the node.
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
  EXPECT_EQ(run.Result->FailedNodeId, "d");
  EXPECT_EQ(run.Result->Error, "Delay 'd': invalid duration 'abc'.");
}

TEST(TimerExecutor, TimersFireInDeadlineOrderOnTheRunsClock) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  // The longer delay is added and connected first. Firing in the order of arming would therefore
  // give the wrong sequence below.
  h.Add("slow", "delay", {{"duration", "50ms"}});
  h.Add("fast", "delay", {{"duration", "10ms"}});
  h.Add("afterSlow", kPass);
  h.Add("afterFast", kPass);
  h.Connect("a", "out", "slow", "in");
  h.Connect("a", "out", "fast", "in");
  h.Connect("slow", "out", "afterSlow", "in");
  h.Connect("fast", "out", "afterFast", "in");
  auto clock = std::make_shared<ManualClock>();
  ExecutionOptions options = ExecutionOptions::Default();
  options.Clock = clock;
  options.EmitNodeActivity = true;

  auto running = std::async(std::launch::async, [&] { return h.Run(options); });
  // Both timers must be armed before the clock moves. One armed after the advance would get a
  // deadline beyond the clock's time, and nothing moves the clock again.
  ASSERT_TRUE(clock->WaitForPendingDelays(2, kWait));
  // A single step passes both deadlines, 10 ms and 50 ms. Which one completes first is then
  // decided by the deadlines and not by the time between two steps.
  clock->Advance(60ms);
  const RunRecord run = running.get();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  std::vector<std::string> completions;
  for (const std::string& line : Describe(run.Events)) {
    if (line == "completed slow" || line == "completed fast") completions.push_back(line);
  }
  EXPECT_THAT(completions, ElementsAre("completed fast", "completed slow"));
  // A delay publishes the same activation and end events as a node with a body, although the
  // scheduler handles it itself.
  EXPECT_THAT(LinesOf(run.Events, "fast"),
              ElementsAre("started fast", "activation fast 1 1", "ended fast 1 Completed", "completed fast"));
  EXPECT_EQ(run.Result->PortValues.at(PortKey{"afterSlow", "out"}), Value("x"));
}

TEST(TimerExecutor, CancellingTheRunCancelsAnArmedTimer) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "x"}});
  // The manual clock is not advanced in this test, so the timer cannot fire and cancelling is the
  // one way out.
  h.Add("d", "delay", {{"duration", "1h"}});
  h.Connect("a", "out", "d", "in");
  auto clock = std::make_shared<ManualClock>();
  ExecutionOptions options = ExecutionOptions::Default();
  options.Clock = clock;
  options.EmitNodeActivity = true;
  std::stop_source stop;

  auto running = std::async(std::launch::async, [&] { return h.Run(options, std::nullopt, stop.get_token()); });
  // Without this wait the stop could come before the timer is armed, and the activation lines
  // expected below would not be certain.
  ASSERT_TRUE(clock->WaitForPendingDelays(1, kWait));
  stop.request_stop();
  const RunRecord run = running.get();

  EXPECT_TRUE(run.FailedWith<OperationCanceledError>()) << run.ErrorText();
  // The activation is closed as Canceled, and no "completed d" line follows.
  EXPECT_THAT(LinesOf(run.Events, "d"), ElementsAre("started d", "activation d 1 1", "ended d 1 Canceled"));
  EXPECT_TRUE(clock->WaitForPendingDelays(0, kWait));
}

TEST(TimerExecutor, EachLoopIterationArmsItsOwnTimer) {
  ExecutorHarness h;
  AddLoop(h, "3", "delay", {{"duration", "1ms"}});
  h.Connect("body", "out", "L", "feedback");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  // One completion per iteration: the three timers of the same node are kept apart by their
  // correlation.
  EXPECT_EQ(CompletedMessages(run.Events, "body", "out").size(), 3u);
}

// split (scatter of `count` parts) → part → gather → after.
void AddScatterGather(ExecutorHarness& h, std::string count, std::string_view partType = kPass) {
  h.Add("split", kSplit, {{"count", std::move(count)}});
  h.Add("part", partType, {{"key", "part"}});
  // The value of gatherBy matches the name of the split's output port, and this is how the gather
  // is tied to that scatter.
  h.Add("gather", "merge.join", {{"gatherBy", "parts"}});
  h.Add("after", kPass);
  h.Connect("split", "parts", "part", "in");
  h.Connect("part", "out", "gather", "in1");
  h.Connect("gather", "out", "after", "in");
}

TEST(MergeExecutor, GatherCollectsThePartsInIndexOrder) {
  struct Case {
    std::string Count;
    std::string Expected;
  };
  // A scatter of zero parts still counts as done: the gather sends one message with an empty list,
  // so the nodes behind it run.
  for (const Case& c : {Case{"3", "[0,1,2]"}, Case{"0", "[]"}}) {
    SCOPED_TRACE(c.Count);
    ExecutorHarness h;
    AddScatterGather(h, c.Count);

    const RunRecord run = h.Run();

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
    const std::vector<Message> gathered = CompletedMessages(run.Events, "gather", "out");
    ASSERT_EQ(gathered.size(), 1u);
    EXPECT_EQ(TextOf(gathered.front()), c.Expected);
    // The parts metadata is taken off once the parts are one list again, and a complete gather
    // carries no mark for partial results.
    EXPECT_FALSE(HasKey(gathered.front(), ReservedKeys::kParts));
    EXPECT_FALSE(HasKey(gathered.front(), ReservedKeys::kMergePartial));
    EXPECT_EQ(run.Result->PortValues.at(PortKey{"after", "out"}), gathered.front().Payload);
  }
}

TEST(MergeExecutor, GatherMarksASkippedPartAsPartial) {
  ExecutorHarness h;
  AddScatterGather(h, "3", kFailContinue);
  // One activation at a time, so the part that fails is part 0.
  ExecutionOptions options = ExecutionOptions::Default();
  // With more activations side by side, another part could be the one that fails, and the expected
  // lists would change.
  options.MaxDegreeOfParallelism = 1;

  const RunRecord run = h.Run(options);

  ASSERT_EQ(run.ErrorText(), "");
  const std::vector<Message> gathered = CompletedMessages(run.Events, "gather", "out");
  ASSERT_EQ(gathered.size(), 1u);
  // The failed part is left out of the list, not replaced by null. Its index is in the metadata
  // instead, so [1,2] comes with [0].
  EXPECT_EQ(TextOf(gathered.front()), "[1,2]");
  const MetadataValue* partial = Find(gathered.front(), ReservedKeys::kMergePartial);
  ASSERT_TRUE(partial != nullptr);
  EXPECT_EQ(PayloadText::Of(std::get<Value>(*partial)), "[0]");
}

TEST(MergeExecutor, GatherOfAScatterThatNeverRanIsSkipped) {
  ExecutorHarness h;
  // The scatter's count comes from an output that was routed away, so the scatter itself is skipped.
  h.Add("src", kSource, {{"value", "x"}});
  h.Add("r", kRouter, {{"route", "b"}});
  // The count is the split's link to the router; no connection joins them.
  h.Add("split", kSplit, {{"count", "{{r.a}}"}});
  h.Add("part", kPass);
  h.Add("gather", "merge.join", {{"gatherBy", "parts"}});
  h.Add("after", kPass);
  h.Connect("src", "out", "r", "in");
  h.Connect("split", "parts", "part", "in");
  h.Connect("part", "out", "gather", "in1");
  h.Connect("gather", "out", "after", "in");

  const RunRecord run = h.Run();

  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  EXPECT_THAT(CompletedMessages(run.Events, "gather", "out"), IsEmpty());
  // The skip passes down the whole chain from split to after, while src and r did run and are not
  // listed. The run still counts as a success.
  EXPECT_EQ(run.Result->SkippedNodeIds, (std::vector<std::string>{"split", "part", "gather", "after"}));
}

// The span node reads an input that never comes, so it is skipped at the outer correlation too, before any part
// exists: that alone must not tell the gather that the scatter never happened. Each part is skipped as it comes,
// and the gather sends an empty, partial list.
TEST(MergeExecutor, AGatherWaitsForItsScatterWhenTheSpanIsSkippedOutsideTheParts) {
  ExecutorHarness h;
  // The question mark makes "opt" an optional input. The run below passes no value for it, so
  // "{{in.opt}}" stays without one.
  h.Add("in", "flow.input", {{"artifacts", "seed:Text\nopt?:Text"}});
  h.Add("split", kSplit, {{"count", "2"}});
  h.Add("part", kPass, {{"key", "{{in.opt}}"}});
  h.Add("gather", "merge.join", {{"gatherBy", "parts"}});
  h.Add("after", kPass, {{"key", "after"}});
  h.Add("res", "flow.result", {{"fields", "f1:Json"}});
  h.Connect("split", "parts", "part", "in");
  h.Connect("part", "out", "gather", "in1");
  h.Connect("gather", "out", "after", "in");
  h.Connect("after", "out", "res", "f1");

  const RunRecord run =
      h.RunBounded(kWait, ExecutionOptions::Default(), FlowInvocation::FromValues({{"seed", Value("x")}}));

  ASSERT_FALSE(run.Hung);
  ASSERT_EQ(run.ErrorText(), "");
  EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
  // The empty list is a real value, so f1 is filled and the run succeeds.
  EXPECT_EQ(PayloadText::Of(run.Result->Result), R"({"f1":[]})");
  const std::vector<Message> gathered = CompletedMessages(run.Events, "gather", "out");
  ASSERT_EQ(gathered.size(), 1u);
  const MetadataValue* partial = Find(gathered.front(), ReservedKeys::kMergePartial);
  ASSERT_TRUE(partial != nullptr);
  // Both part indexes are listed as absent, which tells this empty list from that of a scatter
  // with zero parts.
  EXPECT_EQ(PayloadText::Of(std::get<Value>(*partial)), "[0,1]");
  // Neither gather nor after appears here, because both ran on the empty list.
  EXPECT_EQ(run.Result->SkippedNodeIds, (std::vector<std::string>{"part"}));
}

TEST(MergeExecutor, NonBlockingMergeForwardsEachCorrelationOnce) {
  {
    // Here the two messages carry different part correlations, so both may pass through the merge.
    ExecutorHarness h;
    h.Add("split", kSplit, {{"count", "2"}});
    h.Add("m", "merge.join", {{"policy", "nonBlocking"}});
    h.Add("gather", "merge.join", {{"gatherBy", "parts"}});
    h.Connect("split", "parts", "m", "in1");
    h.Connect("m", "out", "gather", "in1");

    const RunRecord run = h.Run();

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Success);
    // A non-blocking merge leaves no events of its own, so its work shows in what the gather
    // receives.
    EXPECT_THAT(LinesOf(run.Events, "m"), IsEmpty());
    const std::vector<Message> gathered = CompletedMessages(run.Events, "gather", "out");
    ASSERT_EQ(gathered.size(), 1u);
    EXPECT_EQ(TextOf(gathered.front()), "[0,1]");
  }
  {
    ExecutorHarness h;
    // Both sources send at the root correlation. Whichever message arrives second is refused, so
    // the outcome does not depend on their order.
    h.Add("a", kSource, {{"value", "x"}});
    h.Add("b", kSource, {{"value", "y"}});
    h.Add("m", "merge.join", {{"policy", "nonBlocking"}});
    h.Add("after", kPass);
    h.Connect("a", "out", "m", "in1");
    h.Connect("b", "out", "m", "in2");
    h.Connect("m", "out", "after", "in");

    const RunRecord run = h.Run();

    ASSERT_EQ(run.ErrorText(), "");
    EXPECT_EQ(run.Result->Status, ExecutionStatus::Failed);
    EXPECT_EQ(run.Result->FailedNodeId, "m");
    EXPECT_EQ(run.Result->Error,
              "non-blocking merge 'm' received two messages at the same correlation in one logical run; use distinct "
              "triggers/runs or correlations, or a blocking join.");
  }
}

}  // namespace
}  // namespace quorb::testkit
