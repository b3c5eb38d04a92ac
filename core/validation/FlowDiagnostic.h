// FlowDiagnostic: one defect the static checks of a flow report, with its severity.
#pragma once

#include "core/abstractions/HashCombine.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quorb {

enum class DiagnosticSeverity : std::int32_t {
  Error = 0,
  Warning = 1,
};

// The member name: "Error" or "Warning". Thread-safe.
std::string_view ToString(DiagnosticSeverity severity) noexcept;

// An immutable record; members in this order.
struct FlowDiagnostic {
  DiagnosticSeverity Severity = DiagnosticSeverity::Error;
  // The check that found the defect ("ContractNodes", "LoopScope", "Cycle", ...).
  std::string Code;
  // The node concerned; none for a defect of the whole graph.
  std::optional<std::string> NodeId;
  // The port or declared name concerned; none where none applies.
  std::optional<std::string> Port;
  // An English sentence for the user.
  std::string Message;

  // "FlowDiagnostic { Severity = Error, Code = ..., NodeId = ..., Port = ..., Message = ... }", an absent
  // member printed as nothing. Thread-safe.
  std::string ToString() const;

  friend bool operator==(const FlowDiagnostic&, const FlowDiagnostic&) = default;
};

// Writes ToString(). Thread-safe.
std::ostream& operator<<(std::ostream& out, const FlowDiagnostic& diagnostic);

}  // namespace quorb

template <>
struct std::hash<quorb::FlowDiagnostic> {
  std::size_t operator()(const quorb::FlowDiagnostic& diagnostic) const noexcept {
    std::size_t seed = std::hash<std::int32_t>{}(static_cast<std::int32_t>(diagnostic.Severity));
    quorb::HashCombine(seed, diagnostic.Code);
    quorb::HashCombine(seed, diagnostic.NodeId);
    quorb::HashCombine(seed, diagnostic.Port);
    quorb::HashCombine(seed, diagnostic.Message);
    return seed;
  }
};
