// GraphEditorViewModel: the editor of one open flow — its canvas view models, commands, questions and runs.
#pragma once

// The meta-object compiler reads only the class below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/abstractions/NodeDescriptor.h"
#include "core/dataflow/ExecutionResult.h"
#include "core/debug/DebugController.h"
#include "core/execution/GraphExecutor.h"
#include "core/graph/GraphModel.h"
#include "core/registry/INodeRegistry.h"
#include "editor/ConnectorViewModel.h"
#include "editor/ConvergingList.h"
#include "editor/DeletePrompts.h"
#include "editor/EditorRecords.h"
#include "editor/MenuItemViewModel.h"
#include "editor/NodeOutputViewModel.h"
#include "editor/NodeRunInputsViewModel.h"
#include "editor/NodeViewModel.h"
#include "editor/PortRowViewModel.h"
#include "editor/RefreshScheduler.h"
#include "editor/RunActivityStore.h"
#include "editor/RunPanelViewModel.h"
#include "editor/RunSession.h"
#include "editor/ScopeBadgeViewModel.h"
#include "mvvm/Command.h"
#include "mvvm/Disposable.h"
#include "mvvm/Interaction.h"
#include "mvvm/Observable.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QPointF>
#include <QString>

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quorb {
class IUiDispatcher;
class WorkerPool;
}  // namespace quorb

namespace quorb::editor {

class NodeWizardViewModel;
class NodePaletteViewModel;
class FlowRunInputsViewModel;

// What the canvas hands the connect command: the data of the connector a drag started at and of the one it
// ended on, in that order.
using ConnectRequest = std::pair<std::shared_ptr<ConnectorViewModel>, std::shared_ptr<ConnectorViewModel>>;

// The view model of one open flow tab. It mirrors the tab's graph into node, connector and connection view
// models for the canvas (the graph stays the truth: the editor changes the graph first and patches the view
// models after), keeps the scope badges and the flow-contract switch current, turns gestures and menu
// actions into commands that carry their enabling conditions, asks the user through interactions (it never
// opens a window), and runs the flow through its own executor and debug controller.
//
// Threads: every member is UI thread only (the accessors below say no more than their names). The engine's
// and the debugger's events reach the run activity store on engine threads, under the store's own lock; the
// editor applies them on the UI thread.
// Lock: the editor lock guards the output-window table and the session's resets against the refresh. It is
// recursive, because the refresh raises notifications while holding it and a handler on the same thread may
// come back into ViewOutputAsync, ForgetOutput, CloseStaleOutputs or Dispose. Whoever needs both takes the
// editor lock first and the store's lock second.
//
// Ownership: the shell owns the editor (through the factory's disposer) and disposes it when the tab closes;
// the editor owns its node, connector and connection view models, its run panel and its output-window view
// models while their windows are open. Menus refer to their nodes, connections and commands weakly, so
// dropping the editor frees all of it. An output window that closes after its editor is gone finds no editor
// and does nothing.
class GraphEditorViewModel final : public ObservableObject {
  Q_OBJECT

public:
  using NodeList = ConvergingList<std::shared_ptr<NodeViewModel>>;
  using ConnectionList = ConvergingList<std::shared_ptr<ConnectionViewModel>>;
  using NodePtr = std::shared_ptr<NodeViewModel>;
  using ConnectionPtr = std::shared_ptr<ConnectionViewModel>;
  using ConnectorPtr = std::shared_ptr<ConnectorViewModel>;
  using ResultPtr = std::shared_ptr<const ExecutionResult>;

  // The depth of the undo history.
  static constexpr std::size_t kMaxHistory = 100;
  // The most range changes an undo or redo announces on Nodes or Connections; a more scattered change is one
  // reset of the list.
  static constexpr std::size_t kMaxListChanges = 32;

