// The two reporters of the loop checks.
#include "core/validation/DiagnosticSink.h"

#include "core/dataflow/ExecutionErrors.h"

namespace quorb {

// Turns a loop-check finding either into an exception, which ends the checks at the first one and
// drops its code, node and port, or into an Error record appended to a list, after which the
// caller goes on.
void ThrowingSink::Invalid(std::string, std::string message, std::optional<std::string>,
                           std::optional<std::string>) {
  throw InvalidGraphException(message);
}

void ThrowingSink::Cycle() { throw GraphCycleException(); }

void CollectingSink::Invalid(std::string code, std::string message, std::optional<std::string> nodeId,
                             std::optional<std::string> port) {
  // The record takes its members in declared order, so the message, second among the arguments,
  // goes last.
  diagnostics_.push_back(FlowDiagnostic{DiagnosticSeverity::Error, std::move(code), std::move(nodeId),
                                        std::move(port), std::move(message)});
}

void CollectingSink::Cycle() {
  diagnostics_.push_back(FlowDiagnostic{DiagnosticSeverity::Error, kCycleCode, std::nullopt, std::nullopt,
                                        GraphCycleException::kMessage});
}

}  // namespace quorb
