// How the scheduler goes on after a debugger pause.
#pragma once

#include <cstdint>

namespace quorb {

enum class StepMode : std::int32_t {
  OneActivation = 0,  // run the next activation, then pause again before the one after
  Continue = 1,       // run freely until the next breakpoint
};

}  // namespace quorb
