// Flow contract validation: node count, declarations, result parameters, wiring, template use and placement.
#include "core/validation/ContractValidation.h"

#include "core/abstractions/FlowPortVariable.h"
#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "core/dataflow/TemplateResolver.h"
#include "core/validation/Concat.h"
#include "core/validation/LoopValidation.h"
#include "core/validation/ScopeAnalysis.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace quorb {

using validation_detail::Concat;

namespace {

// Checks the flow entry and flow result nodes of a graph and collects the problems as diagnostics
// instead of throwing. Validate picks out both kinds of node through the type table and stops
// early when there are none. It then checks declarations, result parameters and connections node
// by node, searches the parameters of the whole graph for template references to a result, and
// finally checks placement with the loop and scope analyses. The steps append to one list, so
// their order is the order of the diagnostics, and a finding in one does not stop the next.
constexpr const char* kArtifacts = "artifacts";
constexpr const char* kFields = "fields";
constexpr const char* kPolicy = "policy";
constexpr const char* kShape = "shape";
constexpr const char* kInputCount = "inputCount";

// The parameter's text; none when the node does not hold it or it has no value. Empty text is present.
std::optional<std::string_view> ParameterText(const NodeModel& node, std::string_view name) {
  // There are two ways to be absent: a null pointer when the node lacks the parameter, and an
  // empty optional when it is held without a value.
  const std::optional<std::string>* value = node.FindParameter(name);
  if (!value || !*value) return std::nullopt;
  // The view borrows the string behind the pointer and must not be kept longer than that string.
  return std::string_view(**value);
}

// Gives each diagnostic of these checks the severity Error. An empty node id marks a finding about
// the graph as a whole.
FlowDiagnostic Diagnostic(std::string code, std::optional<std::string> nodeId, std::optional<std::string> port,
                          std::string message) {
  return FlowDiagnostic{DiagnosticSeverity::Error, std::move(code), std::move(nodeId), std::move(port),
                        std::move(message)};
}

// The declaration check shared by `artifacts` and `fields`.
void ValidateDeclarations(const NodeModel& node, std::string_view parameter, bool requiredOnly,
                          std::vector<FlowDiagnostic>& diagnostics) {
  const std::optional<std::string_view> text = ParameterText(node, parameter);
  if (!text) return;
  std::set<std::string, std::less<>> seen;
  for (const ContractValidation::RawLine& line : ContractValidation::RawLines(*text)) {
    std::optional<FlowPortVariable> variable;
    // The short circuit keeps variable from being read after a failed parse. With requiredOnly
    // set, a line that parses but is not required counts as invalid too.
    const bool parsed = FlowPortVariable::TryParse(line.Text, variable) && (!requiredOnly || variable->Required);
    const std::string number = std::to_string(line.Number);
    if (!parsed) {
      diagnostics.push_back(Diagnostic("ContractNames", node.Id(), std::nullopt,
                                       Concat("Invalid ", parameter, " declaration on line ", number, ": '",
                                              line.Text, "'. Expected name:Type.")));
      // An invalid line does not record its name, so a later valid line with that name is not
      // called a duplicate.
      continue;
    }
    if (seen.insert(variable->Name).second) continue;
    diagnostics.push_back(Diagnostic("ContractNames", node.Id(), variable->Name,
                                     Concat("Duplicate ", parameter, " declaration on line ", number, ": '",
                                            variable->Name, "'.")));
  }
}

}  // namespace

