// RunLogFormatter: one visitor over the run events.
#include "core/runs/RunLogFormatter.h"

#include <string>
#include <utility>

namespace quorb {

namespace {

// Turns a run event into log rows with std::visit and a stateless functor that has one overload
// per event kind, so calls share nothing. Each overload fills level, node id and message in the
// member order of RunLogRow. Node events carry their id both in the field and in the message
// prefix, while scope and graph events leave the field empty.
constexpr const char* kInfo = "info";
constexpr const char* kWarn = "warn";
constexpr const char* kError = "error";

std::string NodePrefix(const std::string& nodeId) { return "node " + nodeId; }

// std::visit needs a callable overload for every alternative, so a new event kind stops the build
// until it has one here, even if it gives no rows.
struct RowsOf {
  std::vector<RunLogRow> operator()(const NodeStarted& e) const {
    return {{kInfo, e.NodeId, NodePrefix(e.NodeId) + " started"}};
  }
  std::vector<RunLogRow> operator()(const NodeCompleted& e) const {
    std::vector<RunLogRow> rows{
        {kInfo, e.NodeId, NodePrefix(e.NodeId) + " completed (" + std::to_string(e.ElapsedMs) + "ms)"}};
    // Warnings is optional: an absent list and an empty one both leave just the info row.
    if (e.Result.Warnings) {
      for (const std::string& warning : *e.Result.Warnings) {
        rows.push_back({kWarn, e.NodeId, NodePrefix(e.NodeId) + ": " + warning});
      }
    }
    return rows;
  }
  std::vector<RunLogRow> operator()(const NodeFailed& e) const {
    return {{kError, e.NodeId, NodePrefix(e.NodeId) + " failed: " + e.Error}};
  }
  std::vector<RunLogRow> operator()(const NodeStatusReported& e) const {
    return {{kInfo, e.NodeId, NodePrefix(e.NodeId) + ": " + e.Status}};
  }
  std::vector<RunLogRow> operator()(const ScopeTeardownStarted& e) const {
    return {{kInfo, std::nullopt, "scope '" + e.ScopeId + "' teardown started (" + e.Reason + ")"}};
  }
  std::vector<RunLogRow> operator()(const ScopeTeardownCompleted& e) const {
    return {{kInfo, std::nullopt, "scope '" + e.ScopeId + "' teardown completed"}};
  }
  std::vector<RunLogRow> operator()(const ScopeTeardownFailed& e) const {
    return {{kError, std::nullopt, "scope '" + e.ScopeId + "' teardown FAILED: " + e.Error}};
  }
  std::vector<RunLogRow> operator()(const GraphCompleted& e) const {
    // Any status but Success reads "failed", yet the row stays at info level, so Level alone does
    // not tell how the run ended.
    const char* outcome = e.Result.Status == ExecutionStatus::Success ? "success" : "failed";
    return {{kInfo, std::nullopt,
             std::string("graph completed: ") + outcome + " (" + std::to_string(e.Result.ElapsedMs) + "ms)"}};
  }
  // The log shows lifecycles, not activity: activation and live-output events give no row.
  std::vector<RunLogRow> operator()(const ActivationStarted&) const { return {}; }
  std::vector<RunLogRow> operator()(const NodeOutputReceived&) const { return {}; }
  std::vector<RunLogRow> operator()(const ActivationEnded&) const { return {}; }
};

}  // namespace

std::vector<RunLogRow> RunLogFormatter::Format(const ExecutionEvent& event) { return std::visit(RowsOf{}, event); }

}  // namespace quorb
