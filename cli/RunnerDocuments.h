// The one JSON value the runner prints: the official result, or the failure object.
#pragma once

#include "core/dataflow/ExecutionResult.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorb {

class RunnerDocuments {
public:
  RunnerDocuments() = delete;

  // The failure of an allocation, and its document, fixed so that printing them allocates nothing.
  static constexpr std::string_view kOutOfMemory = "out of memory: an allocation failed";
  static constexpr std::string_view kOutOfMemoryDocument = R"({"error":"out of memory: an allocation failed"})";

  // {"error":"<error>","failedNodeId":"<id>"}, the id left out when there is none; invalid UTF-8 in either
  // text is replaced, so the object is always valid JSON. Thread-safe.
  static std::string Failure(std::string_view error, const std::optional<std::string>& failedNodeId = std::nullopt);

  // The document of a finished run: its official result in canonical result JSON ("null" for a successful
  // flow without a result), or the failure object with the run's error and failed node ("Run failed." when
  // a failed run names no error). Thread-safe.
  static std::string Of(const ExecutionResult& result);
};

}  // namespace quorb