  // The editor of `graph`, which it keeps for its life. `registry` decides which types form the flow
  // contract; `executor` and `debugger` are this editor's own; `definitions` (null: the registry) gives node
  // titles, ports and parameters; `scheduler` (null: ticks on `pool`, the system clock) drives the refresh.
  // `ui` runs the async commands' completions; `ui` and `pool` outlive the editor. UI thread only.
  GraphEditorViewModel(std::shared_ptr<GraphModel> graph, std::shared_ptr<const INodeRegistry> registry,
                       std::shared_ptr<IGraphExecutor> executor, std::shared_ptr<DebugController> debugger,
                       std::shared_ptr<const INodeDefinitionProvider> definitions,
                       std::shared_ptr<IRefreshScheduler> scheduler, IUiDispatcher& ui, WorkerPool& pool);
  // Disposes. UI thread only.
  ~GraphEditorViewModel() override;

  GraphEditorViewModel(const GraphEditorViewModel&) = delete;
  GraphEditorViewModel& operator=(const GraphEditorViewModel&) = delete;

  // ---- what the canvas, the inspector and the shell bind (UI thread only) ----

  GraphModel& Graph() noexcept { return *graph_; }
  const GraphModel& Graph() const noexcept { return *graph_; }

  // Canvas nodes in insertion order, canvas connections, and the canvas's selection (the canvas adds and
  // removes entries; SelectedNode follows). UI thread only.
  NodeList& Nodes() noexcept { return nodes_; }
  ConnectionList& Connections() noexcept { return connections_; }
  NodeList& SelectedNodes() noexcept { return selectedNodes_; }

  // The inspector's node: the one selected node, else null. Announces "SelectedNode". UI thread only.
  const NodePtr& SelectedNode() const noexcept { return selectedNode_.Get(); }
  void SetSelectedNode(NodePtr node);

  // The canvas viewport, two-way with the canvas. Announces "ViewportLocation" and "ViewportZoom". UI thread only.
  QPointF ViewportLocation() const noexcept { return viewportLocation_; }
  void SetViewportLocation(QPointF location) { SetProperty(viewportLocation_, location, "ViewportLocation"); }
  double ViewportZoom() const noexcept { return viewportZoom_; }
  void SetViewportZoom(double zoom) { SetProperty(viewportZoom_, zoom, "ViewportZoom"); }

  // The status line under the canvas; command failures are written here. Announces "RunStatus". UI thread only.
  const QString& RunStatus() const noexcept { return runStatus_; }
  void SetRunStatus(QString status) { SetProperty(runStatus_, std::move(status), "RunStatus"); }

  bool CanUndo() const noexcept { return canUndo_.Get(); }
  bool CanRedo() const noexcept { return canRedo_.Get(); }
  // True while the graph holds no node of a flow-entry or flow-result type. UI thread only.
  bool CanAddFlowContract() const noexcept { return canAddFlowContract_.Get(); }
  // A run session is open. UI thread only.
  bool IsBusy() const noexcept { return isBusy_.Get(); }
  // A stop was requested for the open session. UI thread only.
  bool IsStopping() const noexcept { return isStopping_.Get(); }
  // The debugger holds the run at a breakpoint. UI thread only.
  bool IsPaused() const noexcept { return isPaused_.Get(); }

  // The node a debug run is paused at and its gathered inputs. UI thread only.
  const NodePtr& PausedNode() const noexcept { return pausedNode_; }
  const std::vector<PortValueRow>& PausedInputs() const noexcept { return pausedInputs_; }

  // The result of the last whole-flow run (with single-node results merged in), or null. Setting it announces
  // "LastResult", "HasOfficialResult" and "OfficialResultJson" and recomputes LastRunValues. UI thread only.
  const ResultPtr& LastResult() const noexcept { return lastResult_.Get(); }
  void SetLastResult(ResultPtr result);
  bool HasOfficialResult() const noexcept { return LastResult() && LastResult()->HasResult; }
  // The canonical JSON of the official result, indented; empty without one. UI thread only.
  QString OfficialResultJson() const;

  // What went into and came out of the selected node in the last run. Announces "LastRunValues". UI thread only.
  const std::vector<PortValueRow>& LastRunValues() const noexcept { return lastRunValues_; }

