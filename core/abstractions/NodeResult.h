// The outcome of one activation: status, emitted messages, error, scope operation and warnings.
#pragma once

#include "core/abstractions/Message.h"
#include "core/abstractions/ScopeOp.h"
#include "core/abstractions/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

enum class NodeStatus : std::int32_t {
  Success = 0,
  Failed = 1,
};

// Output port name → the messages emitted on it, in emission order. A port not in the map emitted nothing.
using NodeOutputs = std::map<std::string, std::vector<Message>, std::less<>>;

// An immutable record; members in this order. Built from Status and Outputs, the other three optional. The
// scope operation is shared by copies of a result (it is compared by identity).
struct NodeResult {
  NodeStatus Status = NodeStatus::Success;
  // Never absent: empty on failure.
  NodeOutputs Outputs;
  // The failure text of a failed result, by convention a short lower-case sentence.
  std::optional<std::string> Error;
  // The scope operation the activation performs, or null.
  std::shared_ptr<quorb::ScopeOp> ScopeOp;
  std::optional<std::vector<std::string>> Warnings;

  // Success; each payload becomes one message with that payload and the empty metadata, under the same port.
  // Thread-safe.
  static NodeResult Success(const std::map<std::string, Value, std::less<>>& payloads);

  // Failed, with a new empty outputs map and `error` as its error. Thread-safe.
  static NodeResult Failure(std::string error);

  // Not a result: the outputs map holding exactly one message (payload, empty metadata) on `port`, for node
  // types to wrap in a successful result, often beside a scope operation. Thread-safe.
  static NodeOutputs One(std::string port, Value payload);

  // The one shared successful result with no outputs and nothing else. Thread-safe.
  static const NodeResult& Empty();

  // A copy of this result with Warnings replaced by the one-element list of `warning`, every other member
  // unchanged. Thread-safe.
  NodeResult WithWarning(std::string warning) const;

  friend bool operator==(const NodeResult&, const NodeResult&) = default;
};

}  // namespace quorb
