// The live-output sink of a running activation.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace quorb {

enum class OutputStream : std::int32_t {
  StdOut = 0,
  StdErr = 1,
};

class INodeOutput {
public:
  virtual ~INodeOutput() = default;

  // One line of live output of a running activation; the engine's sink turns each call into an output event.
  // Thread-safe: nodes call it from any thread, any number of times.
  virtual void Write(OutputStream stream, std::string_view text) = 0;
};

class NodeOutput {
public:
  NodeOutput() = delete;

  // The shared sink that ignores every call; passed when nobody consumes live output. Thread-safe.
  static const std::shared_ptr<INodeOutput>& NoOutput();
};

}  // namespace quorb