  RunPanelViewModel& RunPanel() noexcept { return *runPanel_; }
  // The node palette: every placeable type, whose entries run AddNodeCommand; made on first use. UI thread only.
  NodePaletteViewModel& Palette();
  RunActivityStore& Store() noexcept { return *store_; }

  // The flow's variables; the variables dialog writes them directly and then calls MarkChanged. UI thread only.
  FlowVariables& Variables() noexcept { return variables_; }

  // ---- streams ----

  // Every recorded edit, restore and paste; the document marks itself dirty on each. UI thread only.
  EventSubject<Unit>& Changed() noexcept { return changed_; }
  // A node id whose inner flow the wizard asked to open. UI thread only.
  EventSubject<QString>& OpenInnerFlowRequested() noexcept { return openInnerFlowRequested_; }
  // The view should give the canvas keyboard focus. UI thread only.
  EventSubject<Unit>& FocusCanvasRequested() noexcept { return focusCanvasRequested_; }
  // A run session began. UI thread only.
  EventSubject<Unit>& SessionStarted() noexcept { return sessionStarted_; }
  // The view should bring this node into view. UI thread only.
  EventSubject<NodePtr>& RevealNodeRequested() noexcept { return revealNodeRequested_; }

  // ---- questions to the user, answered by the main window ----

  Interaction<std::shared_ptr<NodeWizardViewModel>, bool>& EditNodeInteraction() noexcept {
    return editNodeInteraction_;
  }
  Interaction<std::shared_ptr<NodeRunInputsViewModel>, bool>& NodeRunInputsInteraction() noexcept {
    return nodeRunInputsInteraction_;
  }
  Interaction<std::shared_ptr<FlowRunInputsViewModel>, bool>& FlowRunInputsInteraction() noexcept {
    return flowRunInputsInteraction_;
  }
  Interaction<ScopeDeleteConfirmViewModel, bool>& ConfirmScopeDeleteInteraction() noexcept {
    return confirmScopeInteraction_;
  }
  Interaction<FlowContractDeleteConfirmViewModel, bool>& ConfirmContractDeleteInteraction() noexcept {
    return confirmContractInteraction_;
  }
  Interaction<std::shared_ptr<NodeOutputViewModel>, Unit>& ShowOutputInteraction() noexcept {
    return showOutputInteraction_;
  }

  // ---- commands ----

  AsyncCommand<NodeDescriptor>& AddNodeCommand() noexcept { return *addNode_; }
  Command<Unit>& AddFlowContractCommand() noexcept { return *addFlowContract_; }
  Command<Unit>& AddScopeCommand() noexcept { return *addScope_; }
  AsyncCommand<NodePtr>& EditNodeCommand() noexcept { return *editNode_; }
  AsyncCommand<Unit>& RemoveSelectedNodesCommand() noexcept { return *removeSelected_; }
  Command<Unit>& SelectAllCommand() noexcept { return *selectAll_; }
  Command<Unit>& UndoCommand() noexcept { return *undo_; }
  Command<Unit>& RedoCommand() noexcept { return *redo_; }
  Command<ConnectRequest>& ConnectCommand() noexcept { return *connect_; }
  Command<ConnectionPtr>& RemoveConnectionCommand() noexcept { return *removeConnection_; }
  Command<std::any>& NodesDragCompletedCommand() noexcept { return *dragCompleted_; }
  AsyncCommand<Unit>& RunCommand() noexcept { return *run_; }
  Command<Unit>& CancelCommand() noexcept { return *cancel_; }
  Command<NodePtr>& ToggleBreakpointCommand() noexcept { return *toggleBreakpoint_; }
  AsyncCommand<NodePtr>& RunNodeCommand() noexcept { return *runNode_; }
  AsyncCommand<NodePtr>& ReplayNodeCommand() noexcept { return *replayNode_; }
  Command<Unit>& ContinueCommand() noexcept { return *continue_; }
  Command<Unit>& StepCommand() noexcept { return *step_; }
  Command<Unit>& AbortCommand() noexcept { return *abort_; }
  AsyncCommand<NodePtr>& ViewOutputCommand() noexcept { return *viewOutput_; }

