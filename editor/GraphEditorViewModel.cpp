// GraphEditorViewModel: construction, state, commands and their failures, disposal, and the output windows.
#include "editor/GraphEditorViewModel.h"

#include "core/concurrency/Cancellation.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/dataflow/PayloadText.h"
#include "core/serialization/CanonicalResultJson.h"
#include "mvvm/UiDispatcher.h"

#include <typeinfo>

namespace quorb::editor {

namespace {

// Builds the editor's state and commands, keeps the undo history and manages the output windows of
// nodes. Commands are enabled by conditions over observable state such as isBusy_, and their
// failures end up as run status text. An edit changes the graph or the variables first and then
// calls MarkChanged, which records history, refreshes derived state and publishes changed_; that
// in turn closes windows whose node has gone. outputs_ is shared with the live refresh and guarded
// by lock_. Dispose must run before the members are destroyed, because subscriptions refer to
// them.
QString MessageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Definitions and scheduler are optional: without them the registry serves as definition provider
// and a PoolRefreshScheduler is made on the pool. The definitions fallback reads registry_, so
// that member has to be initialised before definitions_. The other four pointers are required and
// checked in the body before they are first used.
GraphEditorViewModel::GraphEditorViewModel(std::shared_ptr<GraphModel> graph,
                                           std::shared_ptr<const INodeRegistry> registry,
                                           std::shared_ptr<IGraphExecutor> executor,
                                           std::shared_ptr<DebugController> debugger,
                                           std::shared_ptr<const INodeDefinitionProvider> definitions,
                                           std::shared_ptr<IRefreshScheduler> scheduler, IUiDispatcher& ui,
                                           WorkerPool& pool)
    : graph_(std::move(graph)),
      registry_(std::move(registry)),
      executor_(std::move(executor)),
      debugger_(std::move(debugger)),
      definitions_(definitions ? std::move(definitions) : registry_),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<PoolRefreshScheduler>(pool)),
      ui_(ui),
      pool_(pool) {
  if (!graph_ || !registry_ || !executor_ || !debugger_) {
    throw InvalidArgumentError("The editor needs a graph, a registry, an executor and a debug controller.");
  }
  // The clock captures the scheduler itself and not the editor, so it does not depend on the
  // editor's lifetime.
  store_ = std::make_unique<RunActivityStore>([scheduler = scheduler_] { return scheduler->UtcNow(); });

  runPanel_ = std::make_unique<RunPanelViewModel>(
      [this](const QString& nodeId) -> std::optional<QString> {
        // The node may have been deleted since the panel's row was written; no title is returned
        // then.
        if (const NodePtr node = Find(nodeId)) return node->Title();
        return std::nullopt;
      },
      [this](const QString& nodeId) { RevealNode(nodeId); });

  // Runs before CreateCommands, so the condition for adding a flow contract is built over a value
  // that matches the graph.
  RecomputeFlowContract();
  CreateCommands();

  // The streams complete when the editor is disposed, releasing their subscribers.
  disposables_.Add(Disposable([this] { openInnerFlowRequested_.Dispose(); }));
  disposables_.Add(Disposable([this] { focusCanvasRequested_.Dispose(); }));
  disposables_.Add(Disposable([this] { sessionStarted_.Dispose(); }));
  disposables_.Add(Disposable([this] { revealNodeRequested_.Dispose(); }));

  // The canvas changes the selection; the inspector shows a node only when exactly one is selected.
  connect(&selectedNodes_, &QAbstractItemModel::rowsInserted, this, [this] { ApplySingleSelection(); });
  connect(&selectedNodes_, &QAbstractItemModel::rowsRemoved, this, [this] { ApplySingleSelection(); });
  connect(&selectedNodes_, &QAbstractItemModel::modelReset, this, [this] { ApplySingleSelection(); });

  // The run command has its own handler because cancellation and cycles need their own treatment;
  // the handlers set in CreateCommands put a fixed prefix before the error's message.
  run_->SetFailureHandler([this](std::exception_ptr error) { ReportRunFailure(error); });

  // Engine and debugger events arrive on engine threads; the store takes them under its own lock.
  RunActivityStore* store = store_.get();
  // These handlers hold a raw pointer to the store, so the subscriptions must end before store_ is
  // destroyed. Dispose sees to that.
  disposables_.Add(
      executor_->Events().Subscribe([store](const ExecutionEvent& event) { store->IntakeExecution(event); }));
  disposables_.Add(debugger_->Events().Subscribe([store](const DebugEvent& event) { store->IntakeDebug(event); }));

  disposables_.Add(changed_.Subscribe([this](const Unit&) { CloseStaleOutputs(); }));
  // The last-run rows depend on both the selected node and the last result, so a change to either
  // one rebuilds them.
  disposables_.Add(selectedNode_.SubscribeChanges([this](const NodePtr&) { RecomputeLastRunValues(); }));
  disposables_.Add(lastResult_.SubscribeChanges([this](const ResultPtr&) { RecomputeLastRunValues(); }));
  RecomputeLastRunValues();

  // MarkChanged pushes current_ onto the undo stack, so the starting state must be captured before
  // the first edit. Otherwise the first undo would have nothing valid to return to.
  current_ = EditorSnapshot::Capture(*graph_, variables_);
}

GraphEditorViewModel::~GraphEditorViewModel() {
  // Does nothing if the owner has already called it.
  Dispose();
  // Watches whose windows are still open end here; a window closing later finds nothing to call.
  closedWatches_.clear();
}

// The conditions come first because the commands receive raw pointers to them. Each condition must
// name every observable its lambda reads through DependsOn; one left out would change without the
// command being re-evaluated.
void GraphEditorViewModel::CreateCommands() {
  auto condition = [](auto compute) { return std::make_unique<Computed<bool>>(std::move(compute)); };
  notBusy_ = condition([this] { return !isBusy_.Get(); });
  notBusy_->DependsOn(isBusy_);
  flowContractEnabled_ = condition([this] { return canAddFlowContract_.Get() && !isBusy_.Get(); });
  flowContractEnabled_->DependsOn(canAddFlowContract_).DependsOn(isBusy_);
  undoEnabled_ = condition([this] { return canUndo_.Get() && !isBusy_.Get(); });
  undoEnabled_->DependsOn(canUndo_).DependsOn(isBusy_);
  redoEnabled_ = condition([this] { return canRedo_.Get() && !isBusy_.Get(); });
  redoEnabled_->DependsOn(canRedo_).DependsOn(isBusy_);
  // CancelSession sets isStopping_, which disables this command, so a stop cannot be requested
  // twice from it.
  cancelEnabled_ = condition([this] { return isBusy_.Get() && !isStopping_.Get(); });
  cancelEnabled_->DependsOn(isBusy_).DependsOn(isStopping_);
  // A pause that is already being stopped cannot be continued or stepped.
  steppingEnabled_ = condition([this] { return isPaused_.Get() && !isStopping_.Get(); });
  steppingEnabled_->DependsOn(isPaused_).DependsOn(isStopping_);
  // Replay reuses the inputs of an earlier run, so besides an idle editor it needs a selected node
  // and a last result.
  replayEnabled_ = condition(
      [this] { return selectedNode_.Get() != nullptr && lastResult_.Get() != nullptr && !isBusy_.Get(); });
  replayEnabled_->DependsOn(selectedNode_).DependsOn(lastResult_).DependsOn(isBusy_);

  // Async commands whose bodies stay on the UI thread finish as soon as the body returns.
  auto onUi = [](auto body) {
    // If the body throws, Succeed is skipped and the exception passes on to the command.
    return [body = std::move(body)](const auto& parameter, Completion done) {
      body(parameter);
      done.Succeed();
    };
  };

  addNode_ = std::make_shared<AsyncCommand<NodeDescriptor>>(
      ui_, onUi([this](const NodeDescriptor& descriptor) { AddNodeAsync(descriptor); }), notBusy_.get());
  addFlowContract_ = std::make_shared<Command<Unit>>([this](const Unit&) { AddFlowContract(); },
                                                     flowContractEnabled_.get());
  addScope_ = std::make_shared<Command<Unit>>([this](const Unit&) { AddScope(); }, notBusy_.get());
  editNode_ = std::make_shared<AsyncCommand<NodePtr>>(
      ui_, onUi([this](const NodePtr& node) { EditNodeAsync(node); }), notBusy_.get());
  removeSelected_ = std::make_shared<AsyncCommand<Unit>>(
      ui_, onUi([this](const Unit&) { RemoveSelectedNodesAsync(); }), notBusy_.get());
  // Has no condition, so it also works during a run: it changes only the selection, not the graph.
  selectAll_ = std::make_shared<Command<Unit>>([this](const Unit&) { SelectAll(); });
  undo_ = std::make_shared<Command<Unit>>([this](const Unit&) { Undo(); }, undoEnabled_.get());
  redo_ = std::make_shared<Command<Unit>>([this](const Unit&) { Redo(); }, redoEnabled_.get());
  connect_ = std::make_shared<Command<ConnectRequest>>([this](const ConnectRequest& request) { Connect(request); },
                                                       notBusy_.get());
  removeConnection_ = std::make_shared<Command<ConnectionPtr>>(
      [this](const ConnectionPtr& connection) { RemoveConnection(connection); }, notBusy_.get());
  // Dragging stays possible during a run because the engine reads a clone of the graph.
  dragCompleted_ = std::make_shared<Command<std::any>>([this](const std::any&) { NodesDragCompleted(); });
  // The run commands finish when their session has been released, on the UI thread.
  run_ = std::make_shared<AsyncCommand<Unit>>(
      ui_,
      [this](const Unit&, Completion done) {
        // An empty stop token is passed, so from the caller's side nothing can stop the run; the
        // session's own stop does that.
        RunAsync({}, [done](std::exception_ptr error, const ExecutionResult*) {
          error ? done.Fail(error) : done.Succeed();
        });
      },
      notBusy_.get());
  cancel_ = std::make_shared<Command<Unit>>([this](const Unit&) { CancelSession(); }, cancelEnabled_.get());
  // Has no condition, so breakpoints can be changed while a flow is running.
  toggleBreakpoint_ = std::make_shared<Command<NodePtr>>([this](const NodePtr& node) { ToggleBreakpoint(node); });
  // Adapts a command's completion to the callback of the single-node runs, where a null error
  // means success.
  auto nodeRunDone = [](Completion done) {
    return [done](std::exception_ptr error) { error ? done.Fail(error) : done.Succeed(); };
  };
  runNode_ = std::make_shared<AsyncCommand<NodePtr>>(
      ui_, [this, nodeRunDone](const NodePtr& node, Completion done) { RunNodeAsync(node, nodeRunDone(done)); },
      notBusy_.get());
  replayNode_ = std::make_shared<AsyncCommand<NodePtr>>(
      ui_, [this, nodeRunDone](const NodePtr& node, Completion done) { ReplayNodeAsync(node, nodeRunDone(done)); },
      replayEnabled_.get());
  continue_ = std::make_shared<Command<Unit>>([this](const Unit&) { debugger_->Continue(); }, steppingEnabled_.get());
  step_ = std::make_shared<Command<Unit>>([this](const Unit&) { debugger_->StepOver(); }, steppingEnabled_.get());
  abort_ = std::make_shared<Command<Unit>>([this](const Unit&) { debugger_->Abort(); }, steppingEnabled_.get());
  viewOutput_ = std::make_shared<AsyncCommand<NodePtr>>(
      ui_, onUi([this](const NodePtr& node) { ViewOutputAsync(node); }));

  addNode_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("Add failed: ", e); });
  addFlowContract_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("Add flow contract failed: ", e); });
  addScope_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("Add scope failed: ", e); });
  removeSelected_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("Delete failed: ", e); });
  editNode_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("Edit failed: ", e); });
  runNode_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("Run node failed: ", e); });
  replayNode_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("Replay failed: ", e); });
  viewOutput_->SetFailureHandler([this](std::exception_ptr e) { ReportFailure("View output failed: ", e); });
}

void GraphEditorViewModel::ReportFailure(const char* prefix, std::exception_ptr error) {
  SetRunStatus(QString::fromUtf8(prefix) + MessageOf(error));
}

// Runs once the session is over, so its text replaces what the session wrote last. For a
// cancellation nothing is written, and a text such as "Cancelled" stays visible.
void GraphEditorViewModel::ReportRunFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const OperationCanceledError&) {
    // The session has written its own text already.
  } catch (const std::exception& e) {
    // Only the cycle error itself: a kind derived from it says something else.
    if (typeid(e) == typeid(GraphCycleException)) {
      SetRunStatus(QStringLiteral(u"Cycle detected \u2014 check {{\u2026}} parameter references"));
    } else {
      SetRunStatus(QStringLiteral("Run error: ") + QString::fromUtf8(e.what()));
    }
  } catch (...) {
    SetRunStatus(QStringLiteral("Run error: unknown error"));
  }
}

void GraphEditorViewModel::Dispose() {
  if (disposed_) return;
  // Set before anything else, so a handler that calls Dispose again returns at once.
  disposed_ = true;
  refreshTimer_.Dispose();
  {
    std::lock_guard lock(lock_);
    // Taken out first: a close handler may come straight back into ForgetOutput.
    std::map<QString, std::shared_ptr<NodeOutputViewModel>> open;
    // With the map already empty, ForgetOutput finds no entry to erase while the loop runs over
    // `open`, so no iterator is invalidated. It still drops the watch and disposes the view model.
    open.swap(outputs_);
    for (const auto& [nodeId, output] : open) output->CloseRequested().Publish(Unit{});
  }
  for (CommandBase* command : std::initializer_list<CommandBase*>{addNode_.get(), addFlowContract_.get(),
                                                                  addScope_.get(), removeSelected_.get(),
                                                                  editNode_.get(), runNode_.get(), replayNode_.get(),
                                                                  viewOutput_.get(), run_.get()}) {
    // The handlers capture the editor, while the commands are shared objects that others, such as
    // the palette, may still hold. Clearing them keeps a late failure from calling into an editor
    // that is gone.
    command->SetFailureHandler(nullptr);
  }
  // Comes last and ends the engine and debugger subscriptions as well as the editor's own streams.
  disposables_.Dispose();
}

// ---- state ----

void GraphEditorViewModel::SetSelectedNode(NodePtr node) { SetState(selectedNode_, std::move(node), "SelectedNode"); }

void GraphEditorViewModel::ApplySingleSelection() {
  // One selected node is shown; with none, or with two or more, the inspector gets null.
  SetSelectedNode(selectedNodes_.Count() == 1 ? selectedNodes_[0] : nullptr);
}

void GraphEditorViewModel::SetLastResult(ResultPtr result) {
  // Setting an equal value announces nothing. Otherwise all three names are announced together,
  // because the other two properties are derived from the last result.
  if (!lastResult_.Set(std::move(result))) return;
  Announce("LastResult");
  Announce("HasOfficialResult");
  Announce("OfficialResultJson");
}

QString GraphEditorViewModel::OfficialResultJson() const {
  // The check also protects the access to LastResult() below, which may be null when nothing has
  // run.
  if (!HasOfficialResult()) return {};
  return ToQ(CanonicalResultJson::Serialize(LastResult()->Result, true));
}

bool GraphEditorViewModel::IsContractType(const std::string& typeId) const {
  return registry_->IsFlowEntry(typeId) || registry_->IsFlowResult(typeId);
}

// A single entry or result node is enough to turn the command off; only a graph with neither
// allows adding a contract.
void GraphEditorViewModel::RecomputeFlowContract() {
  bool any = false;
  for (const NodeModel& node : graph_->Nodes()) {
    if (IsContractType(node.TypeId())) {
      any = true;
      break;
    }
  }
  SetState(canAddFlowContract_, !any, "CanAddFlowContract");
}

void GraphEditorViewModel::HydrateVariables(const FlowVariables& variables) {
  variables_ = variables;
  // The loaded variables become the new baseline, so undo cannot go back to the state before
  // loading. changed_ is not published, so loading does not count as an edit.
  ResetHistory();
}

bool GraphEditorViewModel::RemoveVariable(const std::string& name) {
  // Removing an unknown name changes nothing and must not create an undo step.
  if (variables_.erase(name) == 0) return false;
  MarkChanged();
  return true;
}

// Call this after the edit has been made. current_ still holds the state before it, so that goes
// onto the undo stack and the new state is captured in its place. For example, with current_ at A
// and the graph edited to B, the stack ends with A and current_ becomes B. Beyond kMaxHistory the
// oldest steps are dropped.
void GraphEditorViewModel::MarkChanged() {
  undoStack_.push_back(std::move(current_));
  while (undoStack_.size() > kMaxHistory) undoStack_.pop_front();
  current_ = EditorSnapshot::Capture(*graph_, variables_);
  // A new edit starts a different line of history, so the undone states no longer follow from the
  // present one.
  redoStack_.clear();
  SetState(canUndo_, !undoStack_.empty(), "CanUndo");
  SetState(canRedo_, false, "CanRedo");
  // Badges and contract state are refreshed before changed_ is published, so its subscribers
  // already see them up to date.
  RecomputeScopeBadges();
  RecomputeFlowContract();
  changed_.Publish(Unit{});
}

// Drops both directions of history and takes the present graph and variables as the new starting
// point. The graph must be in its final state before this is called.
void GraphEditorViewModel::ResetHistory() {
  undoStack_.clear();
  redoStack_.clear();
  current_ = EditorSnapshot::Capture(*graph_, variables_);
  SetState(canUndo_, false, "CanUndo");
  SetState(canRedo_, false, "CanRedo");
}

void GraphEditorViewModel::InvalidateRun() {
  // Store and view models both hold run activity, so both are reset here.
  store_->ResetNodeStates();
  for (const NodePtr& node : nodes_) node->ResetActivity();
  // The pause fields are announced only if they held something, so invalidating an idle editor
  // stays quiet about them.
  if (pausedNode_) {
    pausedNode_.reset();
    Announce("PausedNode");
  }
  if (!pausedInputs_.empty()) {
    pausedInputs_.clear();
    Announce("PausedInputs");
  }
  SetState(isPaused_, false, "IsPaused");
  // The subscription on lastResult_ rebuilds the last-run rows, so they empty out without a call
  // here.
  SetLastResult(nullptr);
  SetRunStatus(QString());
}

// ---- last-run values and output windows ----

void GraphEditorViewModel::RecomputeLastRunValues() {
  std::vector<PortValueRow> rows;
  const NodePtr& node = SelectedNode();
  const ResultPtr& result = LastResult();
  if (node && result) {
    const PortValueMap& values = result->PortValues;
    // Three cases are kept apart: a port missing from the result reads "(no value)", an absent
    // value gives no text at all, and anything else gives its text.
    auto textAt = [&result, &values](const std::string& nodeId, const std::string& port) -> std::optional<ValueText> {
      const auto found = values.find(PortKey{nodeId, port});
      if (found == values.end()) return QStringLiteral("(no value)");
      const Value& value = found->second;
      if (value.IsAbsent()) return std::nullopt;
      // A text stays where the result holds it: the row shares it with the result instead of copying it.
      if (value.Kind() == ValueKind::Text) {
        // This shared_ptr points at the text but shares ownership of the whole result, so the
        // result stays in memory as long as a row refers to it, even after a newer run has
        // replaced it.
        return ValueText::FromUtf8(std::shared_ptr<const std::string>(result, &value.AsText()));
      }
      return ValueText::FromUtf8(PayloadText::Of(value));
    };
    const std::string nodeId = node->Id().toStdString();
    // Results are looked up by the port that produced them, so an input shows the value of the
    // output it is connected to. If A.out feeds B.in, the row "in: in" of B reads the value stored
    // for A and "out". An unconnected input gets no row, and with several connections the first in
    // the graph's list is used.
    for (const ConnectorPtr& connector : node->Input()) {
      const std::string port = connector->PortName().toStdString();
      for (const ConnectionModel& connection : graph_->Connections()) {
        if (connection.ToNode == nodeId && connection.ToPort == port) {
          rows.push_back({QStringLiteral("in: ") + connector->PortName(),
                          textAt(connection.FromNode, connection.FromPort)});
          break;
        }
      }
    }
    // Outputs get a row in every case; one that produced nothing in the run shows "(no value)".
    for (const ConnectorPtr& connector : node->Output()) {
      rows.push_back({QStringLiteral("out: ") + connector->PortName(),
                      textAt(nodeId, connector->PortName().toStdString())});
    }
  }
  // Selecting or running often leaves the rows equal, and then the view is not told to rebuild
  // them.
  if (rows == lastRunValues_) return;
  lastRunValues_ = std::move(rows);
  Announce("LastRunValues");
}

std::shared_ptr<NodeOutputViewModel> GraphEditorViewModel::OpenOutput(const QString& nodeId) const {
  std::lock_guard lock(lock_);
  const auto found = outputs_.find(nodeId);
  return found == outputs_.end() ? nullptr : found->second;
}

void GraphEditorViewModel::ViewOutputAsync(const NodePtr& node) {
  if (!node) return;
  std::shared_ptr<NodeOutputViewModel> output;
  {
    // Flush holds the same lock while it appends to windows. Snapshot and registration therefore
    // happen as one step, with no flush in between whose lines would miss the new window.
    std::lock_guard lock(lock_);
    const auto found = outputs_.find(node->Id());
    // A node has at most one window here; asking again hands the existing view model to the
    // interaction below.
    if (found != outputs_.end()) {
      output = found->second;
    } else {
      output = std::make_shared<NodeOutputViewModel>(node, store_->SnapshotOutput(node->Id()));
      outputs_.emplace(node->Id(), output);
      // Watches of view models that no longer exist are removed here, so the list does not keep
      // growing.
      std::erase_if(closedWatches_, [](const auto& watch) { return watch.first.expired(); });
      // Weak both ways: the view model must not keep itself alive through its own signal, and a window that
      // closes after the editor is gone must find nothing to call.
      std::weak_ptr<bool> alive = alive_;
      std::weak_ptr<NodeOutputViewModel> weakOutput = output;
      auto onClosed = [this, alive, weakOutput, nodeId = node->Id()](const Unit&) {
        if (!alive.lock()) return;
        if (auto closed = weakOutput.lock()) ForgetOutput(nodeId, closed);
      };
      closedWatches_.emplace_back(weakOutput, output->Closed().Subscribe(std::move(onClosed)));
    }
  }
  // Called after the lock is released, so showing the window does not hold up a flush.
  showOutputInteraction_.Handle(output);
}

void GraphEditorViewModel::ForgetOutput(const QString& nodeId, const std::shared_ptr<NodeOutputViewModel>& output) {
  {
    std::lock_guard lock(lock_);
    const auto found = outputs_.find(nodeId);
    // Compared by identity, because a newer window may have been registered for the same node id
    // in the meantime and must stay.
    if (found != outputs_.end() && found->second == output) outputs_.erase(found);
  }
  // The signal fired once; its watch goes (ending the subscription from inside its own delivery is allowed).
  std::erase_if(closedWatches_, [&output](const auto& watch) {
    // Entries whose view model has already expired are removed in the same pass.
    const auto held = watch.first.lock();
    return !held || held == output;
  });
  // Done last, after the map and the watches have let go. The caller's shared pointer keeps the
  // object alive until here.
  output->Dispose();
}

void GraphEditorViewModel::CloseStaleOutputs() {
  std::vector<std::shared_ptr<NodeOutputViewModel>> stale;
  {
    std::lock_guard lock(lock_);
    for (auto it = outputs_.begin(); it != outputs_.end();) {
      // Compares the node objects and not only their ids. A deleted node gives null, and a node
      // rebuilt under the same id is a different object; in both cases the window still refers to
      // the old one and is stale.
      if (Find(it->first) == it->second->Node()) {
        ++it;
      } else {
        // The pointer is saved before the erase, which would otherwise release the map's hold on
        // the window before it can be asked to close.
        stale.push_back(it->second);
        it = outputs_.erase(it);
      }
    }
  }
  // Published outside the lock: a window answering the request may call back into the editor.
  for (const auto& output : stale) output->CloseRequested().Publish(Unit{});
}

void GraphEditorViewModel::RevealNode(const QString& nodeId) {
  const NodePtr node = Find(nodeId);
  if (!node) return;
  // The selection is replaced before the request is published, so whoever handles it finds this
  // node as the only one selected.
  selectedNodes_.ResetTo({node});
  revealNodeRequested_.Publish(node);
}

// ---- command bodies ----

void GraphEditorViewModel::ToggleBreakpoint(const NodePtr& node) {
  if (!node) return;
  const std::string nodeId = node->Id().toStdString();
  // The debugger decides whether a breakpoint is set; the flag on the node only mirrors it for
  // display, so the new state is derived from the debugger and then written to both.
  const bool enabled = !debugger_->IsBreakpointSet(nodeId);
  debugger_->SetBreakpoint(nodeId, enabled);
  node->SetHasBreakpoint(enabled);
}

void GraphEditorViewModel::SelectAll() { selectedNodes_.ResetTo(nodes_.Items()); }

void GraphEditorViewModel::NodesDragCompleted() {
  bool moved = false;
  for (const NodePtr& vm : nodes_) {
    NodeModel* node = graph_->FindNode(vm->Id().toStdString());
    // A view model without a counterpart in the graph has no position to store.
    if (!node) continue;
    const QPointF location = vm->Location();
    // An exact comparison is enough, because the graph's coordinates were written from the same
    // values. Nodes that did not move are skipped, so a click without a drag leaves `moved` false.
    if (node->X == location.x() && node->Y == location.y()) continue;
    node->X = location.x();
    node->Y = location.y();
    moved = true;
  }
  // Called once after the loop: dragging five nodes together makes one undo step, and a drag that
  // ends where it began makes none.
  if (moved) MarkChanged();
}

}  // namespace quorb::editor
