// The result a run returns at its normal end.
#pragma once

#include "core/abstractions/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorb {

enum class ExecutionStatus : std::int32_t {
  Success = 0,
  Failed = 1,
};

// An output port of a node: (node id, port name), ordered by node id, then port.
struct PortKey {
  std::string NodeId;
  std::string Port;

  friend bool operator==(const PortKey&, const PortKey&) = default;
  friend auto operator<=>(const PortKey&, const PortKey&) = default;
};

// The last value of every output port of a run.
using PortValueMap = std::map<PortKey, Value>;

// One recorded failure: (node id, error text).
using NodeFailure = std::pair<std::string, std::string>;

// A record; members in this order. Built once at the normal end of a run.
struct ExecutionResult {
  // The text of a contracted flow whose flow.result node produced nothing.
  static constexpr const char* kNoOfficialResult = "flow.result did not resolve \xE2\x80\x94 no official result";

  ExecutionStatus Status = ExecutionStatus::Success;
  // The last value of every output port; a value committed under the root correlation wins.
  PortValueMap PortValues;
  // Whole milliseconds from the start of the run to its end.
  std::int64_t ElapsedMs = 0;
  // When Failed: the node of the first recorded failure, else the flow.result node.
  std::optional<std::string> FailedNodeId;
  // When Failed: the error of the first recorded failure, else kNoOfficialResult.
  std::optional<std::string> Error;
  // Every recorded failure in order; none (not empty) when nothing failed.
  std::optional<std::vector<NodeFailure>> Failures;
  // The nodes that never ran because their inputs became impossible; none (not empty) when there is none.
  std::optional<std::vector<std::string>> SkippedNodeIds;
  // The flow's official result (absent unless HasResult).
  Value Result;
  bool HasResult = false;

  friend bool operator==(const ExecutionResult&, const ExecutionResult&) = default;
};

}  // namespace quorb
