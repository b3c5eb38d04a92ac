// GraphEditorViewModel: mirroring the graph into node, connector and connection view models.
#include "editor/GraphEditorViewModel.h"

#include <set>
#include <unordered_map>

namespace quorb::editor {

namespace {

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// Keeps null apart from empty: a missing text stays missing instead of becoming an empty string.
std::optional<QString> ToQ(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

// True for a null, an empty or a whitespace-only text. BuildNodeVm uses it to fall back from a
// parameter's label to its name.
bool IsBlank(const std::optional<std::string>& text) {
  if (!text) return true;
  for (const char c : *text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// Searches only the side asked for, so an input and an output of the same name are not confused.
// Gives null when that side has no such port.
std::shared_ptr<ConnectorViewModel> ConnectorOf(NodeViewModel& node, const QString& portName, PortDirection direction) {
  const auto& connectors = direction == PortDirection::Output ? node.Output() : node.Input();
  for (const auto& connector : connectors) {
    if (connector->PortName() == portName) return connector;
  }
  return nullptr;
}

// Whether `text` holds the UTF-8 text `utf8`, without converting anything for ASCII (port names, ids).
bool SameText(const QString& text, std::string_view utf8) {
  // The bytes are scanned before the lengths are compared, because lengths agree only for ASCII:
  // "é" is two bytes in UTF-8 but one unit in a QString. The first byte of 0x80 or above switches
  // to a converted comparison.
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return text == QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
  }
  // From here the text is pure ASCII, where one byte is one UTF-16 unit, so unequal lengths mean
  // unequal texts.
  if (static_cast<std::size_t>(text.size()) != utf8.size()) return false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (text[static_cast<qsizetype>(i)].unicode() != static_cast<unsigned char>(utf8[i])) return false;
  }
  return true;
}

// The same search for a UTF-8 name. PlanMirror looks up two ends per connection, and this spares
// it a QString for each.
std::shared_ptr<ConnectorViewModel> ConnectorOf(NodeViewModel& node, std::string_view portName,
                                                PortDirection direction) {
  const auto& connectors = direction == PortDirection::Output ? node.Output() : node.Input();
  for (const auto& connector : connectors) {
    if (SameText(connector->PortName(), portName)) return connector;
  }
  return nullptr;
}

// Whether the connectors are the ports, by name and in order.
bool SameConnectors(const ObservableList<std::shared_ptr<ConnectorViewModel>>& connectors,
                    const std::vector<PortDescriptor>& ports) {
  // The equal count also makes the shared index valid for both lists. The same names in another
  // order count as a difference.
  if (connectors.Count() != ports.size()) return false;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (!SameText(connectors[i]->PortName(), ports[i].Name)) return false;
  }
  return true;
}

// Whether the port rows are the node's: inputs, then outputs, by name and kind.
bool SamePortRows(const ObservableList<PortRowViewModel>& rows, const NodeModel& node) {
  // One index runs through the rows across both port lists. With two inputs and one output, rows 0
  // and 1 are checked as inputs and row 2 as the output. The order must stay that of PortRows.
  if (rows.Count() != node.Inputs().size() + node.Outputs().size()) return false;
  std::size_t i = 0;
  for (const auto* ports : {&node.Inputs(), &node.Outputs()}) {
    // The address tells which of the two lists the loop is on.
    const PortDirection direction = ports == &node.Inputs() ? PortDirection::Input : PortDirection::Output;
    for (const PortDescriptor& port : *ports) {
      const PortRowViewModel& row = rows[i++];
      if (row.Direction != direction || row.Kind != port.Kind || !SameText(row.Name, port.Name)) return false;
    }
  }
  return true;
}

// Inputs first, then outputs. SamePortRows relies on this order, so the two must change together.
std::vector<PortRowViewModel> PortRows(const NodeModel& node) {
  std::vector<PortRowViewModel> rows;
  rows.reserve(node.Inputs().size() + node.Outputs().size());
  for (const PortDescriptor& port : node.Inputs()) rows.push_back({ToQ(port.Name), PortDirection::Input, port.Kind});
  for (const PortDescriptor& port : node.Outputs()) rows.push_back({ToQ(port.Name), PortDirection::Output, port.Kind});
  return rows;
}

}  // namespace

// Builds a complete view model from a graph node without adding it to the canvas; the caller does
// that. Because nodes_ is untouched, an exception here, such as for a type without a definition,
// leaves the canvas as it was.
GraphEditorViewModel::NodePtr GraphEditorViewModel::BuildNodeVm(const NodeModel& node) {
  const NodeDefinition& definition = definitions_->Factory(node.TypeId()).Definition();
  auto vm = std::make_shared<NodeViewModel>(ToQ(node.Id()), ToQ(definition.Descriptor.DisplayName), node.X, node.Y);
  vm->SetHasBreakpoint(debugger_->IsBreakpointSet(node.Id()));

  // Connectors take the view model as their owner, so it has to exist first. They are gathered in
  // vectors and appended in one step per side.
  std::vector<ConnectorPtr> inputs;
  for (const PortDescriptor& port : node.Inputs()) {
    inputs.push_back(std::make_shared<ConnectorViewModel>(vm, ToQ(port.Name), PortDirection::Input));
  }
  std::vector<ConnectorPtr> outputs;
  for (const PortDescriptor& port : node.Outputs()) {
    outputs.push_back(std::make_shared<ConnectorViewModel>(vm, ToQ(port.Name), PortDirection::Output));
  }
  vm->Input().AppendRange(std::move(inputs));
  vm->Output().AppendRange(std::move(outputs));
  vm->Ports().AppendRange(PortRows(node));

  std::vector<std::shared_ptr<ParameterViewModel>> parameters;
  for (const ParameterDescriptor& descriptor : definition.Parameters) {
    // Hidden parameters get no row. Code that copies values into rows must therefore accept
    // finding none.
    if (descriptor.Hidden) continue;
    const auto* value = node.FindParameter(descriptor.Name);
    // The row falls back to the parameter's name when the label is blank. Its value is null both
    // when the node lacks the parameter and when the parameter has no value.
    parameters.push_back(std::make_shared<ParameterViewModel>(
        ToQ(descriptor.Name), IsBlank(descriptor.Label) ? ToQ(descriptor.Name) : ToQ(*descriptor.Label),
        value ? ToQ(*value) : std::nullopt, descriptor.EffectiveEditor() == ParameterEditor::Secret));
  }
  vm->Parameters().AppendRange(std::move(parameters));

  vm->ContextMenuItems().AppendRange({
      MenuItemViewModel::For(QStringLiteral("View output"), viewOutput_, vm),
      MenuItemViewModel::For(QStringLiteral("Run this node"), runNode_, vm),
      MenuItemViewModel::For(QStringLiteral("Toggle breakpoint"), toggleBreakpoint_, vm),
      MenuItemViewModel::For(QStringLiteral(u"Edit\u2026"), editNode_, vm),
  });
  return vm;
}

// Fills the canvas from the graph by appending, so both lists must be empty beforehand; Restore
// clears them before calling it. Nodes come first because a connection is made from the connectors
// of their view models.
void GraphEditorViewModel::Hydrate() {
  std::vector<NodePtr> nodes;
  nodes.reserve(graph_->Nodes().size());
  for (const NodeModel& node : graph_->Nodes()) nodes.push_back(BuildNodeVm(node));
  nodes_.AppendRange(std::move(nodes));

  // Connection ends are looked up by id in one pass over Nodes (the first node of an id wins, as in Find), so
  // hydrating a large flow stays linear.
  std::unordered_map<std::string, NodePtr> byId;
  byId.reserve(nodes_.Count());
  // Reads nodes_ because the local vector has been moved from.
  for (const NodePtr& node : nodes_) byId.try_emplace(node->Id().toStdString(), node);
  auto end = [&byId](const std::string& nodeId, const std::string& port, PortDirection direction) -> ConnectorPtr {
    const auto found = byId.find(nodeId);
    if (found == byId.end()) return nullptr;
    return ConnectorOf(*found->second, ToQ(port), direction);
  };
  std::vector<ConnectionPtr> connections;
  for (const ConnectionModel& connection : graph_->Connections()) {
    ConnectorPtr source = end(connection.FromNode, connection.FromPort, PortDirection::Output);
    ConnectorPtr target = end(connection.ToNode, connection.ToPort, PortDirection::Input);
    // A connection with an end that cannot be found is left off the canvas but stays in the graph.
    if (!source || !target) continue;
    connections.push_back(ConnectionViewModel::Create(ToQ(connection.Id), std::move(source), std::move(target),
                                                      removeConnection_));
  }
  connections_.AppendRange(std::move(connections));

  // Derived state comes last, when both lists are complete.
  RecomputeConnectedState();
  RecomputeScopeBadges();
  RecomputeFlowContract();
}

// Decides which live view models can be reused for the next graph and builds the rest, without
// changing the canvas. It compares against graph_, so it must run while graph_ still holds the
// flow on display; Restore swaps the graph only afterwards.
GraphEditorViewModel::MirrorPlan GraphEditorViewModel::PlanMirror(const GraphModel& next) {
  // The map points into nodes_, which holds because nothing in this method changes that list.
  std::unordered_map<QString, const NodePtr*> live;  // the first node of an id, as in Find
  live.reserve(nodes_.Count());
  for (const NodePtr& vm : nodes_) live.try_emplace(vm->Id(), &vm);

  MirrorPlan plan;
  plan.Nodes.reserve(next.Nodes().size());
  // The keys are views of the id texts inside next, which must stay unchanged while the map is in
  // use.
  std::unordered_map<std::string_view, NodeViewModel*> byId;
  byId.reserve(next.Nodes().size());
  for (const NodeModel& node : next.Nodes()) {
    NodePtr vm;
    const auto found = live.find(ToQ(node.Id()));
    const NodeModel* was = found == live.end() ? nullptr : graph_->FindNode(node.Id());
    // The id alone is not enough for reuse. The title and the set of parameter rows come from the
    // type's definition, so a node of another type under the same id gets a new view model.
    if (was && was->TypeId() == node.TypeId()) {
      const NodePtr& candidate = *found->second;
      // Connectors must match by name and order. If a node had input "a" and the restored one has
      // "b", the node is rebuilt instead of patched.
      if (SameConnectors(candidate->Input(), node.Inputs()) && SameConnectors(candidate->Output(), node.Outputs())) {
        // The kept entry stores the current size of plan.Nodes as its index, which is the slot
        // this view model takes when it is pushed below. Moving that push ahead of the entry would
        // shift the index by one.
        vm = candidate;
        // The rows follow the live node through every edit, so comparing the two nodes tells whether they move.
        plan.Kept.push_back({plan.Nodes.size(), was->Parameters() != node.Parameters(),
                             !SamePortRows(vm->Ports(), node)});
      }
    }
    // A view model built here already reflects the next graph, so it gets no kept entry and
    // ApplyMirror need not update it.
    if (!vm) vm = BuildNodeVm(node);
    byId.try_emplace(node.Id(), vm.get());
    plan.Nodes.push_back(std::move(vm));
  }

  // A live connection is found again by its input connector (one connection per input).
  std::unordered_map<const ConnectorViewModel*, const ConnectionPtr*> liveByTarget;
  liveByTarget.reserve(connections_.Count());
  for (const ConnectionPtr& connection : connections_) liveByTarget.try_emplace(connection->Target().get(), &connection);
  auto end = [&byId](const std::string& nodeId, const std::string& port, PortDirection direction) -> ConnectorPtr {
    const auto found = byId.find(nodeId);
    return found == byId.end() ? nullptr : ConnectorOf(*found->second, port, direction);
  };
  plan.Connections.reserve(next.Connections().size());
  plan.ConnectionKept.reserve(next.Connections().size());
  for (const ConnectionModel& connection : next.Connections()) {
    // Ends are looked up among the planned nodes. A kept node yields its live connectors and a
    // rebuilt one yields new objects, so connections to a rebuilt node miss the pointer comparison
    // below and are created again.
    ConnectorPtr source = end(connection.FromNode, connection.FromPort, PortDirection::Output);
    ConnectorPtr target = end(connection.ToNode, connection.ToPort, PortDirection::Input);
    if (!source || !target) continue;
    const auto found = liveByTarget.find(target.get());
    // Reuse needs the same input, the same source and the same id. If c5 ran from A to B and the
    // restored c5 runs from C to B, it gets a new view model. The id counts because
    // RemoveConnection hands it to the graph.
    if (found != liveByTarget.end() && (*found->second)->Source() == source &&
        SameText((*found->second)->Id(), connection.Id)) {
      plan.Connections.push_back(*found->second);
      // Runs parallel to plan.Connections, so every push to one needs a push to the other.
      plan.ConnectionKept.push_back(true);
      continue;
    }
    plan.Connections.push_back(
        ConnectionViewModel::Create(ToQ(connection.Id), std::move(source), std::move(target), removeConnection_));
    plan.ConnectionKept.push_back(false);
  }
  return plan;
}

// Brings the canvas to the plan made by PlanMirror. graph_ must already hold the restored graph,
// since locations, parameters and ports are read from it here. It can throw halfway; Restore then
// puts the old graph back and rebuilds the canvas.
void GraphEditorViewModel::ApplyMirror(MirrorPlan plan) {
  // Connections first, so that the canvas never holds a connection whose node has gone.
  std::vector<ConnectionPtr> staying;
  for (std::size_t i = 0; i < plan.Connections.size(); ++i) {
    if (plan.ConnectionKept[i]) staying.push_back(plan.Connections[i]);
  }
  // Three passes. If c1 is kept, c2 goes and c3 is new, the first leaves c1, the second exchanges
  // the nodes, and the third gives c1 and c3. Adding c3 earlier could show it before its node is
  // there.
  connections_.Converge(std::move(staying), kMaxListChanges);
  // Passed without a move because the kept entries still index plan.Nodes below.
  nodes_.Converge(plan.Nodes, kMaxListChanges);
  connections_.Converge(std::move(plan.Connections), kMaxListChanges);

  // The plan's nodes are the graph's, in its order.
  std::vector<const NodeModel*> models;
  models.reserve(plan.Nodes.size());
  for (const NodeModel& node : graph_->Nodes()) models.push_back(&node);
  // Only reused view models need this; those built by PlanMirror took their values from the same
  // nodes.
  for (const MirrorPlan::KeptNode& kept : plan.Kept) {
    if (kept.Index >= models.size()) continue;
    NodeViewModel& vm = *plan.Nodes[kept.Index];
    const NodeModel* node = models[kept.Index];
    vm.SetLocation(QPointF(node->X, node->Y));
    // Restore has already emptied the selection list, and the flag on the view model has to agree
    // with it.
    vm.SetIsSelected(false);
    // Breakpoints are read from the debugger, not from the snapshot, so the marker follows the
    // debugger's present state.
    vm.SetHasBreakpoint(debugger_->IsBreakpointSet(node->Id()));
    // Reuse compares connectors by name only. A port that kept its name but changed its kind gets
    // here with outdated rows, and this replaces them.
    if (kept.PortRowsChanged) vm.Ports().ResetTo(PortRows(*node));
    if (!kept.ParametersChanged) continue;
    // The type is unchanged, so the rows are the right ones and only their values are renewed. A
    // parameter the node lacks clears its row.
    for (const auto& row : vm.Parameters()) {
      const auto* value = node->FindParameter(row->Name().toStdString());
      row->SetValue(value ? ToQ(*value) : std::nullopt);
    }
  }

  RecomputeConnectedState();
  RecomputeScopeBadges();
  RecomputeFlowContract();
}

// A linear search that returns the first node with the id, or null. Hydrate and PlanMirror build
// maps with the same first-wins rule instead of calling this per connection.
GraphEditorViewModel::NodePtr GraphEditorViewModel::Find(const QString& nodeId) const {
  for (const NodePtr& node : nodes_) {
    if (node->Id() == nodeId) return node;
  }
  return nullptr;
}

// Null when either the node or a port of that name on that side is missing.
GraphEditorViewModel::ConnectorPtr GraphEditorViewModel::FindConnector(const QString& nodeId, const QString& portName,
                                                                       PortDirection direction) const {
  const NodePtr node = Find(nodeId);
  return node ? ConnectorOf(*node, portName, direction) : nullptr;
}

// Works out from connections_ which connectors are in use and which delete menu each needs. Call
// it after the connection and connector lists have their final content, as the editing methods do.
void GraphEditorViewModel::RecomputeConnectedState() {
  std::unordered_map<const ConnectorViewModel*, std::vector<ConnectionPtr>> attached;
  // A connection has two ends, so three connections touch at most six connectors.
  attached.reserve(2 * connections_.Count());
  for (const ConnectionPtr& connection : connections_) {
    attached[connection->Source().get()].push_back(connection);
    attached[connection->Target().get()].push_back(connection);
  }
  // A shared empty list lets the lookup below bind a reference in both cases, without copying a
  // vector for every connector.
  const std::vector<ConnectionPtr> none;
  auto update = [&](const ConnectorPtr& connector) {
    const auto found = attached.find(connector.get());
    const std::vector<ConnectionPtr>& ends = found == attached.end() ? none : found->second;
    connector->SetIsConnected(!ends.empty());
    // The menu is rebuilt only when the present one does not fit these connections, which spares
    // unaffected connectors the work on each edit.
    if (!connector->HasMenuFor(ends)) connector->SetMenu(BuildConnectorMenu(*connector, ends), ends);
  };
  for (const NodePtr& node : nodes_) {
    for (const ConnectorPtr& connector : node->Input()) update(connector);
    for (const ConnectorPtr& connector : node->Output()) update(connector);
  }
}

// No connection gives no menu, one gives a direct delete entry, and several give a submenu with an
// entry per connection, named after its far end.
MenuItemViewModel::Entries GraphEditorViewModel::BuildConnectorMenu(const ConnectorViewModel& connector,
                                                                    const std::vector<ConnectionPtr>& connections) {
  const QString header = QStringLiteral("Delete connection");
  if (connections.empty()) return {};
  if (connections.size() == 1) return {MenuItemViewModel::For(header, removeConnection_, connections.front())};
  const bool output = connector.Direction() == PortDirection::Output;
  MenuItemViewModel::Entries items;
  items.reserve(connections.size());
  for (const ConnectionPtr& connection : connections) {
    // The far end is the target when seen from an output and the source when seen from an input.
    // An output linked to port "in" of a node titled "Log" shows "→ Log • in".
    const ConnectorPtr& other = output ? connection->Target() : connection->Source();
    const NodePtr otherNode = other->Owner();
    // The owner may be null. The entry then has an empty title but can still delete its
    // connection.
    const QString title = otherNode ? otherNode->Title() : QString();
    items.push_back(MenuItemViewModel::For((output ? QStringLiteral(u"\u2192 ") : QStringLiteral(u"\u2190 ")) + title +
                                               QStringLiteral(u" \u2022 ") + other->PortName(),
                                           removeConnection_, connection));
  }
  return {MenuItemViewModel::Submenu(header, std::move(items))};
}

// Keeps the model and the displayed row in step. The model is written first, so a name it refuses
// leaves the row unchanged. A parameter without a row is set in the model alone.
void GraphEditorViewModel::SetParameterOnModelAndRow(NodeModel& node, NodeViewModel& vm, const std::string& name,
                                                     const std::string& value) {
  node.SetParameter(name, value);
  const QString rowName = ToQ(name);
  for (const auto& row : vm.Parameters()) {
    if (row->Name() == rowName) {
      row->SetValue(ToQ(value));
      break;
    }
  }
}

// Sets the whole batch before resolving ports, so they are worked out once from the final values
// and not from a half-applied mix. If a name occurs twice, the later value stands.
void GraphEditorViewModel::ApplyValues(NodeModel& node, const NodePtr& vm,
                                       const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) SetParameterOnModelAndRow(node, *vm, name, value);
  RefreshDynamicPorts(node, vm);
}

