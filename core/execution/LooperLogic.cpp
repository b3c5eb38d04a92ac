// The loop step rule.
#include "core/execution/LooperLogic.h"

#include "core/common/Error.h"

namespace quorb {

LooperLogic::StepResult LooperLogic::Step(std::string_view port, const std::optional<LoopFrame>& current,
                                          const std::string& instanceId, std::int32_t iterationCount) {
  if (port == "in") {
    if (iterationCount > 0) return {LoopFrame{instanceId, 0}, false};
    return {std::nullopt, true};
  }
  if (port == "break") return {std::nullopt, true};
  if (!current) throw InvalidArgumentError("A loop feedback step needs the current loop frame.");
  // Widened so that a frame at the largest iteration cannot overflow.
  const std::int64_t next = static_cast<std::int64_t>(current->Iteration) + 1;
  if (next < iterationCount) return {LoopFrame{instanceId, static_cast<std::int32_t>(next)}, false};
  return {std::nullopt, true};
}

}  // namespace quorb
