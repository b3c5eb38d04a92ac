// Streaming a child's output lines into a node's live output.
#pragma once

#include "core/abstractions/INodeOutput.h"
#include "core/abstractions/IProcessRunner.h"

#include <functional>
#include <memory>
#include <string>

namespace quorb {

class NodeOutputBridge {
public:
  using Transform = std::function<std::string(const std::string&)>;

  NodeOutputBridge() = delete;

  // A line callback for a process request that writes each line to `output`, through `transform` when one is
  // given; an empty callback (so the runner hands out no lines at all) when `output` is the no-op output or
  // null. The callback is called on the runner's reader thread and relies on `output` accepting concurrent
  // writes. Thread-safe.
  static OutputLineCallback ForProcess(std::shared_ptr<INodeOutput> output, Transform transform = {});
};

}  // namespace quorb
