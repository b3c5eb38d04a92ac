// How a scope's process tree is to be ended.
#pragma once

#include <cstdint>

namespace quorb {

// What each value does to the process tree is the handle's business.
enum class KillStrategy : std::int32_t {
  Graceful = 0,       // "graceful", the default
  Force = 1,          // "force"
  TerminateOnly = 2,  // "terminate-only"
};

}  // namespace quorb
