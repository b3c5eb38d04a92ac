// The file records of a flow: what the YAML and the JSON syntax both read and write, member for member.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/DateTimeOffset.h"
#include "core/common/Ordinal.h"

namespace quorb {

// Name → value, ordinal order; a value may be absent (null in the file).
using FlowTextMap = std::map<std::string, std::optional<std::string>, OrdinalLess>;

// A node's position on the canvas.
struct UiDto {
  double X = 0.0;
  double Y = 0.0;

  friend bool operator==(const UiDto&, const UiDto&) = default;
};

// One node. A reader leaves `Parameters` and `Ui` absent when the file has no such entry.
struct NodeDto {
  std::string Id;
  std::string TypeId;
  std::optional<FlowTextMap> Parameters;
  std::optional<UiDto> Ui;

  NodeDto() = default;
  NodeDto(std::string id, std::string typeId) : Id(std::move(id)), TypeId(std::move(typeId)) {}

  friend bool operator==(const NodeDto&, const NodeDto&) = default;
};

// One connection; `Capacity` is absent when the file gives none.
struct ConnectionDto {
  std::string Id;
  std::string FromNode;
  std::string FromPort;
  std::string ToNode;
  std::string ToPort;
  std::optional<std::int32_t> Capacity;

  ConnectionDto() = default;
  ConnectionDto(std::string id, std::string fromNode, std::string fromPort, std::string toNode, std::string toPort)
      : Id(std::move(id)),
        FromNode(std::move(fromNode)),
        FromPort(std::move(fromPort)),
        ToNode(std::move(toNode)),
        ToPort(std::move(toPort)) {}

  friend bool operator==(const ConnectionDto&, const ConnectionDto&) = default;
};

// One flow file. A reader starts from an empty record and sets what it finds: a missing text or list stays
// absent, a missing time stays 0001-01-01T00:00:00+00:00. Times compare by instant.
struct FlowDto {
  std::optional<std::string> SchemaVersion;
  std::optional<std::string> Id;
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  DateTimeOffset CreatedAt;
  DateTimeOffset ModifiedAt;
  std::optional<FlowTextMap> Variables;
  std::optional<std::vector<NodeDto>> Nodes;
  std::optional<std::vector<ConnectionDto>> Connections;

  friend bool operator==(const FlowDto&, const FlowDto&) = default;
};

}  // namespace quorb
