// GraphEditorViewModel: run sessions and the runs themselves — whole flow, one node, replay, stop.
#include "editor/GraphEditorViewModel.h"

#include "core/concurrency/Cancellation.h"
#include "core/dataflow/VariableSource.h"
#include "editor/FlowRunInputsViewModel.h"
#include "mvvm/Detached.h"
#include "mvvm/Log.h"
#include "mvvm/UiDispatcher.h"

#include <array>
#include <chrono>

namespace quorb::editor {

namespace {

// Runs the whole flow or a single node on a worker and returns its outcome to the UI thread.
// BeginSession claims the editor through session_, resets the activity shown and starts the timer
// that queues flushes. The engine then works on a clone of the graph and posts its outcome to a
// finish lambda, which ends the debugger's run, logs, calls EndSession and reports to the caller.
// Only one session can exist at a time. A session that has begun must reach ReleaseSession,
// otherwise the editor stays busy and later runs are refused.
constexpr std::chrono::milliseconds kRefreshInterval{50};

// Rethrowing is the only way to look inside an exception_ptr. The pointer must hold an exception,
// as rethrowing a null one is undefined, so callers test `error` first or pass one they have just
// caught.
QString MessageText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// The catch is by reference, so kinds derived from OperationCanceledError count as cancellation
// too.
bool IsCancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const OperationCanceledError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Runs `step`; an error it raises replaces `error`, as an error thrown from a finally block replaces the one
// passing through it.
void Then(std::exception_ptr& error, const std::function<void()>& step) {
  // A step that succeeds leaves `error` alone, so an earlier failure survives the later steps.
  // When two steps fail, the later error is the one reported.
  try {
    step();
  } catch (...) {
    error = std::current_exception();
  }
}

}  // namespace

// ---- sessions ----

GraphEditorViewModel::SessionPtr GraphEditorViewModel::BeginSession(const std::optional<QString>& nodeId) {
  // Checked before anything is touched, so a refused second run leaves the session that owns the
  // editor as it was.
  if (session_) throw InvalidOperationError("Another run already owns this editor.");
  auto session = std::make_shared<RunSession>(ui_);
  // Set before the try block, because ReleaseSession clears session_ only when it matches the
  // session it is given.
  session_ = session;
  try {
    // Flush compares this number with the one in each delta and drops those that belong to another
    // session.
    sessionNumber_ = store_->BeginSession(nodeId);
    SetState(isStopping_, false, "IsStopping");
    SetState(isBusy_, true, "IsBusy");
    {
      // Flush takes the same lock, so no delta can be applied halfway through the reset.
      std::lock_guard lock(lock_);
      // A single-node session clears only that node and its output window. The statuses of the
      // other nodes, the run panel and the last result stay, and a later merge or replay relies on
      // that result.
      if (nodeId) {
        if (const NodePtr node = Find(*nodeId)) node->ResetActivity();
        if (const auto window = outputs_.find(*nodeId); window != outputs_.end()) window->second->Reset();
      } else {
        ResetStatuses();
        runPanel_->Reset();
        for (const auto& [id, window] : outputs_) window->Reset();
      }
    }
    // Both clocks start from now and the glow starts dark, so the first bright step comes one full
    // glow step into the session instead of on the first tick.
    lastElapsedRefresh_ = scheduler_->UtcNow();
    glowPhase_ = false;
    lastGlowStep_ = scheduler_->UtcNow();
    // Started after the reset, so ticks find the new session number and cleared nodes. The
    // callback only queues a flush; the work itself happens on the UI thread.
    refreshTimer_ = scheduler_->StartPeriodic(kRefreshInterval, [this] { PostFlush(); });
    sessionStarted_.Publish(Unit{});
  } catch (...) {
    // A session that failed to open must not keep the editor busy for good.
    ReleaseSession(session);
    throw;
  }
  return session;
}

void GraphEditorViewModel::CancelSession() {
  if (!session_) return;
  // The local copy keeps the session alive even if a handler of the notifications releases
  // session_ before the stop is requested.
  const SessionPtr session = session_;
  // The stop request goes out even when a handler of the notifications below fails.
  std::exception_ptr error;
  Then(error, [&] {
    SetState(isStopping_, true, "IsStopping");
    SetRunStatus(QStringLiteral(u"Stopping\u2026"));
  });
  session->Cancellation().request_stop();
  if (error) std::rethrow_exception(error);
}

// The order matters: the timer stops first, the store closes its session, and the last flush then
// applies what is left. "Cancelled" is written after that flush, since the flush may carry a
// status of its own that would replace it. ReleaseSession runs whether or not one of these steps
// failed.
void GraphEditorViewModel::EndSession(const SessionPtr& session, bool cancelled) {
  std::exception_ptr error;
  Then(error, [&] {
    refreshTimer_.Dispose();
    refreshTimer_ = Disposable();
    store_->EndSession();
    // The timer is gone: this last flush brings the run's final state, log rows and status.
    Flush();
    UpdateElapsed(scheduler_->UtcNow());
    if (cancelled) SetRunStatus(QStringLiteral("Cancelled"));
  });
  ReleaseSession(session);
  if (error) std::rethrow_exception(error);
}

void GraphEditorViewModel::ReleaseSession(const SessionPtr& session) {
  std::exception_ptr error;
  Then(error, [&] {
    refreshTimer_.Dispose();
    refreshTimer_ = Disposable();
    // Cleared before IsBusy turns false, so a handler that reacts to that change by starting a run
    // passes the check in BeginSession.
    if (session_ == session) session_.reset();
    // Guarded on its own, so a failing IsStopping handler cannot keep IsBusy from being cleared.
    Then(error, [&] { SetState(isStopping_, false, "IsStopping"); });
    SetState(isBusy_, false, "IsBusy");
  });
  // Whoever waits for the session resumes later, through the dispatcher, never inside this call.
  session->Complete();
  if (error) std::rethrow_exception(error);
}

void GraphEditorViewModel::StopAsync(std::function<void()> stopped) {
  // With nothing running, the callback is called at once, inside this call.
  if (!session_) {
    if (stopped) stopped();
    return;
  }
  const SessionPtr session = session_;
  // Registered before the stop request, so the callback is in place even when CancelSession
  // throws.
  if (stopped) session->WhenCompleted(std::move(stopped));
  CancelSession();
}

// ---- runs ----

ExecutionOptions GraphEditorViewModel::OptionsFor(bool wholeFlow) const {
  ExecutionOptions options = ExecutionOptions::Default();
  options.Variables = std::make_shared<DictionaryVariableSource>(variables_);
  // Only a whole-flow run has the debugger in its options. Runs of one node are started through
  // the debugger itself, by RunSingleAsync or ReplayAsync.
  options.Debug = wholeFlow ? debugger_ : nullptr;
  options.EmitNodeStatus = wholeFlow;
  options.EmitNodeActivity = true;
  return options;
}

void GraphEditorViewModel::RunAsync(std::stop_token cancellation, RunDone done) {
  FlowInvocation invocation = FlowInvocation::Empty();
  for (const NodeModel& node : graph_->Nodes()) {
    // Only the first flow entry counts, because the loop breaks after it. An entry without outputs
    // asks for nothing, and the flow then runs with the empty invocation, as it does when there is
    // no entry at all.
    if (!registry_->IsFlowEntry(node.TypeId())) continue;
    if (!node.Outputs().empty()) {
      auto prompt = std::make_shared<FlowRunInputsViewModel>(node.Outputs());
      // Declining the prompt leaves by exception before a session exists, so there is nothing to
      // release and `done` is not called. ReportRunFailure shows no text for this kind of error.
      if (!flowRunInputsInteraction_.Handle(prompt)) throw OperationCanceledError();
      std::vector<std::pair<std::string, Value>> values;
      for (auto& [name, value] : prompt->GetValues()) values.emplace_back(name, value);
      invocation = FlowInvocation::FromValues(values);
    }
    break;
  }
  // The run reads its own copy: the canvas goes on writing positions into the editor's graph meanwhile.
  auto graph = std::make_shared<const GraphModel>(graph_->Clone());
  // Graph and options are ready before the session begins, so a failure while preparing them does
  // not leave the editor busy.
  ExecutionOptions options = OptionsFor(true);

  const SessionPtr session = BeginSession(std::nullopt);
  std::shared_ptr<LinkedStopSource> linked;
  std::stop_token runToken;
  try {
    // Either the caller's token or the session's own stop ends the run. The engine receives the
    // token BeginRun returns, which also lets the debugger abort it.
    const std::array<std::stop_token, 2> parents{cancellation, session->Cancellation().get_token()};
    linked = std::make_shared<LinkedStopSource>(parents);
    runToken = debugger_->BeginRun(linked->Token());
  } catch (...) {
    // Nothing runs: the session ends here and the error goes to the command like the engine's would.
    std::exception_ptr error = std::current_exception();
    debugger_->EndRun();
    linked.reset();
    store_->AppendLog(QStringLiteral("error"), std::nullopt, QStringLiteral("run failed: ") + MessageText(error));
    Then(error, [&] { EndSession(session, false); });
    done(error, nullptr);
    return;
  }

  std::weak_ptr<bool> alive = alive_;
  // Runs on the UI thread. The debugger is captured separately because its run must end even when
  // the editor is gone; `this` may be used only after the check on `alive`.
  auto finish = [this, alive, debugger = debugger_, session, linked, done](std::exception_ptr error,
                                                                           std::optional<ExecutionResult> result) {
    debugger->EndRun();
    linked->Dispose();  // Dispose is idempotent; the destructor finds nothing left to undo
    if (!alive.lock()) return;  // the editor is gone; nobody is left to show the end
    bool cancelled = false;
    if (error && IsCancellation(error)) {
      // Only the session's own stop reads "Cancelled"; an abort from the debugger shows the store's "Aborted".
      if (session->CancelRequested()) {
        cancelled = true;
        store_->AppendLog(QStringLiteral("warn"), std::nullopt, QStringLiteral("run cancelled"));
      }
    } else if (error) {
      LogEscapedError("Running the flow", error);
      store_->AppendLog(QStringLiteral("error"), std::nullopt, QStringLiteral("run failed: ") + MessageText(error));
    }
    Then(error, [&] { EndSession(session, cancelled); });
    // The pointer refers to this call's own parameter, so it is valid only while `done` runs. A
    // receiver that needs the result for longer must copy it.
    done(error, result ? &*result : nullptr);
  };
  // Runs on a worker and does not use the editor: what it needs is captured here, and the outcome
  // goes back through the dispatcher. Exceptions are caught and carried along as data.
  auto work = [executor = executor_, graph, invocation = std::move(invocation), options = std::move(options), runToken,
               finish, &ui = ui_]() {
    std::exception_ptr error;
    std::optional<ExecutionResult> result;
    try {
      result = executor->ExecuteAsync(*graph, invocation, options, runToken);
    } catch (...) {
      error = std::current_exception();
    }
    ui.Post([finish, error, result = std::move(result)]() mutable { finish(error, std::move(result)); });
  };
  try {
    RunDetached(pool_, "Running the flow", std::move(work));
  } catch (...) {
    // The work took its own copy of `finish`, so this one can still close the session when the
    // worker could not be started.
    finish(std::current_exception(), std::nullopt);
  }
}

void GraphEditorViewModel::RunNodeAsync(const NodePtr& node, NodeRunDone done) {
  if (!node) {
    done(nullptr);
    return;
  }
  const std::string nodeId = node->Id().toStdString();
  const ResultPtr& last = LastResult();
  // Values of the last run, if there is one, serve to prefill the prompt.
  const PortValueMap baseline = last ? last->PortValues : PortValueMap{};
  const DebugInputs prefill = debugger_->GatherSnapshotInputs(nodeId, *graph_, baseline);
  std::vector<QString> ports;
  for (const ConnectorPtr& connector : node->Input()) ports.push_back(connector->PortName());
  auto prompt = std::make_shared<NodeRunInputsViewModel>(node->Title(), ports, prefill);
  // A declined prompt counts as a normal end here, so the command succeeds and the status text
  // stays. RunAsync throws in the same case.
  if (!nodeRunInputsInteraction_.Handle(prompt)) {
    done(nullptr);
    return;
  }
  DebugInputs inputs;
  for (const auto& [name, text] : prompt->GetInputs()) inputs.emplace(name, Value(text));
  RunSingleSessionAsync(
      node, QStringLiteral("single-node run"),
      [debugger = debugger_, nodeId, inputs = std::move(inputs)](
          const GraphModel& graph, const ExecutionOptions& options, std::stop_token token) {
        return debugger->RunSingleAsync(nodeId, graph, options, inputs, std::move(token));
      },
      std::move(done));
}

void GraphEditorViewModel::ReplayNodeAsync(const NodePtr& node, NodeRunDone done) {
  const ResultPtr& last = LastResult();
  if (!node || !last) {
    done(nullptr);
    return;
  }
  // The port values are copied into the lambda, so the worker does not depend on the last result,
  // which may be replaced meanwhile.
  RunSingleSessionAsync(
      node, QStringLiteral("replay"),
      [debugger = debugger_, nodeId = node->Id().toStdString(), snapshot = last->PortValues](
          const GraphModel& graph, const ExecutionOptions& options, std::stop_token token) {
        return debugger->ReplayAsync(nodeId, graph, options, snapshot, std::move(token));
      },
      std::move(done));
}

void GraphEditorViewModel::RunSingleSessionAsync(const NodePtr& node, const QString& verb, NodeRun run,
                                                 NodeRunDone done) {
  const QString nodeId = node->Id();
  auto graph = std::make_shared<const GraphModel>(graph_->Clone());
  ExecutionOptions options = OptionsFor(false);

  const SessionPtr session = BeginSession(nodeId);
  const auto started = std::chrono::steady_clock::now();
  std::stop_token runToken;
  std::exception_ptr beginError;
  // An error here is kept instead of thrown, so this case leaves through `finish` like the others
  // and the session is ended in one place.
  Then(beginError, [&] {
    store_->AppendLog(QStringLiteral("info"), nodeId,
                      verb + QStringLiteral(" of ") + nodeId + QStringLiteral(" started"));
    runToken = debugger_->BeginRun(session->Cancellation().get_token());
  });

  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, debugger = debugger_, session, node, nodeId, verb, started, done](
                    std::exception_ptr error, std::optional<NodeResult> result) {
    if (!alive.lock()) {
      debugger->EndRun();
      return;
    }
    if (!error && result) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  started);
      // If applying the result throws, the error takes the failure path below, and the outcome
      // stored for the node becomes Failed. A result that itself says Failed is no error here:
      // ApplyNodeRunResult writes the status text and `done` receives null, so no failure handler
      // replaces that text.
      Then(error, [&] { ApplyNodeRunResult(node, *result, verb, elapsed.count()); });
    }
    debugger->EndRun();
    bool cancelled = false;
    const QString prefix = verb + QStringLiteral(" of ") + nodeId;
    // Both conditions are needed. A cancellation error without a stop request from this session is
    // reported as a failure in the next branch.
    if (error && IsCancellation(error) && session->CancelRequested()) {
      // The user stopped it: no error, the node back at rest, and the status reads "Cancelled".
      cancelled = true;
      error = nullptr;
      store_->SetNodeOutcome(nodeId, NodeExecutionState::Idle, std::nullopt);
      store_->AppendLog(QStringLiteral("warn"), nodeId, prefix + QStringLiteral(" cancelled"));
    } else if (error) {
      const QString message = MessageText(error);
      LogEscapedError(prefix.toStdString(), error);
      store_->SetNodeOutcome(nodeId, NodeExecutionState::Failed, message);
      store_->AppendLog(QStringLiteral("error"), nodeId, prefix + QStringLiteral(" failed: ") + message);
    }
    // Outcome and log rows must be in the store by now, because the last flush inside EndSession
    // is what brings them to the canvas and the panel.
    Then(error, [&] { EndSession(session, cancelled); });
    done(error);
  };
  if (beginError) {
    finish(beginError, std::nullopt);
    return;
  }
  auto work = [graph, options = std::move(options), runToken, run = std::move(run), finish, &ui = ui_]() {
    std::exception_ptr error;
    std::optional<NodeResult> result;
    try {
      result = run(*graph, options, runToken);
    } catch (...) {
      error = std::current_exception();
    }
    ui.Post([finish, error, result = std::move(result)]() mutable { finish(error, std::move(result)); });
  };
  try {
    RunDetached(pool_, verb.toStdString(), std::move(work));
  } catch (...) {
    finish(std::current_exception(), std::nullopt);
  }
}

