// Capturing undo snapshots.
#include "editor/EditorRecords.h"

namespace quorb::editor {

// Copies the values out of the graph rather than pointing into it. Both lists keep the graph's
// order, and the snapshots' equality depends on it: the same nodes in another order compare as
// different.
EditorSnapshot EditorSnapshot::Capture(const GraphModel& graph, const FlowVariables& variables) {
  EditorSnapshot snapshot;
  snapshot.Nodes.reserve(graph.Nodes().size());
  for (const NodeModel& node : graph.Nodes()) {
    snapshot.Nodes.push_back(SnapshotNode{node.Id(), node.TypeId(), node.X, node.Y, node.Parameters()});
  }
  snapshot.Connections.reserve(graph.Connections().size());
  for (const ConnectionModel& connection : graph.Connections()) {
    // The model's Capacity is kept as CapacityOverride, and stays empty when the connection has
    // none.
    snapshot.Connections.push_back(SnapshotConnection{connection.Id, connection.FromNode, connection.FromPort,
                                                      connection.ToNode, connection.ToPort, connection.Capacity});
  }
  snapshot.Variables = variables;
  return snapshot;
}

}  // namespace quorb::editor
