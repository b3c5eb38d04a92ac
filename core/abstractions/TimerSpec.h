// The timer of a node the engine delays on the clock instead of running its body.
#pragma once

#include <string>

namespace quorb {

// An immutable record, compared by value.
struct TimerSpec {
  // The name of the node's parameter that holds the delay.
  std::string DurationParam;
  // The output on which the delayed message leaves.
  std::string OutputPort;

  friend bool operator==(const TimerSpec&, const TimerSpec&) = default;
};

}  // namespace quorb