  // ---- operations for the shell and the main window (UI thread only) ----

  // Appends view models for every node and connection of the graph (a connection whose end has no connector
  // gets none, silently), then recomputes the connected states, the scope badges and the flow-contract switch.
  // Clears nothing: meant for an editor whose collections are empty. UI thread only.
  void Hydrate();

  // Replaces the variables by `variables` and resets the undo history. UI thread only.
  void HydrateVariables(const FlowVariables& variables);

  // Removes the variable; when it existed records the change and returns true, else false. UI thread only.
  bool RemoveVariable(const std::string& name);

  // Records one edit: the current snapshot goes on the undo stack (the newest 100 kept), a new one is
  // captured, the redo stack empties, the badges and the flow-contract switch are recomputed, and Changed
  // emits. UI thread only.
  void MarkChanged();

  // Forgets the undo and redo history; the current state becomes the oldest one. UI thread only.
  void ResetHistory();

  // Clears what the last run shows: node states, the pause, LastResult and the status line. UI thread only.
  void InvalidateRun();

  // ---- edits, history and clipboard for the shell and the main window (UI thread only) ----

  // Sets the variable (insert or overwrite) and records it as one edit; nothing when it already holds that
  // value. UI thread only.
  void SetVariable(const std::string& name, const std::string& value);

  // Sets one parameter of a node on the model and on its row and records the edit (dynamic ports are not
  // refreshed). False, with nothing changed, while a run is active, for an unknown node or for a parameter
  // the node's type lacks. UI thread only.
  bool SetNodeParameter(const std::string& nodeId, const std::string& name, const std::string& value);

  // The node's "flow" parameter (empty when it has no value); false when the node or the parameter does not
  // exist. UI thread only.
  bool TryGetFlowParameter(const std::string& nodeId, std::string& path) const;

  // The selected nodes and the connections among them as the clipboard's JSON text; none when nothing is
  // selected. UI thread only.
  std::optional<QString> CopySelection() const;

  // Adds the nodes and connections of a clipboard text with new ids, offset by 32 more units at every paste,
  // selects them and records one edit. False when the text is refused or anything of it fails; then nothing
  // of it stays and only the paste counter may have moved. UI thread only.
  bool PasteSelection(const QString& text);

  // Releases the refresh timer, asks every open output window to close, and ends the editor's subscriptions
  // and streams. Does not stop a running session. Idempotent. UI thread only (may be re-entered from a
  // notification the editor raises).
  void Dispose();

  // ---- mirroring the graph (UI thread only) ----

  // A node view model for `node`: title from its type, connectors, port rows, parameter rows (hidden ones
  // left out), breakpoint flag and the four-entry node menu. The caller adds it to Nodes. Throws
  // UnknownNodeTypeException for a type the definitions lack. UI thread only.
  NodePtr BuildNodeVm(const NodeModel& node);

  // The first node view model with this id, or null. UI thread only.
  NodePtr Find(const QString& nodeId) const;

  // The connector of that node, port and direction, or null. UI thread only.
  ConnectorPtr FindConnector(const QString& nodeId, const QString& portName, PortDirection direction) const;

  // Sets every connector's IsConnected and menu from Connections (a menu whose connections did not change is
  // left as it is). UI thread only.
  void RecomputeConnectedState();

  // The canvas of a graph about to replace the live one, worked out without changing anything shown: the
  // node view model of every node in graph order, and the connection view models in graph order. A node
  // keeps its view model when the live graph has a node of its id and type whose connectors are its ports,
  // in order; a connection keeps its view model when it has the same id and both its connectors were kept.
  // Everything else is built anew (connections whose connector is missing are left out, as in Hydrate).
  struct MirrorPlan {
    struct KeptNode {
      std::size_t Index = 0;          // into Nodes
      bool ParametersChanged = false;
      bool PortRowsChanged = false;
    };
    std::vector<NodePtr> Nodes;
    std::vector<KeptNode> Kept;
    std::vector<ConnectionPtr> Connections;
    std::vector<bool> ConnectionKept;  // beside Connections
  };
  // Throws what BuildNodeVm throws; then nothing has changed. UI thread only.
  MirrorPlan PlanMirror(const GraphModel& next);