void GraphEditorViewModel::ApplyNodeRunResult(const NodePtr& node, const NodeResult& result, const QString& verb,
                                              std::int64_t elapsedMs) {
  const QString nodeId = node->Id();
  const QString prefix = verb + QStringLiteral(" of ") + nodeId;
  // A failed node leaves the last result untouched, so its earlier values can still be inspected
  // and replayed.
  if (result.Status == NodeStatus::Failed) {
    const QString error = QString::fromStdString(result.Error.value_or(std::string()));
    store_->SetNodeOutcome(nodeId, NodeExecutionState::Failed, error);
    store_->AppendLog(QStringLiteral("error"), nodeId, prefix + QStringLiteral(" failed: ") + error);
    SetRunStatus(QStringLiteral("Node ") + nodeId + QStringLiteral(" failed: ") + error);
    return;
  }
  store_->SetNodeOutcome(nodeId, NodeExecutionState::Success, std::nullopt);
  store_->AppendLog(QStringLiteral("info"), nodeId,
                    prefix + QStringLiteral(" completed (") + QString::number(elapsedMs) + QStringLiteral("ms)"));
  // The node's fresh outputs replace its earlier values; every other value of the last run stays.
  auto merged = std::make_shared<ExecutionResult>();
  // A new object is built because the current result is shared and const. Only its port values are
  // carried over, not its other fields such as Result.
  if (const ResultPtr& last = LastResult()) merged->PortValues = last->PortValues;
  const std::string id = nodeId.toStdString();
  for (const auto& [port, messages] : result.Outputs) {
    // The last message on a port wins: after three messages the third payload is stored. A port
    // that sent none keeps the value it had before.
    if (!messages.empty()) merged->PortValues[PortKey{id, port}] = messages.back().Payload;
  }
  merged->Status = ExecutionStatus::Success;
  SetLastResult(std::move(merged));
  SetRunStatus(QStringLiteral("Ran ") + nodeId);
}

}  // namespace quorb::editor
