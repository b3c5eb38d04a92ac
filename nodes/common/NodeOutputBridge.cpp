// Streaming a child's output lines into a node's live output.
#include "nodes/common/NodeOutputBridge.h"

#include <utility>

namespace quorb {

// Wraps an output in a callback that shares its ownership and holds the transform, so both live as
// long as the callback does.
OutputLineCallback NodeOutputBridge::ForProcess(std::shared_ptr<INodeOutput> output, Transform transform) {
  if (!output || output == NodeOutput::NoOutput()) {
    return {};
  }
  // Decided once here, not per line; calling an empty std::function would throw.
  if (!transform) {
    return [output = std::move(output)](OutputStream stream, const std::string& line) {
      output->Write(stream, line);
    };
  }
  return [output = std::move(output), transform = std::move(transform)](OutputStream stream,
                                                                        const std::string& line) {
    output->Write(stream, transform(line));
  };
}

}  // namespace quorb
