// EditorDocument: a tab's graph editor as the shell's documents use it; and the shell's services taken from the
// composition root.
#pragma once

#include "app/shell/CompositionRoot.h"
#include "app/shell/ShellViewModel.h"
#include "editor/GraphEditorViewModel.h"
#include "editor/Owned.h"

#include <memory>

namespace quorb::views {

// Wraps one GraphEditorViewModel for the shell: the document members are the editor's own, parameter and
// variable writes are recorded as the editor's undoable edits. Owns the editor through its disposer.
// UI thread only, except WaitUntilEngineReleased.
class EditorDocument final : public IFlowDocumentEditor {
public:
  explicit EditorDocument(editor::Owned<std::shared_ptr<editor::GraphEditorViewModel>> editor);
  ~EditorDocument() override;

  // The wrapped editor: what the main window binds. UI thread only.
  editor::GraphEditorViewModel& ViewModel() const noexcept { return *editor_.Value; }

  // The editor behind a document's editor interface, or null for another kind. UI thread only.
  static editor::GraphEditorViewModel* Of(IFlowDocumentEditor* editor);

  const FlowVariables& Variables() const override;
  void SetVariable(const std::string& name, const std::string& value) override;
  bool RemoveVariable(const std::string& name) override;

  ObservableObject& Notifier() override { return ViewModel(); }
  bool IsBusy() const override { return ViewModel().IsBusy(); }
  EventSubject<Unit>& Changed() override { return ViewModel().Changed(); }
  EventSubject<Unit>& SessionStarted() override { return ViewModel().SessionStarted(); }
  EventSubject<QString>& OpenInnerFlowRequested() override { return ViewModel().OpenInnerFlowRequested(); }
  QPointF ViewportLocation() const override { return ViewModel().ViewportLocation(); }
  void SetViewportLocation(QPointF location) override { ViewModel().SetViewportLocation(location); }
  double ViewportZoom() const override { return ViewModel().ViewportZoom(); }
  void SetViewportZoom(double zoom) override { ViewModel().SetViewportZoom(zoom); }
  std::shared_ptr<GraphModel> Graph() const override;
  void Hydrate() override { ViewModel().Hydrate(); }
  void HydrateVariables(const FlowVariables& variables) override;
  std::optional<std::string> TryGetFlowParameter(const QString& nodeId) const override;
  bool SetNodeParameter(const QString& nodeId, const std::string& name, const std::string& value) override;
  // Cancels the open session and calls `done` once the editor reports it closed (at once without one).
  void StopAsync(std::function<void(std::exception_ptr)> done) override;
  // The editor does not yet tell when the engine's threads have let go of it; returns at once.
  void WaitUntilEngineReleased() override {}
  void Dispose() override;

private:
  editor::Owned<std::shared_ptr<editor::GraphEditorViewModel>> editor_;
  std::vector<Disposable> waits_;
  mutable FlowVariables variables_;
};

// The shell's services from the root: editors wrapped as documents, the registry, files, source codec, clock,
// settings and variables pages, project explorer and scaffold. No update service yet. UI thread only.
ShellServices ShellServicesFrom(CompositionRoot& root);

}  // namespace quorb::views
