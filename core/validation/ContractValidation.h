// ContractValidation: the static check of a flow's contract — one flow input, one flow result, their
// declarations, parameters, wiring and placement.
#pragma once

#include "core/graph/GraphModel.h"
#include "core/graph/NodeModel.h"
#include "core/registry/INodeDefinitionProvider.h"
#include "core/validation/FlowDiagnostic.h"
#include "core/validation/NodeTypeTable.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorb {

// Stateless. A flow without a flow.input or flow.result node has no contract and nothing to check; otherwise
// every defect becomes one Error diagnostic, never an exception.
class ContractValidation {
public:
  ContractValidation() = delete;

  // One declaration line: the trimmed text and its 1-based physical line number.
  struct RawLine {
    std::string_view Text;
    std::int32_t Number = 0;
    friend bool operator==(const RawLine&, const RawLine&) = default;
  };

  // The diagnostics in check order: node count, each flow input's artifacts, each flow result's fields,
  // parameters and wiring, template references to a flow result's outputs, placement in loops or scopes.
  // Throws UnknownNodeTypeException for an unregistered type (and no diagnostics are returned). `types`, when
  // given, is the type table of the same graph; otherwise one is made. Thread-safe while nobody writes the
  // graph.
  static std::vector<FlowDiagnostic> Validate(const GraphModel& graph, const INodeDefinitionProvider& registry,
                                              const NodeTypeTable* types = nullptr);

  // The declaration checks of `artifacts` (flow input) and `fields` (flow result; optional fields refused).
  // Thread-safe.
  static void ValidateInputVariables(const NodeModel& flowInput, std::vector<FlowDiagnostic>& diagnostics);
  static void ValidateResultVariables(const NodeModel& flowResult, std::vector<FlowDiagnostic>& diagnostics);

  // `policy`, `shape` and, for a list, `inputCount`. Thread-safe.
  static void ValidateResultParameters(const NodeModel& flowResult, std::vector<FlowDiagnostic>& diagnostics);

  // Connections leaving the flow result, and its inputs left unconnected under its policy. Thread-safe while
  // nobody writes the graph.
  static void ValidateResultWiring(const GraphModel& graph, const NodeModel& flowResult,
                                   std::vector<FlowDiagnostic>& diagnostics);

  // The non-blank lines of a declaration text (split at CR LF, CR and LF), trimmed, numbered by physical line.
  // The views point into `text`. Thread-safe.
  static std::vector<RawLine> RawLines(std::string_view text);
};

}  // namespace quorb
