// Refusals while a run's scheduler is built, in their order, and what a refused build leaves behind.
#include "core/dataflow/ExecutionErrors.h"
#include "tests/core/execution/ExecutorHarness.h"
#include "tests/kit/FakeNodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorb::testkit {
namespace {

using ::testing::IsEmpty;

// Each case prepares a graph and options through `build` and names the exact text of the refusal.
// `cycle` selects which exception type is expected.
struct RefusalCase {
  std::string name;
  std::function<void(ExecutorHarness&, ExecutionOptions&)> build;
  std::string error;
  bool cycle = false;
};

TEST(SchedulerConstruction, RefusalsComeInTheirOrderWithTheirTexts) {
  const RefusalCase cases[] = {
      {"parallelism before step cap",
       [](ExecutorHarness&, ExecutionOptions& o) {
         // Both limits are invalid, and the expected text names the first alone: checking stops at
         // the first refusal.
         o.MaxDegreeOfParallelism = 0;
         o.StepCap = 0;
       },
       "MaxDegreeOfParallelism must be > 0 (was 0)."},
      {"step cap",
       [](ExecutorHarness&, ExecutionOptions& o) { o.StepCap = -3; },
       "StepCap must be > 0 (was -3)."},
      {"contract",
       [](ExecutorHarness& h, ExecutionOptions&) { h.Add("in", "flow.input"); },
       "Contract defect (ContractNodes): A contracted flow requires exactly one flow entry and one flow result "
       "(found 1 entry, 0 result)."},
      {"scope pairing",
       [](ExecutorHarness& h, ExecutionOptions&) {
         h.Add("a", kSource, {{"value", "x"}});
         h.Add("open", kScopeOpen, {{"scopeId", "s1"}});
         h.Connect("a", "out", "open", "in");
       },
       "Scope defect (UnpairedScopeBegin, scopeId 's1'): scope-begin scopeId 's1' has no matching scope-end "
       "(closesScope)."},
      {"connection capacity beats the default",
       [](ExecutorHarness& h, ExecutionOptions&) {
         h.Add("a", kSource, {{"value", "x"}});
         h.Add("b", kPass);
         // The zero is set on the connection while the default capacity stays at 64, so the
         // refusal shows that the connection's own value is used.
         h.Connect("a", "out", "b", "in", 0, "edge1");
       },
       "Edge edge1 capacity must be > 0 (was 0)."},
      {"default capacity",
       [](ExecutorHarness& h, ExecutionOptions& o) {
         h.Add("a", kSource, {{"value", "x"}});
         h.Add("b", kPass);
         // No capacity is given here, so the edge takes the default, which the next line sets to
         // 0. The error still names the edge and not the option.
         h.Connect("a", "out", "b", "in", std::nullopt, "edge1");
         o.EdgeCapacity = 0;
       },
       "Edge edge1 capacity must be > 0 (was 0)."},
      {"templates that read each other",
       [](ExecutorHarness& h, ExecutionOptions&) {
         // There are no connections at all: a reads b and b reads a through templates alone, so
         // template references must count as dependencies for the cycle to be found.
         h.Add("a", kSource, {{"value", "{{b.out}}"}});
         h.Add("b", kSource, {{"value", "{{a.out}}"}});
       },
       "The graph contains a cycle and cannot be executed.", true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutorHarness h;
    ExecutionOptions options = ExecutionOptions::Default();
    c.build(h, options);
    // Attached to every case so that the subscriber count can show whether a refused build cleans
    // up after itself.
    auto debugger = std::make_shared<FakeDebugger>();
    options.Debug = debugger;

    const RunRecord run = h.Run(options);

    EXPECT_EQ(run.ErrorText(), c.error);
    if (c.cycle) {
      EXPECT_TRUE(run.FailedWith<GraphCycleException>());
    } else {
      EXPECT_TRUE(run.FailedWith<InvalidGraphException>());
    }
    // The refusal comes before the first event of the run, and the empty probe shows that no node
    // body recorded anything.
    EXPECT_THAT(run.Events, IsEmpty());
    EXPECT_EQ(h.Probe().Events().size(), 0u);
    // Nothing is left subscribed on the debugger, and the executor takes the next run.
    EXPECT_EQ(debugger->Subscribers(), 0u);
    // An empty graph succeeds without running a node, so this result depends just on the same
    // executor accepting another run.
    GraphModel empty(h.Registry());
    EXPECT_EQ(h.Executor().ExecuteAsync(empty, std::nullopt, ExecutionOptions::Default(), {}).Status,
              ExecutionStatus::Success);
  }
}

TEST(SchedulerConstruction, TemplateReferenceToAMissingNodeAddsNoDependency) {
  ExecutorHarness h;
  h.Add("a", kSource, {{"value", "{{ghost.out}}"}});
  const RunRecord run = h.Run();
  // The run is not refused as cyclic or blocked: the activation fails on its unresolvable template instead.
  ASSERT_EQ(run.ErrorText(), "");
  // A run that was not refused has a result to read, which is why the empty error text is asserted
  // first.
  EXPECT_EQ(run.Result->FailedNodeId, "a");
}

}  // namespace
}  // namespace quorb::testkit