  // Shows `plan` once its graph has become the live one: the connections that go leave first, then Nodes and
  // Connections take the plan's content as range changes (ConvergingList), the kept node view models take
  // their node's position, parameter values and port rows, none is selected, and the connected states, the
  // scope badges and the flow-contract switch are recomputed. UI thread only.
  void ApplyMirror(MirrorPlan plan);

  // The menu of `connector` for the connections that end at it, in their order: nothing for none, one direct
  // "Delete connection" for one, else a "Delete connection" submenu naming the other end of each. UI thread
  // only.
  MenuItemViewModel::Entries BuildConnectorMenu(const ConnectorViewModel& connector,
                                                const std::vector<ConnectionPtr>& connections);

  // Writes each value into the node's parameter and into its row, then refreshes the node's dynamic ports.
  // A name the type lacks throws InvalidArgumentError from the graph (the values before it stay). UI thread
  // only.
  void ApplyValues(NodeModel& node, const NodePtr& vm, const std::vector<std::pair<std::string, std::string>>& values);

  // Sets one parameter on the node and on its row. Throws as ApplyValues. UI thread only.
  void SetParameterOnModelAndRow(NodeModel& node, NodeViewModel& vm, const std::string& name, const std::string& value);

  // Lets the graph re-resolve the node's ports, drops the view models of the connections it removed and the
  // connectors of vanished ports (surviving connectors keep their identity; new ones are appended), rebuilds
  // the port rows and recomputes the connected states. UI thread only.
  void RefreshDynamicPorts(NodeModel& node, const NodePtr& vm);

  // Recomputes every node's scope badges from the loop and scope analyses. UI thread only.
  void RecomputeScopeBadges();

  // Recomputes CanAddFlowContract. UI thread only.
  void RecomputeFlowContract();

  // The other boundary of the node's scope pair, or null. UI thread only.
  const NodeModel* ScopePartner(const NodeModel& node) const;

  // The node's role in `scopeId`: opens when its "scopeId" names it, closes when its "closesScope" does,
  // else inside. Thread-safe.
  static ScopeBadgeRole RoleOf(const NodeModel* node, const std::string& scopeId);

  // ---- last-run values and output windows (UI thread only) ----

  // Rebuilds LastRunValues for the selected node from LastResult. UI thread only.
  void RecomputeLastRunValues();

  // Opens (or brings back) the node's output window: under the editor lock the node's registered output view
  // model is reused, or one is made from the store's output snapshot, registered, and watched until its
  // window closes; then, outside the lock, ShowOutputInteraction is raised. UI thread only.
  void ViewOutputAsync(const NodePtr& node);

  // Removes the node's entry when it holds `output`, then disposes `output`. UI thread only.
  void ForgetOutput(const QString& nodeId, const std::shared_ptr<NodeOutputViewModel>& output);

  // Asks the output windows of nodes that no longer have the view model they were made for to close, and
  // forgets them. UI thread only.
  void CloseStaleOutputs();

  // Makes the node the only selected one and asks the view to bring it into view; nothing for an unknown id.
  // UI thread only.
  void RevealNode(const QString& nodeId);

  // The output view model registered for the node, or null. UI thread only.
  std::shared_ptr<NodeOutputViewModel> OpenOutput(const QString& nodeId) const;

  // ---- run sessions, live refresh and runs ----
  //
  // One session at a time: a whole-flow run, a single-node run or a replay opens it (IsBusy) and ends it
  // however the run ends. While it is open a 50 ms tick on the refresh scheduler queues at most one Flush on
  // the UI thread; the flush takes the editor lock, then (inside TakeDelta) the store's lock. Each run works
  // on its own copy of the graph, taken on the UI thread as it starts, and runs on the pool; its end comes
  // back to the UI thread, where the session is ended and the command's completion is called.

