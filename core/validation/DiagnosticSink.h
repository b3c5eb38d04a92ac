// The reporter the loop checks write their findings to: raise at the first one, or collect them all.
#pragma once

#include "core/validation/FlowDiagnostic.h"

#include <optional>
#include <string>
#include <vector>

namespace quorb {

class IDiagnosticSink {
public:
  virtual ~IDiagnosticSink() = default;

  // A finding of check `code` about the node and port given (or the whole graph). Caller's thread.
  virtual void Invalid(std::string code, std::string message, std::optional<std::string> nodeId,
                       std::optional<std::string> port) = 0;

  // The dependencies of the graph form a cycle. Caller's thread.
  virtual void Cycle() = 0;
};

// The engine's reporter: the first finding refuses the run.
class ThrowingSink final : public IDiagnosticSink {
public:
  // Throws InvalidGraphException carrying `message`. Caller's thread.
  void Invalid(std::string code, std::string message, std::optional<std::string> nodeId,
               std::optional<std::string> port) override;
  // Throws GraphCycleException. Caller's thread.
  void Cycle() override;
};

// The analysis reporter: every finding becomes one Error diagnostic, in the order reported.
class CollectingSink final : public IDiagnosticSink {
public:
  // The code "Cycle" with no node or port and the message "The graph contains a cycle and cannot be
  // executed.". Caller's thread.
  static constexpr const char* kCycleCode = "Cycle";

  void Invalid(std::string code, std::string message, std::optional<std::string> nodeId,
               std::optional<std::string> port) override;
  void Cycle() override;

  // What was collected so far. Caller's thread.
  const std::vector<FlowDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }

private:
  std::vector<FlowDiagnostic> diagnostics_;
};

}  // namespace quorb
