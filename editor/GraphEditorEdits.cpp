// GraphEditorViewModel: graph edits — adds, node edits, deletion with the pair questions, connections and
// the shell's parameter accessors.
#include "editor/GraphEditorViewModel.h"

#include "core/validation/ScopeAnalysis.h"
#include "editor/NodeWizardViewModel.h"

#include <set>
#include <unordered_set>

namespace quorb::editor {

namespace {

// Type ids handed to AddNode when a pair is added. AddFlowContract places the first two, AddScope
// the next two.
constexpr const char* kFlowInputType = "flow.input";
constexpr const char* kFlowResultType = "flow.result";
constexpr const char* kScopeStartType = "process.start";
constexpr const char* kScopeEndType = "process.kill";
// Put before the start node's id to form the scope's id, so a start node "n7" would give
// "scope_n7".
constexpr const char* kScopeIdPrefix = "scope_";
// How far apart the two nodes of an added pair are placed.
constexpr double kContractSpacing = 360.0;
// Horizontal distance between the two boundaries of a new scope. Both keep the same y.
constexpr double kScopeSpacing = 240.0;

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Gives new nodes a diagonal cascade so that successive adds do not cover one another. Counter 0
// gives (80, 80), 3 gives (200, 200), 9 gives (440, 440), and 10 starts again at (80, 80).
QPointF GraphEditorViewModel::NextPosition() {
  const std::int32_t n = placementCounter_;
  // The counter only grows; wrapping (after four billion adds) keeps it defined.
  placementCounter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(placementCounter_) + 1U);
  const double step = static_cast<double>((n % 10) * 40 + 80);
  return {step, step};
}

// Takes nodes out of the graph, then out of the canvas lists. Failed and cancelled adds use it as
// their rollback, and RemoveSelectedNodesAsync as the deletion itself. It neither marks a change
// nor recomputes connector state; a caller that needs those does them afterwards.
void GraphEditorViewModel::RemoveAddedNodes(const std::vector<std::string>& nodeIds) {
  std::set<QString> droppedConnections;
  std::set<QString> droppedNodes;
  for (const std::string& id : nodeIds) {
    // Removing a node also removes its connections from the graph, and RemoveNode returns them.
    // Their ids are collected because the canvas holds view models of its own for them.
    for (const ConnectionModel& connection : graph_->RemoveNode(id)) droppedConnections.insert(ToQ(connection.Id));
    droppedNodes.insert(ToQ(id));
  }
  // Walking backwards keeps the indices still to visit valid after RemoveAt. With an empty list
  // the test fails at once, so the unsigned index is never used after wrapping.
  for (std::size_t i = connections_.Count(); i-- > 0;) {
    if (droppedConnections.contains(connections_[i]->Id())) connections_.RemoveAt(i);
  }
  // The selection is a separate list of the same view models, so a removed node has to leave it as
  // well.
  for (std::size_t i = selectedNodes_.Count(); i-- > 0;) {
    if (droppedNodes.contains(selectedNodes_[i]->Id())) selectedNodes_.RemoveAt(i);
  }
  for (std::size_t i = nodes_.Count(); i-- > 0;) {
    if (droppedNodes.contains(nodes_[i]->Id())) nodes_.RemoveAt(i);
  }
}

// Writes the wizard's answers to the model and to the matching rows, then resolves the ports once
// with the new values in place. On failure it restores the last recorded state and rethrows, so a
// caller must not mark the change when this throws.
void GraphEditorViewModel::ApplyWizardValues(const std::string& nodeId, const NodePtr& vm,
                                             const ParameterValues& values) {
  // Looked up by id again because the wizard has run since the caller last held the node.
  NodeModel* node = graph_->FindNode(nodeId);
  if (!node) throw InvalidOperationError("Node '" + nodeId + "' is no longer in the flow.");
  // A name the type lacks is refused before anything changes, with the graph's own message.
  for (const auto& [name, value] : values) {
    if (!node->FindParameter(name)) node->SetParameter(name, value);
  }
  try {
    for (const auto& [name, value] : values) {
      node->SetParameter(name, value);
      const QString rowName = ToQ(name);
      for (const auto& row : vm->Parameters()) {
        if (row->Name() == rowName) {
          // A null value stays null in the row, distinct from an empty text. A hidden parameter
          // has no row, so the search may end without a match while the model still gets its
          // value.
          row->SetValue(value ? std::optional<QString>(ToQ(*value)) : std::nullopt);
          break;
        }
      }
    }
    RefreshDynamicPorts(*node, vm);
  } catch (...) {
    // Ports that failed to resolve may already have dropped connections: the last recorded state, which this
    // edit has not reached yet, puts the whole flow back.
    Restore(current_);
    throw;
  }
}

// Puts the node into the graph and on the canvas before the wizard opens, then fills it with the
// answers. A cancel or an exception takes it out again, and the change is marked only after the
// values have gone in.
void GraphEditorViewModel::AddNodeAsync(const NodeDescriptor& descriptor) {
  // A contract node never comes alone.
  if (IsContractType(descriptor.TypeId)) {
    AddFlowContract();
    return;
  }
  const QPointF at = NextPosition();
  const std::string nodeId = graph_->AddNode(descriptor.TypeId, std::nullopt, at.x(), at.y()).Id();
  std::shared_ptr<NodeWizardViewModel> wizard;
  try {
    const NodeModel& node = *graph_->FindNode(nodeId);
    const NodePtr vm = BuildNodeVm(node);
    nodes_.Append(vm);
    // A node just added has no connections yet, so the list of connected inputs is empty.
    // EditNodeAsync passes the real ones.
    wizard = std::make_shared<NodeWizardViewModel>(definitions_->Factory(node.TypeId()).Definition(),
                                                   node.Parameters(), std::vector<std::string>{}, true);
    // A declined wizard returns before InvalidateRun and MarkChanged, so a cancelled add does not
    // count as an edit.
    if (!editNodeInteraction_.Handle(wizard)) {
      RemoveAddedNodes({nodeId});
      return;
    }
    ApplyWizardValues(nodeId, vm, wizard->GetValues());
  } catch (...) {
    RemoveAddedNodes({nodeId});
    throw;
  }
  InvalidateRun();
  MarkChanged();
  focusCanvasRequested_.Publish(Unit{});
  // Published last, when the node has its values and the change is marked. The wizard is declared
  // outside the try block so that its answer is still readable here.
  if (wizard->OpenInnerFlowChosen()) openInnerFlowRequested_.Publish(ToQ(nodeId));
}

// Adds the input and result nodes as one edit with a single MarkChanged. The permission check
// comes before NextPosition, so a refused add does not use up a place in the cascade.
void GraphEditorViewModel::AddFlowContract() {
  if (!CanAddFlowContract()) return;
  const QPointF at = NextPosition();
  std::vector<std::string> created;
  try {
    // Each id is recorded as soon as its node exists. If the second add throws, the rollback knows
    // about the first. With the cascade at its start the pair lands at (80, 80) and (440, 80).
    created.push_back(graph_->AddNode(kFlowInputType, std::nullopt, at.x(), at.y()).Id());
    created.push_back(graph_->AddNode(kFlowResultType, std::nullopt, at.x() + kContractSpacing, at.y()).Id());
    std::vector<NodePtr> vms;
    for (const std::string& id : created) vms.push_back(BuildNodeVm(*graph_->FindNode(id)));
    // The view models join the canvas together once both are built, so a failure while building
    // leaves no half pair showing.
    nodes_.AppendRange(std::move(vms));
  } catch (...) {
    RemoveAddedNodes(created);
    throw;
  }
  InvalidateRun();
  MarkChanged();
  focusCanvasRequested_.Publish(Unit{});
}

// Adds a start and an end node tied together by one scope id, derived from the start node's id.
// Both nodes are looked up by id after the adds, so nothing depends on a node reference outliving
// a later add.
void GraphEditorViewModel::AddScope() {
  const QPointF at = NextPosition();
  std::vector<std::string> created;
  try {
    const std::string startId = graph_->AddNode(kScopeStartType, std::nullopt, at.x(), at.y()).Id();
    created.push_back(startId);
    const std::string scopeId = kScopeIdPrefix + startId;
    const NodePtr start = BuildNodeVm(*graph_->FindNode(startId));
    const std::string endId = graph_->AddNode(kScopeEndType, std::nullopt, at.x() + kScopeSpacing, at.y()).Id();
    created.push_back(endId);
    const NodePtr end = BuildNodeVm(*graph_->FindNode(endId));
    // The start node stores the scope id under one parameter and the end node stores the same text
    // under another; the two must match. The rows were built before these values existed, so model
    // and row are written together, before the nodes reach the canvas.
    SetParameterOnModelAndRow(*graph_->FindNode(startId), *start, ScopeAnalysis::kScopeIdParameter, scopeId);
    SetParameterOnModelAndRow(*graph_->FindNode(endId), *end, ScopeAnalysis::kClosesScopeParameter, scopeId);
    nodes_.AppendRange({start, end});
  } catch (...) {
    RemoveAddedNodes(created);
    throw;
  }
  InvalidateRun();
  MarkChanged();
  focusCanvasRequested_.Publish(Unit{});
}

// Runs the wizard on an existing node. A null view model, a node the graph no longer has and a
// declined wizard all return without a change. An exception from ApplyWizardValues passes on to
// the caller after the flow is restored.
void GraphEditorViewModel::EditNodeAsync(const NodePtr& vm) {
  if (!vm) return;
  const std::string nodeId = vm->Id().toStdString();
  const NodeModel* node = graph_->FindNode(nodeId);
  if (!node) return;
  std::vector<std::string> connectedInputs;
  for (const ConnectionModel& connection : graph_->Connections()) {
    if (connection.ToNode == nodeId) connectedInputs.push_back(connection.ToPort);
  }
  auto wizard = std::make_shared<NodeWizardViewModel>(definitions_->Factory(node->TypeId()).Definition(),
                                                      node->Parameters(), std::move(connectedInputs), false);
  if (!editNodeInteraction_.Handle(wizard)) return;
  ApplyWizardValues(nodeId, vm, wizard->GetValues());
  InvalidateRun();
  MarkChanged();
  if (wizard->OpenInnerFlowChosen()) openInnerFlowRequested_.Publish(vm->Id());
}

// Works out the full removal set first, asking about scope pairs and the flow contract, and
// touches the graph only after the answers are in. Ids are copied from the selection because the
// removal edits that list.
void GraphEditorViewModel::RemoveSelectedNodesAsync() {
  std::vector<std::string> selected;
  for (const NodePtr& vm : selectedNodes_) selected.push_back(vm->Id().toStdString());
  if (selected.empty()) return;

  // Each selected boundary with its partner; a pair with both boundaries selected counts once.
  std::vector<std::pair<std::string, std::string>> partners;
  std::set<std::pair<std::string, std::string>> pairs;
  for (const std::string& id : selected) {
    const NodeModel* node = graph_->FindNode(id);
    const NodeModel* partner = node ? ScopePartner(*node) : nullptr;
    if (!partner) continue;
    partners.emplace_back(id, partner->Id());
    // Ordering the two ids makes (A, B) and (B, A) one entry. With both boundaries selected,
    // partners holds two entries but pairs holds one, so the question counts one pair.
    pairs.insert(std::minmax(id, partner->Id()));
  }

  // The removal set keeps the order ids entered it.
  std::vector<std::string> removal;
  std::unordered_set<std::string> inRemoval;
  auto add = [&](const std::string& id) {
    if (inRemoval.insert(id).second) removal.push_back(id);
  };
  auto drop = [&](const std::string& id) {
    if (inRemoval.erase(id) > 0) std::erase(removal, id);
  };
  for (const std::string& id : selected) add(id);

  if (!pairs.empty()) {
    const bool both = confirmScopeInteraction_.Handle(ScopeDeleteConfirmViewModel(static_cast<std::int32_t>(pairs.size())));
    // One answer covers every pair. With start S and plain node P selected, and E the partner of
    // S, yes removes S, P and E, while no removes P alone. Either way no boundary loses its
    // partner.
    for (const auto& [id, partner] : partners) {
      if (both) {
        add(partner);
      } else {
        drop(id);
      }
    }
  }

  const bool contractSelected = std::any_of(selected.begin(), selected.end(), [this](const std::string& id) {
    const NodeModel* node = graph_->FindNode(id);
    return node && IsContractType(node->TypeId());
  });
  if (contractSelected) {
    const bool both = confirmContractInteraction_.Handle(FlowContractDeleteConfirmViewModel());
    // The answer applies to every contract node in the flow, selected or not, since a loaded flow
    // may hold more than one of a kind. Dropping an id that was not in the set does nothing.
    std::vector<std::string> contract;
    for (const NodeModel& node : graph_->Nodes()) {
      if (IsContractType(node.TypeId())) contract.push_back(node.Id());
    }
    for (const std::string& id : contract) {
      if (both) {
        add(id);
      } else {
        drop(id);
      }
    }
  }

  // The answers may have kept everything that was selected. Nothing is then marked as changed.
  if (removal.empty()) {
    selectedNodes_.Clear();
    return;
  }
  // The debugger keeps breakpoints by node id, and BuildNodeVm asks it by that id. Without this, a
  // node brought back by undo would show its old breakpoint again.
  for (const std::string& id : removal) debugger_->SetBreakpoint(id, false);
  RemoveAddedNodes(removal);
  // Nodes kept by a "no" are still selected at this point, so the rest of the selection is cleared
  // too.
  selectedNodes_.Clear();
  RecomputeConnectedState();
  InvalidateRun();
  MarkChanged();
}

// Accepts the two ends in either order and sorts them by direction. Two outputs, two inputs or a
// missing end leave one side null, and the request is ignored.
void GraphEditorViewModel::Connect(const ConnectRequest& request) {
  ConnectorPtr output;
  ConnectorPtr input;
  for (const ConnectorPtr& end : {request.first, request.second}) {
    if (!end) continue;
    if (end->Direction() == PortDirection::Output) {
      if (!output) output = end;
    } else if (!input) {
      input = end;
    }
  }
  if (!output || !input) return;
  const NodePtr from = output->Owner();
  const NodePtr to = input->Owner();
  if (!from || !to) return;
  // The graph decides whether the connection is allowed. The canvas gets its view model only after
  // that, under the graph's id, which RemoveConnection later uses to find it.
  const std::optional<ConnectionModel> connection = graph_->Connect(
      from->Id().toStdString(), output->PortName().toStdString(), to->Id().toStdString(), input->PortName().toStdString());
  if (!connection) return;
  connections_.Append(ConnectionViewModel::Create(ToQ(connection->Id), output, input, removeConnection_));
  RecomputeConnectedState();
  InvalidateRun();
  MarkChanged();
}

// The graph goes first. If it does not know the connection, the canvas list is left alone and no
// change is marked.
void GraphEditorViewModel::RemoveConnection(const ConnectionPtr& connection) {
  if (!connection || !graph_->Disconnect(connection->Id().toStdString())) return;
  connections_.Remove(connection);
  RecomputeConnectedState();
  InvalidateRun();
  MarkChanged();
}

// Returns false, with nothing changed, while the editor is busy or when the node or parameter does
// not exist. A parameter without a row is still set in the model.
bool GraphEditorViewModel::SetNodeParameter(const std::string& nodeId, const std::string& name,
                                            const std::string& value) {
  if (IsBusy()) return false;
  NodeModel* node = graph_->FindNode(nodeId);
  if (!node || !node->FindParameter(name)) return false;
  node->SetParameter(name, value);
  if (const NodePtr vm = Find(ToQ(nodeId))) {
    const QString rowName = ToQ(name);
    for (const auto& row : vm->Parameters()) {
      if (row->Name() == rowName) {
        row->SetValue(ToQ(value));
        break;
      }
    }
  }
  InvalidateRun();
  MarkChanged();
  return true;
}

// False means the node or its "flow" parameter is missing, and path is then left untouched. A
// parameter that exists without a value gives true and an empty path.
bool GraphEditorViewModel::TryGetFlowParameter(const std::string& nodeId, std::string& path) const {
  const NodeModel* node = graph_->FindNode(nodeId);
  if (!node) return false;
  // Two levels of absence: a null pointer means the node lacks the parameter, an empty optional
  // means the parameter has no value.
  const std::optional<std::string>* flow = node->FindParameter("flow");
  if (!flow) return false;
  path = flow->value_or(std::string());
  return true;
}

// Writing the value a variable already has is not an edit, so it returns before marking a change.
void GraphEditorViewModel::SetVariable(const std::string& name, const std::string& value) {
  const auto found = variables_.find(name);
  if (found != variables_.end() && found->second == value) return;
  variables_.insert_or_assign(name, value);
  MarkChanged();
}

}  // namespace quorb::editor
