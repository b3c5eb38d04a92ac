// GraphEditorViewModel: copying the selection to the graph clipboard's text and pasting such a text.
#include "editor/GraphEditorViewModel.h"

#include "editor/GraphClipboard.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace quorb::editor {

namespace {

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// Empty text counts as blank too, since the search then finds nothing. Only these six ASCII
// characters are treated as white space.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// Pasted copies step this far down and right of the copied nodes, once more at every paste.
constexpr double kPasteOffset = 32.0;

}  // namespace

// The selection only supplies ids; the content comes from the graph, so nodes are written in graph
// order, not in the order they were selected. Nothing in the editor changes. None means that
// nothing was selected.
std::optional<QString> GraphEditorViewModel::CopySelection() const {
  if (selectedNodes_.Empty()) return std::nullopt;
  std::unordered_set<std::string> selected;
  for (const NodePtr& vm : selectedNodes_) selected.insert(vm->Id().toStdString());

  ClipboardPayload payload{ClipboardPayload::kFormat, ClipboardPayload::kVersion, {}, {}};
  for (const NodeModel& node : graph_->Nodes()) {
    if (selected.contains(node.Id())) {
      payload.Nodes.push_back(ClipboardNode{node.Id(), node.TypeId(), node.X, node.Y, node.Parameters()});
    }
  }
  for (const ConnectionModel& connection : graph_->Connections()) {
    // Both ends must be selected, or the document would name a node it does not contain. With A →
    // B → C and only A and B selected, just A → B is copied.
    if (selected.contains(connection.FromNode) && selected.contains(connection.ToNode)) {
      payload.Connections.push_back(ClipboardConnection{connection.FromNode, connection.FromPort, connection.ToNode,
                                                        connection.ToPort, connection.Capacity});
    }
  }
  return ToQ(GraphClipboard::Write(payload));
}

// Runs in two phases: the graph gets the new nodes and connections first, then view models are
// built for them and shown. A failure in either phase removes the added nodes and returns false.
// On success the pasted nodes become the selection.
bool GraphEditorViewModel::PasteSelection(const QString& text) {
  // These cheap checks come before the conversion to UTF-8 and the parse, and a text refused here
  // or by Read does not move the paste counter.
  if (text.isNull() || text.trimmed().isEmpty() || static_cast<std::size_t>(text.size()) > GraphClipboard::kMaxTextLength) {
    return false;
  }
  const std::optional<ClipboardPayload> payload = GraphClipboard::Read(text.toStdString());
  if (!payload) return false;

  // The counter moves for every document that passed its checks, also when its contents then fail.
  pasteCounter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(pasteCounter_) + 1U);
  // With the counter at 2 the offset is 64, so a node copied at X 100 lands at 164.
  const double offset = static_cast<double>(pasteCounter_) * kPasteOffset;

  // Model phase. Whatever fails from here on, nothing of the paste stays in the graph.
  std::vector<std::string> created;
  std::vector<ConnectionModel> joined;
  try {
    std::unordered_map<std::string, std::string> newIds;
    for (const ClipboardNode& entry : payload->Nodes) {
      if (IsBlank(entry.Id) || IsBlank(entry.TypeId) || !entry.Parameters || !std::isfinite(entry.X) ||
          !std::isfinite(entry.Y)) {
        throw InvalidArgumentError("Invalid node in clipboard payload.");
      }
      NodeModel& node = graph_->AddNode(entry.TypeId, std::nullopt, entry.X + offset, entry.Y + offset);
      // Recorded before the parameters are set, so that the handler below also removes this node
      // if one of the next steps throws.
      created.push_back(node.Id());
      // Parameters go in before the two reconcile calls, so those work on the pasted values, and
      // ports are settled before any connection is tried.
      for (const auto& [name, value] : *entry.Parameters) node.SetParameter(name, value);
      graph_->ReconcileInputs(node.Id());
      graph_->ReconcileOutputs(node.Id());
      // Maps the document's id to the new one. Read has already refused repeated ids, so no entry
      // is lost here.
      newIds.emplace(entry.Id, node.Id());
    }
    for (const ClipboardConnection& entry : payload->Connections) {
      const auto from = newIds.find(entry.FromNode);
      const auto to = newIds.find(entry.ToNode);
      std::optional<ConnectionModel> connection;
      std::optional<std::string> error;
      // The two end() tests must stay ahead of TryConnect, which dereferences both iterators. One
      // connection that can't be made fails the whole paste.
      if (IsBlank(entry.FromPort) || IsBlank(entry.ToPort) || from == newIds.end() || to == newIds.end() ||
          !graph_->TryConnect(from->second, entry.FromPort, to->second, entry.ToPort, connection, error,
                              entry.CapacityOverride)) {
        throw InvalidArgumentError("Invalid connection in clipboard payload.");
      }
      joined.push_back(std::move(*connection));
    }
  } catch (...) {
    // The ids collected so far are enough for the rollback, since each pasted connection joins two
    // of these nodes.
    RemoveAddedNodes(created);
    return false;
  }

  // View phase: everything is built before the collections change, so a failure leaves them untouched.
  std::vector<NodePtr> vms;
  std::vector<ConnectionPtr> connections;
  try {
    std::unordered_map<std::string, NodePtr> byId;
    vms.reserve(created.size());
    for (const std::string& id : created) {
      vms.push_back(BuildNodeVm(*graph_->FindNode(id)));
      byId.emplace(id, vms.back());
    }
    // Finds a port's view model among the pasted nodes only, by direction and exact name; null
    // when there is none.
    auto connector = [&byId](const std::string& nodeId, const std::string& port, PortDirection direction) -> ConnectorPtr {
      const auto found = byId.find(nodeId);
      if (found == byId.end()) return nullptr;
      const auto& list = direction == PortDirection::Output ? found->second->Output() : found->second->Input();
      const QString name = ToQ(port);
      for (const ConnectorPtr& c : list) {
        if (c->PortName() == name) return c;
      }
      return nullptr;
    };
    for (const ConnectionModel& connection : joined) {
      ConnectorPtr source = connector(connection.FromNode, connection.FromPort, PortDirection::Output);
      ConnectorPtr target = connector(connection.ToNode, connection.ToPort, PortDirection::Input);
      if (!source || !target) continue;
      connections.push_back(
          ConnectionViewModel::Create(ToQ(connection.Id), std::move(source), std::move(target), removeConnection_));
    }
  } catch (...) {
    RemoveAddedNodes(created);
    return false;
  }
  // Nodes are added before the connections that attach to their connectors, and before they are
  // selected. The list is passed as a copy here because the selection takes it over two lines
  // later.
  nodes_.AppendRange(vms);
  connections_.AppendRange(std::move(connections));
  selectedNodes_.ResetTo(std::move(vms));
  RecomputeConnectedState();
  InvalidateRun();
  MarkChanged();
  return true;
}

}  // namespace quorb::editor
