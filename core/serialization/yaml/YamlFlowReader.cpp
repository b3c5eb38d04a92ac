// Mapping of the filtered YAML event stream onto the flow records.
#include "core/serialization/yaml/YamlFlowReader.h"

#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include "core/common/NumberText.h"
#include "core/graph/FlowFormatException.h"
#include "core/serialization/yaml/FlowErrors.h"
#include "core/serialization/yaml/StrictYamlParser.h"
#include "core/serialization/yaml/YamlEventParser.h"
#include "core/serialization/yaml/YamlException.h"
#include "core/serialization/yaml/UniqueKeyFilter.h"

namespace quorb {
namespace {

using yaml::YamlEvent;
using yaml::YamlEventType;
using yaml::YamlScalarStyle;

// A fault of the mapping onto the records (as opposed to one of the text): it is raised only once the whole
// stream has passed the parser and the filters, so a fault of the text anywhere wins over it, as it would if
// the tree were loaded before being mapped.
struct MappingFailure {
  FlowFormatException error;
};

[[noreturn]] void Fail(std::string message) { throw MappingFailure{FlowFormatException(std::move(message))}; }

bool IsStart(YamlEventType type) {
  return type == YamlEventType::MappingStart || type == YamlEventType::SequenceStart;
}

bool IsNull(const YamlEvent& scalar) {
  if (scalar.style != YamlScalarStyle::Plain) return false;
  const std::string& t = scalar.value;
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

// What a value the record reads later was: a scalar's text, or not a scalar.
struct Held {
  bool scalar = false;
  std::string text;
};

// Maps the filtered event stream straight onto the records, in the order a walk of the loaded tree would meet
// each value, without building the tree: the position and the capacity, which that walk reads after the rest
// of their node or connection, are held until then.
class FlowMapper {
public:
  explicit FlowMapper(yaml::IYamlEventSource& events) : events_(events) {}

  std::optional<FlowDto> Read() {
    Next();  // the stream start
    if (Next().type == YamlEventType::StreamEnd) return std::nullopt;
    FlowDto dto;
    std::optional<MappingFailure> failure;
    try {
      Root(dto);
    } catch (MappingFailure& f) {
      failure = std::move(f);
    }
    // The rest of the stream still passes every check of the text.
    while (events_.MoveNext()) {
    }
    if (failure) throw std::move(failure->error);
    return dto;
  }

private:
  const YamlEvent& Next() {
    if (!events_.MoveNext()) throw std::logic_error("the YAML event stream ended inside a document");
    return events_.Current();
  }

  // Consumes the rest of the node that `first` starts.
  void Skip(const YamlEvent& first) {
    if (!IsStart(first.type)) return;
    for (int depth = 1; depth > 0;) {
      const YamlEventType type = Next().type;
      if (IsStart(type)) {
        ++depth;
      } else if (type == YamlEventType::MappingEnd || type == YamlEventType::SequenceEnd) {
        --depth;
      }
    }
  }

  // The next entry's key of the mapping being read, or null at its end.
  const std::string* NextKey() {
    const YamlEvent& key = Next();
    if (key.type == YamlEventType::MappingEnd) return nullptr;
    if (key.type != YamlEventType::Scalar) Fail("mapping keys must be scalars.");
    return &key.value;
  }

  std::optional<std::string> Scalar(std::string_view label) {
    const YamlEvent& value = Next();
    if (value.type != YamlEventType::Scalar) Fail(std::string(label) + " must be a scalar.");
    if (IsNull(value)) return std::nullopt;
    return value.value;
  }

  std::optional<std::string> StringValue(std::string_view name) { return Scalar("'" + std::string(name) + "'"); }

  DateTimeOffset Timestamp(std::string_view name) {
    const std::optional<std::string> text = StringValue(name);
    std::optional<DateTimeOffset> time;
    if (text) time = DateTimeOffset::TryParseIso8601(*text);
    if (!time) Fail("'" + std::string(name) + "' is not a valid timestamp.");
    return *time;
  }

  FlowTextMap TextMap(std::string_view mapName, std::string_view valueLabel) {
    if (Next().type != YamlEventType::MappingStart) Fail("'" + std::string(mapName) + "' must be a mapping.");
    FlowTextMap map;
    while (const std::string* key = NextKey()) {
      std::string name = *key;
      map.insert_or_assign(std::move(name), Scalar(valueLabel));
    }
    return map;
  }

  // A value read later: its text when it is a scalar; the rest of it is consumed.
  Held Hold() {
    const YamlEvent& value = Next();
    Held held{value.type == YamlEventType::Scalar, {}};
    if (held.scalar) {
      held.text = value.value;
    } else {
      Skip(value);
    }
    return held;
  }

  void Root(FlowDto& dto) {
    if (Next().type != YamlEventType::MappingStart) Fail("root must be a mapping.");
    while (const std::string* key = NextKey()) {
      if (*key == "schemaVersion") {
        dto.SchemaVersion = StringValue("schemaVersion");
      } else if (*key == "id") {
        dto.Id = StringValue("id");
      } else if (*key == "name") {
        dto.Name = StringValue("name");
      } else if (*key == "description") {
        dto.Description = StringValue("description");
      } else if (*key == "createdAt") {
        dto.CreatedAt = Timestamp("createdAt");
      } else if (*key == "modifiedAt") {
        dto.ModifiedAt = Timestamp("modifiedAt");
      } else if (*key == "variables") {
        dto.Variables = TextMap("variables", "variable value");
      } else if (*key == "nodes") {
        dto.Nodes = Nodes();
      } else if (*key == "connections") {
        dto.Connections = Connections();
      } else {
        Skip(Next());
      }
    }
  }

  std::vector<NodeDto> Nodes() {
    if (Next().type != YamlEventType::SequenceStart) Fail("'nodes' must be a sequence.");
    std::vector<NodeDto> nodes;
    for (;;) {
      const YamlEventType type = Next().type;
      if (type == YamlEventType::SequenceEnd) break;
      if (type != YamlEventType::MappingStart) Fail("each node must be a mapping.");
      NodeDto& dto = nodes.emplace_back();
      bool hasUi = false;
      while (const std::string* key = NextKey()) {
        if (*key == "id") {
          dto.Id = StringValue("id").value_or("");
        } else if (*key == "typeId") {
          dto.TypeId = StringValue("typeId").value_or("");
        } else if (*key == "parameters") {
          dto.Parameters = TextMap("parameters", "parameter value");
        } else if (*key == "ui") {
          if (Next().type != YamlEventType::MappingStart) Fail("'ui' must be a mapping.");
          HoldUi();
          hasUi = true;
        } else {
          Skip(Next());
        }
      }
      if (hasUi) dto.Ui = ReadUi(dto.Id);
    }
    return nodes;
  }

  // The entries of a `ui` mapping, kept for ReadUi: a key that is not a scalar, and the coordinates.
  void HoldUi() {
    uiKeyNotScalar_ = false;
    x_.reset();
    y_.reset();
    for (;;) {
      const YamlEvent& key = Next();
      if (key.type == YamlEventType::MappingEnd) break;
      if (key.type != YamlEventType::Scalar) {
        uiKeyNotScalar_ = true;
        Skip(key);
        Skip(Next());
      } else if (key.value == "x") {
        x_ = Hold();
      } else if (key.value == "y") {
        y_ = Hold();
      } else {
        Skip(Next());
      }
    }
  }

  UiDto ReadUi(const std::string& nodeId) {
    if (uiKeyNotScalar_) Fail("mapping keys must be scalars.");
    UiDto ui;
    ui.X = Coordinate(x_, 'x', nodeId);
    ui.Y = Coordinate(y_, 'y', nodeId);
    return ui;
  }

  static double Coordinate(const std::optional<Held>& held, char axis, const std::string& nodeId) {
    if (!held) return 0.0;
    std::optional<double> value;
    if (held->scalar) value = ParseDoubleInvariant(held->text);
    if (!value) Fail("node '" + nodeId + "': ui." + axis + " is not a number.");
    if (!std::isfinite(*value)) throw MappingFailure{FlowErrors::NonFiniteUi(nodeId)};
    return *value;
  }

  std::vector<ConnectionDto> Connections() {
    if (Next().type != YamlEventType::SequenceStart) Fail("'connections' must be a sequence.");
    std::vector<ConnectionDto> connections;
    for (;;) {
      const YamlEventType type = Next().type;
      if (type == YamlEventType::SequenceEnd) break;
      if (type != YamlEventType::MappingStart) Fail("each connection must be a mapping.");
      ConnectionDto& dto = connections.emplace_back();
      std::optional<Held> capacity;
      while (const std::string* key = NextKey()) {
        if (*key == "id") {
          dto.Id = StringValue("id").value_or("");
        } else if (*key == "fromNode") {
          dto.FromNode = StringValue("fromNode").value_or("");
        } else if (*key == "fromPort") {
          dto.FromPort = StringValue("fromPort").value_or("");
        } else if (*key == "toNode") {
          dto.ToNode = StringValue("toNode").value_or("");
        } else if (*key == "toPort") {
          dto.ToPort = StringValue("toPort").value_or("");
        } else if (*key == "capacity") {
          capacity = Hold();
        } else {
          Skip(Next());
        }
      }
      if (capacity) dto.Capacity = Capacity(*capacity, dto.Id);
    }
    return connections;
  }

  static std::int32_t Capacity(const Held& held, const std::string& connectionId) {
    std::optional<std::int32_t> value;
    if (held.scalar) value = TryParseInt32(held.text, true);
    if (!value) Fail("connection '" + connectionId + "': capacity is not an integer.");
    return *value;
  }

  yaml::IYamlEventSource& events_;
  bool uiKeyNotScalar_ = false;
  std::optional<Held> x_;
  std::optional<Held> y_;
};

}  // namespace

std::optional<FlowDto> YamlFlowReader::Read(std::string_view text) {
  if (text.size() > kMaxFlowTextBytes) throw FlowErrors::DocumentTooLarge();
  return ReadUnchecked(text);
}

std::optional<FlowDto> YamlFlowReader::ReadUnchecked(std::string_view text) {
  try {
    yaml::YamlEventParser parser(text);
    StrictYamlParser filter(parser);
    yaml::UniqueKeyFilter keys(filter);
    return FlowMapper(keys).Read();
  } catch (const yaml::YamlException& e) {
    throw FlowFormatException(std::string("malformed YAML: ") + e.what(), std::current_exception());
  }
}

}  // namespace quorb