std::vector<FlowDiagnostic> ContractValidation::Validate(const GraphModel& graph,
                                                         const INodeDefinitionProvider& registry,
                                                         const NodeTypeTable* types) {
  std::optional<NodeTypeTable> own;
  // Builds a table only when the caller passes none. It is held by the local optional, so the
  // pointer stays valid for the whole function.
  if (!types) types = &own.emplace(graph, registry);
  std::vector<const NodeModel*> entries;
  std::vector<const NodeModel*> results;
  std::size_t position = 0;
  for (const NodeModel& node : graph.Nodes()) {
    // The table is addressed by position in graph.Nodes(), so position must advance once for every
    // node; skipping a node before this line would shift the types of all that follow.
    const NodeTypeTable::Type& type = types->Of(position++);
    if (type.IsFlowInput) entries.push_back(&node);
    if (type.IsFlowResult) results.push_back(&node);
  }
  std::vector<FlowDiagnostic> diagnostics;
  // A graph with neither kind of node has no contract to check, and the loop and scope analyses
  // are not run.
  if (entries.empty() && results.empty()) return diagnostics;

  // One entry without a result, or the reverse, is also reported. The checks go on afterwards, so
  // with two results both are examined.
  if (entries.size() != 1 || results.size() != 1) {
    diagnostics.push_back(Diagnostic("ContractNodes", std::nullopt, std::nullopt,
                                     Concat("A contracted flow requires exactly one flow entry and one flow result "
                                            "(found ",
                                            std::to_string(entries.size()), " entry, ",
                                            std::to_string(results.size()), " result).")));
  }
  for (const NodeModel* entry : entries) ValidateInputVariables(*entry, diagnostics);
  for (const NodeModel* result : results) {
    ValidateResultVariables(*result, diagnostics);
    ValidateResultParameters(*result, diagnostics);
    ValidateResultWiring(graph, *result, diagnostics);
  }

  // The set holds views, so the ids must stay in place in the graph's nodes while it is in use.
  std::unordered_set<std::string_view> resultIds;
  for (const NodeModel* result : results) resultIds.insert(result->Id());
  for (const NodeModel& node : graph.Nodes()) {
    for (const auto& [name, value] : node.Parameters()) {
      if (!value) continue;
      for (const TemplateRef& ref : TemplateResolver::ClassifyReferences(*value)) {
        // Only references to a node's output matter here, and only if that node is a flow result.
        // Each such reference gets its own diagnostic, even when one parameter contains several.
        if (ref.Kind != TemplateRefKind::Node || !ref.NodeId || !resultIds.contains(*ref.NodeId)) continue;
        diagnostics.push_back(Diagnostic("ContractWiring", node.Id(), ref.Port,
                                         Concat("Template reference '{{", ref.Raw,
                                                "}}' consumes the official result boundary.")));
      }
    }
  }

  // Loops come first because the scope analysis is given a pointer to their result, which has to
  // stay alive while it runs.
  const LoopAnalysisResult loops = LoopValidation::Analyze(graph, registry, types);
  ScopeAnalysis scopes(graph, registry, &loops, types);
  const ScopeAnalysisResult scopeResult = scopes.Run();
  auto checkPlacement = [&](const NodeModel& node) {
    const ScopeIdSet* memberOf = scopeResult.Membership.Find(node.Id());
    // A node is well placed only if it has no loop scope and no membership; a missing membership
    // entry counts as none. A node inside both kinds still gets a single diagnostic.
    if (loops.LoopScopeOf(node.Id()).empty() && (!memberOf || memberOf->empty())) return;
    diagnostics.push_back(Diagnostic("ContractScope", node.Id(), std::nullopt,
                                     "Flow contract nodes may not be placed inside a loop or lifecycle scope."));
  };
  for (const NodeModel* entry : entries) checkPlacement(*entry);
  for (const NodeModel* result : results) checkPlacement(*result);
  return diagnostics;
}

void ContractValidation::ValidateInputVariables(const NodeModel& flowInput, std::vector<FlowDiagnostic>& diagnostics) {
  // Passing false lets a declaration that is not required stand, unlike in the result's fields.
  ValidateDeclarations(flowInput, kArtifacts, false, diagnostics);
}

void ContractValidation::ValidateResultVariables(const NodeModel& flowResult,
                                                 std::vector<FlowDiagnostic>& diagnostics) {
  ValidateDeclarations(flowResult, kFields, true, diagnostics);
}

