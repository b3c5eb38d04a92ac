// The pure rule that decides, for one message a loop node consumes, whether the loop goes on.
#pragma once

#include "core/abstractions/LoopFrame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

class LooperLogic {
public:
  LooperLogic() = delete;

  // The frame of the next iteration, or none when the loop is done.
  struct StepResult {
    std::optional<LoopFrame> Next;
    bool Done = false;
    friend bool operator==(const StepResult&, const StepResult&) = default;
  };

  // By the port the message arrived on: "in" starts iteration 0 when the count is above 0, else the loop is done;
  // "break" ends the loop; any other port (the feedback) advances the current frame's iteration and ends the loop
  // when it reaches the count. A feedback without a current frame throws InvalidArgumentError. Thread-safe.
  static StepResult Step(std::string_view port, const std::optional<LoopFrame>& current,
                         const std::string& instanceId, std::int32_t iterationCount);
};

}  // namespace quorb
