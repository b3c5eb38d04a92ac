// Marker of node types the debugger must not replay.
#pragma once

namespace quorb {

// Borne by node types whose activations have outside effects a replay would repeat (starting or killing
// processes, starting or stopping services, driving a user interface). Tested with dynamic_cast.
class INonReplayable {
public:
  virtual ~INonReplayable() = default;
};

}  // namespace quorb
