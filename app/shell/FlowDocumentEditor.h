// FlowDocumentEditor: a tab's graph editor (GraphEditorViewModel) as the documents and the shell use it.
#pragma once

#include "app/shell/FlowDocumentViewModel.h"
#include "editor/GraphEditorViewModel.h"
#include "editor/Owned.h"

#include <memory>

namespace quorb {

// Owns the editor it forwards to, and the graph the editor was built over. UI thread only, except
// WaitUntilEngineReleased.
class FlowDocumentEditor final : public IFlowDocumentEditor {
public:
  using OwnedEditor = editor::Owned<std::shared_ptr<editor::GraphEditorViewModel>>;

  // Takes over `owned` (from the editor factory), the editor of `graph`. UI thread only.
  FlowDocumentEditor(std::shared_ptr<GraphModel> graph, OwnedEditor owned);
  ~FlowDocumentEditor() override;

  editor::GraphEditorViewModel& ViewModel() noexcept { return *editor_; }

  ObservableObject& Notifier() override { return *editor_; }
  bool IsBusy() const override { return editor_->IsBusy(); }
  EventSubject<Unit>& Changed() override { return editor_->Changed(); }
  EventSubject<Unit>& SessionStarted() override { return editor_->SessionStarted(); }
  EventSubject<QString>& OpenInnerFlowRequested() override { return editor_->OpenInnerFlowRequested(); }
  QPointF ViewportLocation() const override { return editor_->ViewportLocation(); }
  void SetViewportLocation(QPointF location) override { editor_->SetViewportLocation(location); }
  double ViewportZoom() const override { return editor_->ViewportZoom(); }
  void SetViewportZoom(double zoom) override { editor_->SetViewportZoom(zoom); }
  std::shared_ptr<GraphModel> Graph() const override { return graph_; }
  void Hydrate() override { editor_->Hydrate(); }
  void HydrateVariables(const FlowVariables& variables) override;
  // A copy of the editor's variables, current as of this call.
  const FlowVariables& Variables() const override;
  void SetVariable(const std::string& name, const std::string& value) override;
  bool RemoveVariable(const std::string& name) override { return editor_->RemoveVariable(name); }
  std::optional<std::string> TryGetFlowParameter(const QString& nodeId) const override;
  bool SetNodeParameter(const QString& nodeId, const std::string& name, const std::string& value) override;
  // The editor's own stop: `done` is posted once the session has been released, never called inside the
  // release; at once without a session.
  void StopAsync(std::function<void(std::exception_ptr)> done) override;
  void WaitUntilEngineReleased() override;
  void Dispose() override;

private:
  std::shared_ptr<GraphModel> graph_;
  OwnedEditor owned_;
  std::shared_ptr<editor::GraphEditorViewModel> editor_;
  mutable FlowVariables variables_;
};

}  // namespace quorb
