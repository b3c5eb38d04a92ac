// Editors for the shell's tests: a stand-in whose runs and stops the test drives by hand, and one that runs its
// flow on the real engine (GraphExecutor on a real worker pool) until the run is stopped.
#pragma once

#include "app/shell/FlowDocumentViewModel.h"
#include "core/concurrency/WorkerPool.h"
#include "core/execution/GraphExecutor.h"
#include "core/graph/GraphModel.h"
#include "mvvm/UiDispatcher.h"

#include <QPointF>

#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorb::testing {

// The members of a tab editor over a graph, with a busy flag the test (or a subclass) sets.
class StandInEditor : public ObservableObject, public IFlowDocumentEditor {
public:
  explicit StandInEditor(std::shared_ptr<GraphModel> graph) : graph_(std::move(graph)) {}

  ObservableObject& Notifier() override { return *this; }
  bool IsBusy() const override { return busy_; }
  void SetBusy(bool busy) { SetProperty(busy_, busy, "IsBusy"); }
  EventSubject<Unit>& Changed() override { return changed_; }
  EventSubject<Unit>& SessionStarted() override { return sessionStarted_; }
  EventSubject<QString>& OpenInnerFlowRequested() override { return innerFlow_; }
  QPointF ViewportLocation() const override { return location_; }
  void SetViewportLocation(QPointF location) override { location_ = location; }
  double ViewportZoom() const override { return zoom_; }
  void SetViewportZoom(double zoom) override { zoom_ = zoom; }
  std::shared_ptr<GraphModel> Graph() const override { return graph_; }
  void Hydrate() override { ++hydrated; }
  void HydrateVariables(const FlowVariables& variables) override { variables_ = variables; }
  const FlowVariables& Variables() const override { return variables_; }
  void SetVariable(const std::string& name, const std::string& value) override {
    variables_[name] = value;
    changed_.Publish(Unit{});
  }
  bool RemoveVariable(const std::string& name) override {
    if (variables_.erase(name) == 0) return false;
    changed_.Publish(Unit{});
    return true;
  }
  std::optional<std::string> TryGetFlowParameter(const QString& nodeId) const override {
    const NodeModel* node = graph_->FindNode(nodeId.toStdString());
    if (node == nullptr) return std::nullopt;
    const std::optional<std::string>* value = node->FindParameter("flow");
    if (value == nullptr) return std::nullopt;
    return value->value_or("");
  }
  bool SetNodeParameter(const QString& nodeId, const std::string& name, const std::string& value) override {
    NodeModel* node = graph_->FindNode(nodeId.toStdString());
    if (busy_ || node == nullptr) return false;
    node->SetParameter(name, value);
    changed_.Publish(Unit{});
    return true;
  }
  // Keeps `done` until FinishStop; at once without a run.
  void StopAsync(std::function<void(std::exception_ptr)> done) override {
    ++stopRequests;
    if (!busy_) return done(nullptr);
    pendingStops.push_back(std::move(done));
  }
  // Ends the run: the session is released and every waiting stop is told, with `error` when given.
  void FinishStop(std::exception_ptr error = nullptr) {
    SetBusy(false);
    auto stops = std::move(pendingStops);
    pendingStops.clear();
    for (auto& done : stops) done(error);
  }
  void WaitUntilEngineReleased() override {}
  void Dispose() override {
    ++disposed;
    changed_.Dispose();
    sessionStarted_.Dispose();
    innerFlow_.Dispose();
  }

  int hydrated = 0;
  int disposed = 0;
  int stopRequests = 0;
  std::vector<std::function<void(std::exception_ptr)>> pendingStops;

protected:
  std::shared_ptr<GraphModel> graph_;
  FlowVariables variables_;
  bool busy_ = false;
  QPointF location_;
  double zoom_ = 1.0;
  EventSubject<Unit> changed_;
  EventSubject<Unit> sessionStarted_;
  EventSubject<QString> innerFlow_;
};

// Runs its graph on the real engine: StartRun opens the session and runs on the pool until the run ends or is
// stopped; the session is released on the UI thread. Like a tab's editor, it owns its executor and its graph,
// and the run's thread works on them through the editor, so freeing the editor under a stopping run would be a
// use after free.
class EngineEditor final : public StandInEditor {
public:
  EngineEditor(std::shared_ptr<GraphModel> graph, std::shared_ptr<const INodeDefinitionProvider> registry,
               IUiDispatcher& ui, WorkerPool& pool)
      : StandInEditor(std::move(graph)), executor_(std::make_unique<GraphExecutor>(registry, pool)), ui_(ui),
        pool_(pool) {}

  void StartRun() {
    SetBusy(true);
    sessionStarted_.Publish(Unit{});
    std::weak_ptr<bool> alive = alive_;
    IUiDispatcher* ui = &ui_;
    ended_ = pool_.Submit([this, alive, ui] {
      try {
        executor_->ExecuteAsync(*graph_, std::nullopt, ExecutionOptions{}, stop_.get_token());
      } catch (...) {
      }
      ui->Post([alive, this] {
        if (alive.lock()) FinishStop();
      });
    });
  }

  void StopAsync(std::function<void(std::exception_ptr)> done) override {
    stop_.request_stop();
    StandInEditor::StopAsync(std::move(done));
  }

  void WaitUntilEngineReleased() override {
    if (ended_.valid()) ended_.wait();
  }

  void Dispose() override {
    alive_.reset();
    StandInEditor::Dispose();
  }

private:
  std::unique_ptr<GraphExecutor> executor_;
  IUiDispatcher& ui_;
  WorkerPool& pool_;
  std::stop_source stop_;
  std::future<void> ended_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorb::testing
