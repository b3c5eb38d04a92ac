// Building node results.
#include "core/abstractions/NodeResult.h"

#include <utility>

namespace quorb {

NodeResult NodeResult::Success(const std::map<std::string, Value, std::less<>>& payloads) {
  NodeResult result;
  for (const auto& [port, payload] : payloads) {
    // An empty payload still emits a message; a port is silent only when `payloads` has no entry
    // for it.
    result.Outputs.emplace(port, std::vector<Message>{Message{payload, MessageMetadata::Empty()}});
  }
  return result;
}

NodeResult NodeResult::Failure(std::string error) {
  NodeResult result;
  result.Status = NodeStatus::Failed;
  result.Error = std::move(error);
  return result;
}

NodeOutputs NodeResult::One(std::string port, Value payload) {
  NodeOutputs outputs;
  outputs.emplace(std::move(port), std::vector<Message>{Message{std::move(payload), MessageMetadata::Empty()}});
  return outputs;
}

const NodeResult& NodeResult::Empty() {
  // Built on the first call, and the language makes that initialization safe when several threads
  // race to it.
  static const NodeResult empty;
  return empty;
}

NodeResult NodeResult::WithWarning(std::string warning) const {
  // The copy shares the ScopeOp pointer, so both results refer to one operation and its single
  // ownership flag.
  NodeResult copy = *this;
  // Earlier warnings are lost: chaining "a" then "b" leaves only "b".
  copy.Warnings = std::vector<std::string>{std::move(warning)};
  return copy;
}

}  // namespace quorb
