// Document ↔ record conversion and the load checks of a flow file.
#include "core/serialization/FlowDocumentAssembler.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <vector>

#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/common/UnicodeText.h"
#include "core/graph/FlowFormatException.h"

namespace quorb {
namespace {

constexpr std::string_view kSchemaVersion = "0.1";

// Treats an absent text like a blank one. The inner call must stay qualified: unqualified, it
// would find this overload again and recurse without end.
bool IsBlank(const std::optional<std::string>& text) { return !text || quorb::IsBlank(*text); }

bool IsValidVariableName(std::string_view name) {
  // all_of is true for an empty range, so the empty name needs its own refusal. A leading digit is
  // allowed, as in "1st".
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

void LoadNode(GraphModel& graph, const NodeDto& node) {
  ParameterValues parameters;
  if (node.Parameters) parameters.assign(node.Parameters->begin(), node.Parameters->end());
  const UiDto ui = node.Ui.value_or(UiDto{});
  try {
    graph.LoadNode(node.Id, node.TypeId, parameters, ui.X, ui.Y);
  } catch (const UnknownNodeTypeException& e) {
    // Asked only after the graph has rejected the type, so a trigger type that the definitions do
    // know loads like any other node. The original exception is passed along as the cause, and
    // other exceptions from the graph go through unchanged.
    if (FlowDocumentAssembler::PersistentTriggerTypeIds().contains(node.TypeId)) {
      throw FlowFormatException("node '" + node.Id + "' uses trigger source '" + node.TypeId +
                                    "' \xE2\x80\x94 persistent triggers require the Quorb Runtime; this build runs "
                                    "one-shot flows only.",
                                std::current_exception());
    }
    throw FlowFormatException("node '" + node.Id + "': " + e.what(), std::current_exception());
  }
}

}  // namespace

const std::set<std::string, std::less<>>& FlowDocumentAssembler::PersistentTriggerTypeIds() {
  static const std::set<std::string, std::less<>> ids = {"trigger.timer", "trigger.manual", "trigger.http",
                                                         "trigger.file", "git.trigger"};
  return ids;
}

FlowDto FlowDocumentAssembler::ToDto(const FlowDocument& document) {
  FlowDto dto;
  if (!document.Variables.empty()) {
    dto.Variables.emplace(document.Variables.begin(), document.Variables.end());
  }
  dto.SchemaVersion = std::string(kSchemaVersion);
  dto.Id = document.Metadata.Id;
  dto.Name = document.Metadata.Name;
  dto.Description = document.Metadata.Description;
  dto.CreatedAt = document.Metadata.CreatedAt;
  dto.ModifiedAt = document.Metadata.ModifiedAt;

  std::vector<const NodeModel*> nodes;
  std::vector<const ConnectionModel*> connections;
  // A document without a graph gives empty node and connection lists.
  if (document.Graph) {
    for (const NodeModel& node : document.Graph->Nodes()) nodes.push_back(&node);
    for (const ConnectionModel& connection : document.Graph->Connections()) connections.push_back(&connection);
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const NodeModel* a, const NodeModel* b) { return OrdinalLessThan(a->Id(), b->Id()); });
  // Compares the four endpoint fields in turn, and the first difference decides. The sort is
  // stable so that connections with identical endpoints keep their graph order.
  std::stable_sort(connections.begin(), connections.end(), [](const ConnectionModel* a, const ConnectionModel* b) {
    for (const auto member : {&ConnectionModel::FromNode, &ConnectionModel::FromPort, &ConnectionModel::ToNode,
                              &ConnectionModel::ToPort}) {
      const int order = OrdinalCompare(a->*member, b->*member);
      if (order != 0) return order < 0;
    }
    return false;
  });

  dto.Nodes.emplace();
  dto.Nodes->reserve(nodes.size());
  for (const NodeModel* node : nodes) {
    NodeDto record(node->Id(), node->TypeId());
    record.Parameters.emplace(node->Parameters().begin(), node->Parameters().end());
    record.Ui = UiDto{node->X, node->Y};
    dto.Nodes->push_back(std::move(record));
  }
  dto.Connections.emplace();
  dto.Connections->reserve(connections.size());
  for (const ConnectionModel* c : connections) {
    ConnectionDto record(c->Id, c->FromNode, c->FromPort, c->ToNode, c->ToPort);
    record.Capacity = c->Capacity;
    dto.Connections->push_back(std::move(record));
  }
  return dto;
}

FlowDocument FlowDocumentAssembler::ToDocument(const FlowDto& dto,
                                               std::shared_ptr<const INodeDefinitionProvider> definitions) {
  if (IsBlank(dto.SchemaVersion)) throw FlowFormatException("missing 'schemaVersion'.");
  if (*dto.SchemaVersion != kSchemaVersion) {
    // The message spells the expected version out, so it has to change together with
    // kSchemaVersion.
    throw FlowFormatException("unsupported schemaVersion '" + *dto.SchemaVersion +
                              "' (this build expects '0.1'). Migration is not supported.");
  }
  if (IsBlank(dto.Id)) throw FlowFormatException("missing flow 'id'.");
  if (!dto.Nodes) throw FlowFormatException("missing 'nodes'.");
  if (!dto.Connections) throw FlowFormatException("missing 'connections'.");

  FlowVariables variables;
  if (dto.Variables) {
    for (const auto& [name, value] : *dto.Variables) {
      if (!IsValidVariableName(name)) {
        throw FlowFormatException("variable name '" + name + "' is invalid: names must match [A-Za-z0-9_]+.");
      }
      if (!value) throw FlowFormatException("variable '" + name + "' has a null value.");
      variables.emplace(name, *value);
    }
  }

  auto graph = std::make_shared<GraphModel>(std::move(definitions));
  // All nodes are loaded before the first connection, since connections refer to nodes by id. The
  // id is checked before the type id because the later messages quote it.
  for (const NodeDto& node : *dto.Nodes) {
    if (quorb::IsBlank(node.Id)) throw FlowFormatException("a node is missing 'id'.");
    if (quorb::IsBlank(node.TypeId)) throw FlowFormatException("node '" + node.Id + "' is missing 'typeId'.");
    LoadNode(*graph, node);
  }
  for (const ConnectionDto& c : *dto.Connections) {
    if (quorb::IsBlank(c.Id)) throw FlowFormatException("a connection is missing 'id'.");
    if (quorb::IsBlank(c.FromNode) || quorb::IsBlank(c.FromPort) || quorb::IsBlank(c.ToNode) ||
        quorb::IsBlank(c.ToPort)) {
      throw FlowFormatException("connection '" + c.Id + "' is missing an endpoint field.");
    }
    graph->LoadConnection(c.Id, c.FromNode, c.FromPort, c.ToNode, c.ToPort, c.Capacity);
  }

  // One node with a position is enough to make this false. The emptiness test is needed because
  // none_of is true for an empty list, which would mark a flow without nodes.
  const bool uiOmitted = !dto.Nodes->empty() && std::none_of(dto.Nodes->begin(), dto.Nodes->end(),
                                                             [](const NodeDto& node) { return node.Ui.has_value(); });
  return FlowDocument{
      FlowMetadata{*dto.Id, dto.Name, dto.Description, dto.CreatedAt, dto.ModifiedAt},
      std::move(graph),
      std::move(variables),
      FlowFormat::Yaml,
      uiOmitted,
  };
}

}  // namespace quorb