void ContractValidation::ValidateResultParameters(const NodeModel& flowResult,
                                                  std::vector<FlowDiagnostic>& diagnostics) {
  // The default applies only to an absent value. An empty text is present, so it is reported as
  // the invalid policy ''.
  const std::string_view policy = ParameterText(flowResult, kPolicy).value_or("all");
  if (policy != "all" && policy != "any") {
    diagnostics.push_back(Diagnostic("ContractParams", flowResult.Id(), std::nullopt,
                                     Concat("Invalid flow.result policy '", policy, "'.")));
  }
  const std::string_view shape = ParameterText(flowResult, kShape).value_or("object");
  if (shape != "object" && shape != "list") {
    diagnostics.push_back(Diagnostic("ContractParams", flowResult.Id(), std::nullopt,
                                     Concat("Invalid flow.result shape '", shape, "'.")));
  }
  // The input count is looked at for lists only; with another shape even an unusable count goes
  // unreported.
  if (shape == "list") {
    const std::string_view inputCount = ParameterText(flowResult, kInputCount).value_or("");
    const std::optional<std::int32_t> count = TryParseInt32(inputCount, true);
    // Both limits are allowed: 1 and 64 pass, 0 and 65 are reported.
    if (!count || *count < 1 || *count > 64) {
      diagnostics.push_back(Diagnostic("ContractParams", flowResult.Id(), std::nullopt,
                                       Concat("flow.result inputCount must be between 1 and 64 (was '", inputCount,
                                              "').")));
    }
  }
}

void ContractValidation::ValidateResultWiring(const GraphModel& graph, const NodeModel& flowResult,
                                              std::vector<FlowDiagnostic>& diagnostics) {
  // Gathers the result's connected input ports by name. Several connections to one port count
  // once.
  std::set<std::string, std::less<>> connected;
  for (const ConnectionModel& connection : graph.Connections()) {
    // Each outgoing connection is reported, whichever port it leaves from. This is the counterpart
    // of the template reference check in Validate.
    if (connection.FromNode == flowResult.Id()) {
      diagnostics.push_back(Diagnostic("ContractWiring", flowResult.Id(), connection.FromPort,
                                       "No graph connection may consume an official flow result output."));
    }
    if (connection.ToNode == flowResult.Id()) connected.insert(connection.ToPort);
  }
  // This default must stay the same as in ValidateResultParameters, or an absent policy would be
  // judged by two different rules.
  const std::string_view policy = ParameterText(flowResult, kPolicy).value_or("all");
  // A policy other than "all" or "any" gets no check of missing inputs here, since
  // ValidateResultParameters has already reported it.
  if (policy == "all") {
    for (const PortDescriptor& input : flowResult.Inputs()) {
      // Names are compared exactly, so a connection to a port that is not among the node's inputs
      // does not satisfy any of them.
      if (connected.contains(input.Name)) continue;
      diagnostics.push_back(Diagnostic("ContractWiring", flowResult.Id(), input.Name,
                                       Concat("flow.result policy=all input '", input.Name, "' is not connected.")));
    }
  } else if (policy == "any" && connected.empty()) {
    // Under "any" a single incoming connection is enough, and the diagnostic names no port because
    // no particular one is missing.
    diagnostics.push_back(Diagnostic("ContractWiring", flowResult.Id(), std::nullopt,
                                     "flow.result policy=any requires at least one connected input."));
  }
}

std::vector<ContractValidation::RawLine> ContractValidation::RawLines(std::string_view text) {
  std::vector<RawLine> lines;
  std::int32_t number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = start;
    while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n') ++stop;
    // Blank lines are counted before they are dropped, so the numbers in the messages match what
    // the user sees.
    ++number;
    const std::string_view line = Trim(text.substr(start, stop - start));
    if (!line.empty()) lines.push_back(RawLine{line, number});
    // The loop ends here. A text ending in a line break makes one more pass with start at the end,
    // which finds a blank line and adds nothing.
    if (stop == text.size()) break;
    // Skips "\r\n" as one break; taking it as two would add a line to the count each time.
    start = stop + (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace quorb