  using SessionPtr = std::shared_ptr<RunSession>;
  // What a whole-flow run hands back on the UI thread once its session was released: the error that ended
  // it, or its result.
  using RunDone = std::function<void(std::exception_ptr error, const ExecutionResult* result)>;
  // What a single-node run hands back on the UI thread once its session was released: the error that
  // escaped it (none for a success, a failed node result and a stop).
  using NodeRunDone = std::function<void(std::exception_ptr error)>;
  // The work of a single-node session, run on a pool thread with the run's graph copy, options and token.
  using NodeRun = std::function<NodeResult(const GraphModel& graph, const ExecutionOptions& options,
                                           std::stop_token cancellation)>;

  // Opens the run session: for the whole flow (no node id) every node, the pause, LastResult, the run panel
  // and every open output window are reset and RunStatus reads "Running…"; for one node only that node and
  // its output window are reset. Starts the refresh and emits SessionStarted. Throws InvalidOperationError
  // "Another run already owns this editor." while a session is open, changing nothing. UI thread only.
  SessionPtr BeginSession(const std::optional<QString>& nodeId);

  // Asks the open session to stop (IsStopping, "Stopping…"); nothing without one. UI thread only.
  void CancelSession();

  // Ends `session`: stops the refresh, closes the store's session, flushes once more, refreshes the elapsed
  // texts and, when `cancelled` (the session's own stop ended the run), shows "Cancelled". The session is
  // released even when a step fails; the failure is then rethrown. UI thread only.
  void EndSession(const SessionPtr& session, bool cancelled);

  // Forgets the session and its refresh, clears IsStopping and IsBusy, and completes the session. UI thread
  // only.
  void ReleaseSession(const SessionPtr& session);

  // Stops the open session and calls `stopped` (posted to the UI thread) once it has been released; calls it
  // at once when no session is open. UI thread only.
  void StopAsync(std::function<void()> stopped);

  // Queues one Flush on the UI thread unless one is queued already. Thread-safe.
  void PostFlush();

  // Takes the store's changes and applies them when they belong to the current session. UI thread only.
  void Flush();

  // Applies one delta of the current session to the nodes, the run panel, the open output windows, the
  // status line, LastResult and the pause display. Caller holds the editor lock. UI thread only.
  void ApplyDelta(const ActivityDelta& delta);

  // Flips the running nodes' glow when 500 ms have passed since the last flip. UI thread only.
  void StepGlow();

  // Recomputes every node's elapsed text for `now`. UI thread only.
  void UpdateElapsed(const DateTimeOffset& now);

  // Shows the pause (node and gathered inputs) or, for none, no pause. UI thread only.
  void ApplyPause(const std::optional<PauseState>& pause);
  void ClearPaused();

  // One row per input in the map's order: "in: " + port, the value's text (null for an absent value).
  // Thread-safe.
  static std::vector<PortValueRow> ToRows(const DebugInputs& inputs);

  // Clears the run display before a whole-flow run and shows "Running…". UI thread only.
  void ResetStatuses();

  // The options of a run: a copy of the defaults with the flow's variables and activity events; a whole-flow
  // run adds the debugger and node status events. UI thread only.
  ExecutionOptions OptionsFor(bool wholeFlow) const;

  // Runs the whole flow: asks for the flow's inputs when its flow input declares any (a dismissed dialog
  // throws OperationCanceledError before any session), opens the session and runs the engine on the pool
  // under the debugger's run token, linked to `cancellation` and to the session. `done` follows on the UI
  // thread after the session was released. Throws (before any session) what the dialog or BeginSession
  // throws. UI thread only.
  void RunAsync(std::stop_token cancellation, RunDone done);

  // Asks for the node's inputs (prefilled from the last run) and runs it alone; a dismissed dialog calls
  // `done` with no error at once. UI thread only.
  void RunNodeAsync(const NodePtr& node, NodeRunDone done);

  // Runs the node alone on the last run's values; without a last run calls `done` at once. UI thread only.
  void ReplayNodeAsync(const NodePtr& node, NodeRunDone done);

