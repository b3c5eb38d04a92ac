// The run log's rows for every kind of run event.
#include "core/runs/RunLogFormatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb {
namespace {

// An absent warnings list and an empty one stay distinct here. The table passes both, and for both
// it expects the completed row alone, with no warn rows.
NodeResult WithWarnings(std::optional<std::vector<std::string>> warnings) {
  NodeResult result = NodeResult::Empty();
  result.Warnings = std::move(warnings);
  return result;
}

// The time is 64-bit so that the table can pass 12345678901 ms, which would not fit in 32 bits,
// and expect every digit back in the row.
ExecutionResult Finished(ExecutionStatus status, std::int64_t elapsedMs) {
  ExecutionResult result;
  result.Status = status;
  result.ElapsedMs = elapsedMs;
  return result;
}

// The name becomes part of the test's name, so it must be unique in the table and hold just
// letters and digits. An empty rows list means that the event must give no row.
struct Case {
  const char* name;
  ExecutionEvent event;
  std::vector<RunLogRow> rows;
};

class RunLogFormatterTable : public ::testing::TestWithParam<Case> {};

// Whole lists are compared, so the number and order of rows count as well as their texts.
// CompletedWithWarnings needs its info row first, then warn rows for a and b in the order given.
TEST_P(RunLogFormatterTable, Rows) { EXPECT_EQ(RunLogFormatter::Format(GetParam().event), GetParam().rows); }

// A row's level does not follow from failure alone: a failed node or teardown gives an error row,
// but a graph that ended as failed still gives an info row. Rows about a scope or the graph carry
// no node id. The elapsed time of a failed node, 3 in both cases, is not shown. The last three
// events must give no rows, even when the activation failed with an error text.
INSTANTIATE_TEST_SUITE_P(
    RunLogFormatter, RunLogFormatterTable,
    ::testing::Values(
        Case{"Started", NodeStarted{"a"}, {{"info", "a", "node a started"}}},
        Case{"CompletedWithWarnings",
             NodeCompleted{"load", WithWarnings(std::vector<std::string>{"a", "b"}), 12},
             {{"info", "load", "node load completed (12ms)"},
              {"warn", "load", "node load: a"},
              {"warn", "load", "node load: b"}}},
        Case{"CompletedWithoutWarnings", NodeCompleted{"n", WithWarnings(std::nullopt), 0},
             {{"info", "n", "node n completed (0ms)"}}},
        Case{"CompletedWithEmptyWarnings", NodeCompleted{"n", WithWarnings(std::vector<std::string>{}), 7},
             {{"info", "n", "node n completed (7ms)"}}},
        Case{"Failed", NodeFailed{"x", "boom", 3}, {{"error", "x", "node x failed: boom"}}},
        Case{"FailedWithEmptyError", NodeFailed{"x", "", 3}, {{"error", "x", "node x failed: "}}},
        Case{"Status", NodeStatusReported{"loop", "2/5"}, {{"info", "loop", "node loop: 2/5"}}},
        Case{"TeardownStarted", ScopeTeardownStarted{"s1", "quiescence"},
             {{"info", std::nullopt, "scope 's1' teardown started (quiescence)"}}},
        Case{"TeardownCompleted", ScopeTeardownCompleted{"s1"},
             {{"info", std::nullopt, "scope 's1' teardown completed"}}},
        Case{"TeardownFailed", ScopeTeardownFailed{"s1", "kill failed"},
             {{"error", std::nullopt, "scope 's1' teardown FAILED: kill failed"}}},
        Case{"GraphFailed", GraphCompleted{Finished(ExecutionStatus::Failed, 1500)},
             {{"info", std::nullopt, "graph completed: failed (1500ms)"}}},
        Case{"GraphSucceeded", GraphCompleted{Finished(ExecutionStatus::Success, 12345678901)},
             {{"info", std::nullopt, "graph completed: success (12345678901ms)"}}},
        Case{"ActivationStarted", ActivationStarted{"a", 1, 1}, {}},
        Case{"OutputReceived", NodeOutputReceived{"a", 1, OutputStream::StdErr, "line"}, {}},
        Case{"ActivationEnded", ActivationEnded{"a", 1, ActivationOutcome::Failed, 5, "boom"}, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorb
