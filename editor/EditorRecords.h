// The editor's plain records: undo snapshots of a flow and the graph clipboard's document.
#pragma once

#include "core/dataflow/VariableSource.h"
#include "core/graph/GraphModel.h"
#include "core/graph/NodeModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorb::editor {

// The flow's variables: name → text, ordinal keys.
using FlowVariables = DictionaryVariableSource::Map;

// One node as an undo snapshot keeps it: its parameters are a copy, so later edits never reach the snapshot.
struct SnapshotNode {
  std::string Id;
  std::string TypeId;
  double X = 0.0;
  double Y = 0.0;
  ParameterValues Parameters;
  friend bool operator==(const SnapshotNode&, const SnapshotNode&) = default;
};

// One connection as an undo snapshot keeps it; the id survives undo and redo.
struct SnapshotConnection {
  std::string Id;
  std::string FromNode;
  std::string FromPort;
  std::string ToNode;
  std::string ToPort;
  std::optional<std::int32_t> CapacityOverride;
  friend bool operator==(const SnapshotConnection&, const SnapshotConnection&) = default;
};

// One state of the undo or redo stack: the graph in its own order and the flow's variables. Immutable once
// captured; any thread may read it.
struct EditorSnapshot {
  std::vector<SnapshotNode> Nodes;
  std::vector<SnapshotConnection> Connections;
  FlowVariables Variables;
  friend bool operator==(const EditorSnapshot&, const EditorSnapshot&) = default;

  // The graph's nodes and connections in graph order, and a copy of `variables`. Caller's thread, while
  // nobody writes the graph.
  static EditorSnapshot Capture(const GraphModel& graph, const FlowVariables& variables);
};

// A copied node: its id in the source graph only matches connection ends inside the document. A pasted
// document may lack the parameters (none), which the paste refuses.
struct ClipboardNode {
  std::string Id;
  std::string TypeId;
  double X = 0.0;
  double Y = 0.0;
  std::optional<ParameterValues> Parameters;
  friend bool operator==(const ClipboardNode&, const ClipboardNode&) = default;
};

// A copied connection between two copied nodes; it carries no id, pasted connections get new ones.
struct ClipboardConnection {
  std::string FromNode;
  std::string FromPort;
  std::string ToNode;
  std::string ToPort;
  std::optional<std::int32_t> CapacityOverride;
  friend bool operator==(const ClipboardConnection&, const ClipboardConnection&) = default;
};

// The graph clipboard's document.
struct ClipboardPayload {
  static constexpr const char* kFormat = "quorb/graph-selection";
  static constexpr std::int32_t kVersion = 1;

  std::string Format;
  std::int32_t Version = 0;
  std::vector<ClipboardNode> Nodes;
  std::vector<ClipboardConnection> Connections;
  friend bool operator==(const ClipboardPayload&, const ClipboardPayload&) = default;
};

}  // namespace quorb::editor