  // The session of a single-node run: begin, log, `run` on the pool under the debugger's run token,
  // ApplyNodeRunResult, end. A stop of the session's own ends it quietly ("Cancelled"); any other error marks
  // the node Failed, is logged and reaches `done`. Throws what BeginSession throws. UI thread only.
  void RunSingleSessionAsync(const NodePtr& node, const QString& verb, NodeRun run, NodeRunDone done);

  // Folds a single-node result into the store, the log, LastResult (merged values) and RunStatus. UI thread
  // only.
  void ApplyNodeRunResult(const NodePtr& node, const NodeResult& result, const QString& verb,
                          std::int64_t elapsedMs);

private:
  SessionPtr session_;
  std::int64_t sessionNumber_ = 0;
  std::atomic<int> flushPending_{0};
  bool glowPhase_ = false;
  DateTimeOffset lastGlowStep_;
  DateTimeOffset lastElapsedRefresh_;
  // ---- end of run sessions ----

private:
  friend class EditorTestAccess;


  template <class T>
  void SetState(ObservableValue<T>& field, T value, const char* name) {
    if (field.Set(std::move(value))) Announce(name);
  }

  void CreateCommands();
  void ReportFailure(const char* prefix, std::exception_ptr error);
  void ReportRunFailure(std::exception_ptr error);
  void ApplySingleSelection();
  bool IsContractType(const std::string& typeId) const;

  // Command bodies. Those not built yet complete without doing anything.
  void AddNodeAsync(const NodeDescriptor& descriptor);
  void AddFlowContract();
  void AddScope();
  void EditNodeAsync(const NodePtr& node);
  void RemoveSelectedNodesAsync();
  void SelectAll();
  void Undo();
  void Redo();
  void Connect(const ConnectRequest& request);
  void RemoveConnection(const ConnectionPtr& connection);
  void NodesDragCompleted();
  void ToggleBreakpoint(const NodePtr& node);

  // ---- edits, history and clipboard ----
  // The next add's position: the placement counter's step along the diagonal from (80, 80), ten steps long.
  QPointF NextPosition();
  // Removes nodes this editor just added (their connections, view models and selection entries with them).
  void RemoveAddedNodes(const std::vector<std::string>& nodeIds);
  // Applies every value of a saved wizard to the node and its row, then its dynamic ports; on any failure
  // the node is left as it was and the failure propagates.
  void ApplyWizardValues(const std::string& nodeId, const NodePtr& vm, const ParameterValues& values);
  // Rebuilds graph and variables from `snapshot` and brings the canvas to it (PlanMirror, ApplyMirror: view
  // models of unchanged nodes and connections stay); the live graph is replaced only when the whole snapshot
  // was rebuilt and its view models could be made. On failure returns the reason and changes nothing.
  std::optional<std::string> Restore(const EditorSnapshot& snapshot);
  // Ends a successful undo or redo: publishes the history flags, clears the last run and emits Changed.
  void FinishRestore();
  std::int32_t placementCounter_ = 0;
  std::int32_t pasteCounter_ = 0;

  std::shared_ptr<GraphModel> graph_;
  std::shared_ptr<const INodeRegistry> registry_;
  std::shared_ptr<IGraphExecutor> executor_;
  std::shared_ptr<DebugController> debugger_;
  std::shared_ptr<const INodeDefinitionProvider> definitions_;
  std::shared_ptr<IRefreshScheduler> scheduler_;
  IUiDispatcher& ui_;
  WorkerPool& pool_;

  EventSubject<Unit> changed_;
  EventSubject<QString> openInnerFlowRequested_;
  EventSubject<Unit> focusCanvasRequested_;
  FlowVariables variables_;
  std::unique_ptr<RunActivityStore> store_;
  DisposableBag disposables_;  // after the store: the engine's subscriptions end before it goes
  mutable std::recursive_mutex lock_;
  std::map<QString, std::shared_ptr<NodeOutputViewModel>> outputs_;  // guarded by lock_
  // The watch on each output view model's closed signal, kept until the signal fires (also after the view model
  // left the table) or the editor goes.
  std::vector<std::pair<std::weak_ptr<NodeOutputViewModel>, Disposable>> closedWatches_;
  EventSubject<Unit> sessionStarted_;
  EventSubject<NodePtr> revealNodeRequested_;
  std::deque<EditorSnapshot> undoStack_;
  std::vector<EditorSnapshot> redoStack_;
  EditorSnapshot current_;