// Lets the graph recompute the node's ports, then brings connections, connectors, port rows and
// connected state into line. It can throw while ports are resolved; ApplyWizardValues answers that
// with a restore.
void GraphEditorViewModel::RefreshDynamicPorts(NodeModel& node, const NodePtr& vm) {
  std::set<QString> dropped;
  for (const ConnectionModel& connection : graph_->ReconcileInputs(node.Id())) dropped.insert(ToQ(connection.Id));
  for (const ConnectionModel& connection : graph_->ReconcileOutputs(node.Id())) dropped.insert(ToQ(connection.Id));
  // Connections the graph dropped leave the canvas before their connectors do, so none is left
  // pointing at a connector that is gone.
  for (std::size_t i = connections_.Count(); i-- > 0;) {
    if (dropped.contains(connections_[i]->Id())) connections_.RemoveAt(i);
  }

  // Matches connectors to ports by name. Survivors stay the same objects, since remaining
  // connections point to them. Going from a, b, c to a, c, d removes b, keeps a and c, and appends
  // d.
  auto follow = [&vm](ObservableList<ConnectorPtr>& connectors, const std::vector<PortDescriptor>& ports,
                            PortDirection direction) {
    std::set<QString> names;
    for (const PortDescriptor& port : ports) names.insert(ToQ(port.Name));
    for (std::size_t i = connectors.Count(); i-- > 0;) {
      if (!names.contains(connectors[i]->PortName())) connectors.RemoveAt(i);
    }
    std::set<QString> present;
    for (const ConnectorPtr& connector : connectors) present.insert(connector->PortName());
    std::vector<ConnectorPtr> added;
    for (const PortDescriptor& port : ports) {
      const QString name = ToQ(port.Name);
      // The insert tests and records in one step, so a name repeated among the ports adds one
      // connector.
      if (present.insert(name).second) added.push_back(std::make_shared<ConnectorViewModel>(vm, name, direction));
    }
    connectors.AppendRange(std::move(added));
  };
  follow(vm->Input(), node.Inputs(), PortDirection::Input);
  follow(vm->Output(), node.Outputs(), PortDirection::Output);

  // The rows are plain values that nothing else points to, so they are replaced as a whole. This
  // also picks up a changed kind under an unchanged name.
  vm->Ports().ResetTo(PortRows(node));
  // Runs last because the new connectors need their state and the far ends of dropped connections
  // may now be free.
  RecomputeConnectedState();
}

}  // namespace quorb::editor
