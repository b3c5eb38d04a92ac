// Mapping of the filtered YAML tree onto the flow records.
#include "core/serialization/yaml/YamlFlowReader.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/common/NumberText.h"
#include "core/graph/FlowFormatException.h"
#include "core/serialization/yaml/FlowErrors.h"
#include "core/serialization/yaml/StrictYamlParser.h"
#include "core/serialization/yaml/YamlEventParser.h"
#include "core/serialization/yaml/YamlException.h"
#include "core/serialization/yaml/YamlTreeLoader.h"

namespace quorb {
namespace {

using yaml::YamlNode;
using yaml::YamlScalarStyle;

bool IsNull(const YamlNode& node) {
  if (!node.IsScalar() || node.style != YamlScalarStyle::Plain) return false;
  const std::string& t = node.text;
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

const std::string& Key(const YamlNode& node) {
  if (!node.IsScalar()) throw FlowFormatException("mapping keys must be scalars.");
  return node.text;
}

std::optional<std::string> Scalar(const YamlNode& node, std::string_view label) {
  if (!node.IsScalar()) throw FlowFormatException(std::string(label) + " must be a scalar.");
  if (IsNull(node)) return std::nullopt;
  return node.text;
}

std::optional<std::string> StringValue(const YamlNode& node, std::string_view name) {
  return Scalar(node, "'" + std::string(name) + "'");
}

DateTimeOffset Timestamp(const YamlNode& node, std::string_view name) {
  const std::optional<std::string> text = StringValue(node, name);
  std::optional<DateTimeOffset> time;
  if (text) time = DateTimeOffset::TryParseIso8601(*text);
  if (!time) throw FlowFormatException("'" + std::string(name) + "' is not a valid timestamp.");
  return *time;
}

FlowTextMap TextMap(const YamlNode& node, std::string_view mapName, std::string_view valueLabel) {
  if (!node.IsMapping()) throw FlowFormatException("'" + std::string(mapName) + "' must be a mapping.");
  FlowTextMap map;
  for (const yaml::YamlEntry& entry : node.entries) {
    const std::string& name = Key(*entry.key);
    map.insert_or_assign(name, Scalar(*entry.value, valueLabel));
  }
  return map;
}

FlowTextMap Variables(const YamlNode& node) { return TextMap(node, "variables", "variable value"); }

FlowTextMap Parameters(const YamlNode& node) { return TextMap(node, "parameters", "parameter value"); }

double Coordinate(const YamlNode* node, char axis, const std::string& nodeId) {
  if (node == nullptr) return 0.0;
  std::optional<double> value;
  if (node->IsScalar()) value = ParseDoubleInvariant(node->text);
  if (!value) throw FlowFormatException("node '" + nodeId + "': ui." + axis + " is not a number.");
  if (!std::isfinite(*value)) throw FlowErrors::NonFiniteUi(nodeId);
  return *value;
}

UiDto ReadUi(const YamlNode& mapping, const std::string& nodeId) {
  const YamlNode* x = nullptr;
  const YamlNode* y = nullptr;
  for (const yaml::YamlEntry& entry : mapping.entries) {
    const std::string& key = Key(*entry.key);
    if (key == "x") {
      x = entry.value.get();
    } else if (key == "y") {
      y = entry.value.get();
    }
  }
  UiDto ui;
  ui.X = Coordinate(x, 'x', nodeId);
  ui.Y = Coordinate(y, 'y', nodeId);
  return ui;
}

std::vector<NodeDto> Nodes(const YamlNode& node) {
  if (!node.IsSequence()) throw FlowFormatException("'nodes' must be a sequence.");
  std::vector<NodeDto> nodes;
  nodes.reserve(node.items.size());
  for (const yaml::YamlNodePtr& item : node.items) {
    if (!item->IsMapping()) throw FlowFormatException("each node must be a mapping.");
    NodeDto dto;
    const YamlNode* ui = nullptr;
    for (const yaml::YamlEntry& entry : item->entries) {
      const std::string& key = Key(*entry.key);
      if (key == "id") {
        dto.Id = StringValue(*entry.value, "id").value_or("");
      } else if (key == "typeId") {
        dto.TypeId = StringValue(*entry.value, "typeId").value_or("");
      } else if (key == "parameters") {
        dto.Parameters = Parameters(*entry.value);
      } else if (key == "ui") {
        if (!entry.value->IsMapping()) throw FlowFormatException("'ui' must be a mapping.");
        ui = entry.value.get();
      }
    }
    if (ui != nullptr) dto.Ui = ReadUi(*ui, dto.Id);
    nodes.push_back(std::move(dto));
  }
  return nodes;
}

std::int32_t Capacity(const YamlNode& node, const std::string& connectionId) {
  std::optional<std::int32_t> value;
  if (node.IsScalar()) value = TryParseInt32(node.text, true);
  if (!value) throw FlowFormatException("connection '" + connectionId + "': capacity is not an integer.");
  return *value;
}

std::vector<ConnectionDto> Connections(const YamlNode& node) {
  if (!node.IsSequence()) throw FlowFormatException("'connections' must be a sequence.");
  std::vector<ConnectionDto> connections;
  connections.reserve(node.items.size());
  for (const yaml::YamlNodePtr& item : node.items) {
    if (!item->IsMapping()) throw FlowFormatException("each connection must be a mapping.");
    ConnectionDto dto;
    const YamlNode* capacity = nullptr;
    for (const yaml::YamlEntry& entry : item->entries) {
      const std::string& key = Key(*entry.key);
      if (key == "id") {
        dto.Id = StringValue(*entry.value, key).value_or("");
      } else if (key == "fromNode") {
        dto.FromNode = StringValue(*entry.value, key).value_or("");
      } else if (key == "fromPort") {
        dto.FromPort = StringValue(*entry.value, key).value_or("");
      } else if (key == "toNode") {
        dto.ToNode = StringValue(*entry.value, key).value_or("");
      } else if (key == "toPort") {
        dto.ToPort = StringValue(*entry.value, key).value_or("");
      } else if (key == "capacity") {
        capacity = entry.value.get();
      }
    }
    if (capacity != nullptr) dto.Capacity = Capacity(*capacity, dto.Id);
    connections.push_back(std::move(dto));
  }
  return connections;
}

std::vector<yaml::YamlDocument> LoadFiltered(std::string_view text) {
  try {
    yaml::YamlEventParser parser(text);
    StrictYamlParser filter(parser);
    return yaml::LoadYamlStream(filter);
  } catch (const yaml::YamlException& e) {
    throw FlowFormatException(std::string("malformed YAML: ") + e.what(), std::current_exception());
  }
}

}  // namespace

std::optional<FlowDto> YamlFlowReader::Read(std::string_view text) {
  if (text.size() > kMaxFlowTextBytes) throw FlowErrors::DocumentTooLarge();

  const std::vector<yaml::YamlDocument> documents = LoadFiltered(text);
  if (documents.empty()) return std::nullopt;
  const yaml::YamlNodePtr& root = documents.front().root;
  if (!root || !root->IsMapping()) throw FlowFormatException("root must be a mapping.");

  FlowDto dto;
  for (const yaml::YamlEntry& entry : root->entries) {
    const std::string& key = Key(*entry.key);
    const YamlNode& value = *entry.value;
    if (key == "schemaVersion") {
      dto.SchemaVersion = StringValue(value, key);
    } else if (key == "id") {
      dto.Id = StringValue(value, key);
    } else if (key == "name") {
      dto.Name = StringValue(value, key);
    } else if (key == "description") {
      dto.Description = StringValue(value, key);
    } else if (key == "createdAt") {
      dto.CreatedAt = Timestamp(value, key);
    } else if (key == "modifiedAt") {
      dto.ModifiedAt = Timestamp(value, key);
    } else if (key == "variables") {
      dto.Variables = Variables(value);
    } else if (key == "nodes") {
      dto.Nodes = Nodes(value);
    } else if (key == "connections") {
      dto.Connections = Connections(value);
    }
  }
  return dto;
}

}  // namespace quorb
