// The error of a successful activation that broke an exactly-one output.
#pragma once

#include "core/common/Error.h"

#include <cstdint>
#include <string>
#include <utility>

namespace quorb {

// Raised by the engine when a successful activation emitted other than one message on an output that is
// exact-one-on-success and neither a routing nor a scatter output; it ends the run.
class ExactlyOneViolationException : public Error {
public:
  // "Node '<node id>' output '<port>' is exact-one-on-success but emitted <count> message(s) on a successful
  // activation (expected exactly 1)." Thread-safe.
  ExactlyOneViolationException(std::string nodeId, std::string port, std::int64_t count)
      : Error("Node '" + nodeId + "' output '" + port + "' is exact-one-on-success but emitted " +
              std::to_string(count) + " message(s) on a successful activation (expected exactly 1)."),
        nodeId_(std::move(nodeId)),
        port_(std::move(port)),
        count_(count) {}

  const std::string& NodeId() const noexcept { return nodeId_; }
  const std::string& Port() const noexcept { return port_; }
  std::int64_t Count() const noexcept { return count_; }

private:
  std::string nodeId_;
  std::string port_;
  std::int64_t count_;
};

}  // namespace quorb