  Interaction<std::shared_ptr<NodeWizardViewModel>, bool> editNodeInteraction_;
  Interaction<std::shared_ptr<NodeRunInputsViewModel>, bool> nodeRunInputsInteraction_;
  Interaction<std::shared_ptr<FlowRunInputsViewModel>, bool> flowRunInputsInteraction_;
  Interaction<ScopeDeleteConfirmViewModel, bool> confirmScopeInteraction_;
  Interaction<FlowContractDeleteConfirmViewModel, bool> confirmContractInteraction_;
  Interaction<std::shared_ptr<NodeOutputViewModel>, Unit> showOutputInteraction_;

  NodeList nodes_;
  ConnectionList connections_;
  NodeList selectedNodes_;

  ObservableValue<NodePtr> selectedNode_;
  ObservableValue<ResultPtr> lastResult_;
  ObservableValue<bool> canUndo_{false};
  ObservableValue<bool> canRedo_{false};
  ObservableValue<bool> canAddFlowContract_{false};
  ObservableValue<bool> isBusy_{false};
  ObservableValue<bool> isStopping_{false};
  ObservableValue<bool> isPaused_{false};
  QPointF viewportLocation_{0.0, 0.0};
  double viewportZoom_ = 1.0;
  QString runStatus_;
  NodePtr pausedNode_;
  std::vector<PortValueRow> pausedInputs_;
  std::vector<PortValueRow> lastRunValues_;

  std::unique_ptr<RunPanelViewModel> runPanel_;

  // The enabling conditions, each current value first and then every change.
  std::unique_ptr<Computed<bool>> notBusy_;
  std::unique_ptr<Computed<bool>> flowContractEnabled_;
  std::unique_ptr<Computed<bool>> undoEnabled_;
  std::unique_ptr<Computed<bool>> redoEnabled_;
  std::unique_ptr<Computed<bool>> cancelEnabled_;
  std::unique_ptr<Computed<bool>> steppingEnabled_;
  std::unique_ptr<Computed<bool>> replayEnabled_;

  // Shared so menu entries can refer to them weakly.
  std::shared_ptr<AsyncCommand<NodeDescriptor>> addNode_;
  std::shared_ptr<Command<Unit>> addFlowContract_;
  std::shared_ptr<Command<Unit>> addScope_;
  std::shared_ptr<AsyncCommand<NodePtr>> editNode_;
  std::shared_ptr<AsyncCommand<Unit>> removeSelected_;
  std::shared_ptr<Command<Unit>> selectAll_;
  std::shared_ptr<Command<Unit>> undo_;
  std::shared_ptr<Command<Unit>> redo_;
  std::shared_ptr<Command<ConnectRequest>> connect_;
  std::shared_ptr<Command<ConnectionPtr>> removeConnection_;
  std::shared_ptr<Command<std::any>> dragCompleted_;
  std::shared_ptr<AsyncCommand<Unit>> run_;
  std::shared_ptr<Command<Unit>> cancel_;
  std::shared_ptr<Command<NodePtr>> toggleBreakpoint_;
  std::shared_ptr<AsyncCommand<NodePtr>> runNode_;
  std::shared_ptr<AsyncCommand<NodePtr>> replayNode_;
  std::shared_ptr<Command<Unit>> continue_;
  std::shared_ptr<Command<Unit>> step_;
  std::shared_ptr<Command<Unit>> abort_;
  std::shared_ptr<AsyncCommand<NodePtr>> viewOutput_;

  Disposable refreshTimer_;
  // Output windows' closed signals check it before reaching back into the editor.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool disposed_ = false;
  // Last: it refers to the add command, so it goes first.
  std::shared_ptr<NodePaletteViewModel> palette_;
};

}  // namespace quorb::editor
