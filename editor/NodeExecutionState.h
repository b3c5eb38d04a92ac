// NodeExecutionState: a node's run status as the editor shows it.
#pragma once

#include <cstdint>

namespace quorb::editor {

enum class NodeExecutionState : std::int32_t {
  Idle = 0,
  Running = 1,
  Paused = 2,
  Success = 3,
  Failed = 4,
  Skipped = 5,
};

}  // namespace quorb::editor
