// The in-memory flow document: metadata, graph, variables, file syntax and whether positions were missing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/common/DateTimeOffset.h"
#include "core/common/Ordinal.h"
#include "core/graph/GraphModel.h"

namespace quorb {

// The two file syntaxes of a flow.
enum class FlowFormat : std::int32_t {
  Json = 0,
  Yaml = 1,
};

// A flow's identity and times. `Id` is never blank once read from a file.
struct FlowMetadata {
  std::string Id;
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  DateTimeOffset CreatedAt;
  DateTimeOffset ModifiedAt;

  friend bool operator==(const FlowMetadata&, const FlowMetadata&) = default;
};

// Flow variable name → value, ordinal order.
using FlowVariables = std::map<std::string, std::string, OrdinalLess>;

// One flow. The graph is shared, not copied: the editor changes it in place while the document stays the
// same record, and two documents are equal only when they hold the very same graph.
struct FlowDocument {
  FlowMetadata Metadata;
  std::shared_ptr<GraphModel> Graph;
  FlowVariables Variables;
  // The syntax the document was read in and will be written in; new flows are Yaml.
  FlowFormat Format = FlowFormat::Yaml;
  // True when the file held at least one node and no node carried a position; the shell lays it out.
  bool UiOmitted = false;

  friend bool operator==(const FlowDocument&, const FlowDocument&) = default;
};

}  // namespace quorb
