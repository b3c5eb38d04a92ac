// GraphEditorViewModel: mirroring the graph into node, connector and connection view models.
#include "editor/GraphEditorViewModel.h"

#include <set>
#include <unordered_map>

namespace quorb::editor {

namespace {

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

std::optional<QString> ToQ(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

bool IsBlank(const std::optional<std::string>& text) {
  if (!text) return true;
  for (const char c : *text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

std::shared_ptr<ConnectorViewModel> ConnectorOf(NodeViewModel& node, const QString& portName, PortDirection direction) {
  const auto& connectors = direction == PortDirection::Output ? node.Output() : node.Input();
  for (const auto& connector : connectors) {
    if (connector->PortName() == portName) return connector;
  }
  return nullptr;
}

std::vector<PortRowViewModel> PortRows(const NodeModel& node) {
  std::vector<PortRowViewModel> rows;
  rows.reserve(node.Inputs().size() + node.Outputs().size());
  for (const PortDescriptor& port : node.Inputs()) rows.push_back({ToQ(port.Name), PortDirection::Input, port.Kind});
  for (const PortDescriptor& port : node.Outputs()) rows.push_back({ToQ(port.Name), PortDirection::Output, port.Kind});
  return rows;
}

}  // namespace

GraphEditorViewModel::NodePtr GraphEditorViewModel::BuildNodeVm(const NodeModel& node) {
  const NodeDefinition& definition = definitions_->Factory(node.TypeId()).Definition();
  auto vm = std::make_shared<NodeViewModel>(ToQ(node.Id()), ToQ(definition.Descriptor.DisplayName), node.X, node.Y);
  vm->SetHasBreakpoint(debugger_->IsBreakpointSet(node.Id()));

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
    if (descriptor.Hidden) continue;
    const auto* value = node.FindParameter(descriptor.Name);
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

void GraphEditorViewModel::Hydrate() {
  std::vector<NodePtr> nodes;
  nodes.reserve(graph_->Nodes().size());
  for (const NodeModel& node : graph_->Nodes()) nodes.push_back(BuildNodeVm(node));
  nodes_.AppendRange(std::move(nodes));

  // Connection ends are looked up by id in one pass over Nodes (the first node of an id wins, as in Find), so
  // hydrating a large flow stays linear.
  std::unordered_map<std::string, NodePtr> byId;
  byId.reserve(nodes_.Count());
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
    if (!source || !target) continue;
    connections.push_back(ConnectionViewModel::Create(ToQ(connection.Id), std::move(source), std::move(target),
                                                      removeConnection_));
  }
  connections_.AppendRange(std::move(connections));

  RecomputeConnectedState();
  RecomputeScopeBadges();
  RecomputeFlowContract();
}

GraphEditorViewModel::NodePtr GraphEditorViewModel::Find(const QString& nodeId) const {
  for (const NodePtr& node : nodes_) {
    if (node->Id() == nodeId) return node;
  }
  return nullptr;
}

GraphEditorViewModel::ConnectorPtr GraphEditorViewModel::FindConnector(const QString& nodeId, const QString& portName,
                                                                       PortDirection direction) const {
  const NodePtr node = Find(nodeId);
  return node ? ConnectorOf(*node, portName, direction) : nullptr;
}

void GraphEditorViewModel::RecomputeConnectedState() {
  std::unordered_map<const ConnectorViewModel*, std::vector<ConnectionPtr>> attached;
  for (const ConnectionPtr& connection : connections_) {
    attached[connection->Source().get()].push_back(connection);
    attached[connection->Target().get()].push_back(connection);
  }
  auto update = [&](const ConnectorPtr& connector) {
    const auto found = attached.find(connector.get());
    connector->SetIsConnected(found != attached.end());
    connector->ContextMenuItems().ResetTo(
        found == attached.end() ? MenuItemViewModel::Entries{} : BuildConnectorMenu(*connector, found->second));
  };
  for (const NodePtr& node : nodes_) {
    for (const ConnectorPtr& connector : node->Input()) update(connector);
    for (const ConnectorPtr& connector : node->Output()) update(connector);
  }
}

MenuItemViewModel::Entries GraphEditorViewModel::BuildConnectorMenu(const ConnectorViewModel& connector,
                                                                    const std::vector<ConnectionPtr>& connections) {
  const QString header = QStringLiteral("Delete connection");
  if (connections.empty()) return {};
  if (connections.size() == 1) return {MenuItemViewModel::For(header, removeConnection_, connections.front())};
  const bool output = connector.Direction() == PortDirection::Output;
  MenuItemViewModel::Entries items;
  items.reserve(connections.size());
  for (const ConnectionPtr& connection : connections) {
    const ConnectorPtr& other = output ? connection->Target() : connection->Source();
    const NodePtr otherNode = other->Owner();
    const QString title = otherNode ? otherNode->Title() : QString();
    items.push_back(MenuItemViewModel::For((output ? QStringLiteral(u"\u2192 ") : QStringLiteral(u"\u2190 ")) + title +
                                               QStringLiteral(u" \u2022 ") + other->PortName(),
                                           removeConnection_, connection));
  }
  return {MenuItemViewModel::Submenu(header, std::move(items))};
}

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

void GraphEditorViewModel::ApplyValues(NodeModel& node, const NodePtr& vm,
                                       const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) SetParameterOnModelAndRow(node, *vm, name, value);
  RefreshDynamicPorts(node, vm);
}

void GraphEditorViewModel::RefreshDynamicPorts(NodeModel& node, const NodePtr& vm) {
  std::set<QString> dropped;
  for (const ConnectionModel& connection : graph_->ReconcileInputs(node.Id())) dropped.insert(ToQ(connection.Id));
  for (const ConnectionModel& connection : graph_->ReconcileOutputs(node.Id())) dropped.insert(ToQ(connection.Id));
  for (std::size_t i = connections_.Count(); i-- > 0;) {
    if (dropped.contains(connections_[i]->Id())) connections_.RemoveAt(i);
  }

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
      if (present.insert(name).second) added.push_back(std::make_shared<ConnectorViewModel>(vm, name, direction));
    }
    connectors.AppendRange(std::move(added));
  };
  follow(vm->Input(), node.Inputs(), PortDirection::Input);
  follow(vm->Output(), node.Outputs(), PortDirection::Output);

  vm->Ports().ResetTo(PortRows(node));
  RecomputeConnectedState();
}

}  // namespace quorb::editor
