// Shared pieces of the process-backed node tests: a runner that records requests, a live-output recorder.
#pragma once

#include "core/abstractions/INodeOutput.h"
#include "core/abstractions/Message.h"
#include "core/abstractions/NodeExecutionInput.h"
#include "core/abstractions/NodeResult.h"
#include "infrastructure/process/SystemProcessRunner.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorb::testing {

// The real runner, remembering every request it was given (without its callback).
class RecordingRunner final : public IProcessRunner {
public:
  ProcessResult RunAsync(const ProcessRequest& request, std::stop_token cancellation) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    return runner_.RunAsync(request, std::move(cancellation));
  }
  std::vector<ProcessRequest> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  SystemProcessRunner runner_;
  std::mutex mutex_;
  std::vector<ProcessRequest> requests_;
};

// Keeps every live-output line.
class RecordingOutput final : public INodeOutput {
public:
  void Write(OutputStream stream, std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(stream, std::string(text));
  }
  std::vector<std::pair<OutputStream, std::string>> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

private:
  std::mutex mutex_;
  std::vector<std::pair<OutputStream, std::string>> lines_;
};

inline Message TextMessage(std::string text) { return Message{Value(std::move(text)), MessageMetadata::Empty()}; }

// The text payload of the one message on `port`, or nothing.
inline std::optional<std::string> OutputText(const NodeResult& result, const std::string& port) {
  const auto it = result.Outputs.find(port);
  if (it == result.Outputs.end() || it->second.size() != 1) {
    return std::nullopt;
  }
  return it->second.front().Payload.AsText();
}

}  // namespace quorb::testing
