// PortDirection: whether a port takes values in or hands them out.
#pragma once

#include <cstdint>

namespace quorb::editor {

enum class PortDirection : std::int32_t {
  Input = 0,
  Output = 1,
};

}  // namespace quorb::editor
