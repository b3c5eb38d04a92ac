// What the engine does when an activation has failed and no retry is left.
#pragma once

#include <cstdint>

namespace quorb {

// INode has an operation of the same name: inside a node class write the type as quorb::OnError.
enum class OnError : std::int32_t {
  Stop = 0,      // the run stops (default)
  Continue = 1,  // the run goes on; the node's consumers are skipped
  Error = 2,     // the failure becomes a message on the node's "error" output
};

}  // namespace quorb
