// FlowDocumentViewModel: one open flow tab — its editor, metadata, file path, dirty and stopping state, header,
// title and source mode — and IFlowDocumentEditor, what a tab and the shell use of the tab's graph editor.
//
// Documents are created, driven and disposed by the shell on the UI thread; they hold no lock. A document owns
// its source text view model and shares its editor with the shell, which may keep an editor whose run is still
// stopping beyond the document's life (see ShellViewModel).
#pragma once

#include "app/shell/FlowCodeViewModel.h"
#include "app/shell/ProjectConfigViewModel.h"
#include "core/common/DateTimeOffset.h"
#include "core/serialization/FlowDocument.h"
#include "mvvm/Disposable.h"
#include "mvvm/Observable.h"
#include "mvvm/ObservableObject.h"
#include "mvvm/Unit.h"

#include <QPointF>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorb {

class GraphModel;

// The members of a tab's graph editor that documents and the shell rely on. Every member is UI thread only
// except WaitUntilEngineReleased.
class IFlowDocumentEditor : public IFlowVariablesEditor {
public:
  // Announces "IsBusy" (and the viewport members) by name.
  virtual ObservableObject& Notifier() = 0;
  // A run session of the editor is open.
  virtual bool IsBusy() const = 0;
  // One event per recorded edit, restore and paste.
  virtual EventSubject<Unit>& Changed() = 0;
  // One event per run session that begins.
  virtual EventSubject<Unit>& SessionStarted() = 0;
  // Node ids whose inner flow the user asked to open or create.
  virtual EventSubject<QString>& OpenInnerFlowRequested() = 0;

  virtual QPointF ViewportLocation() const = 0;
  virtual void SetViewportLocation(QPointF location) = 0;
  virtual double ViewportZoom() const = 0;
  virtual void SetViewportZoom(double zoom) = 0;

  // The graph the editor shows and changes.
  virtual std::shared_ptr<GraphModel> Graph() const = 0;
  // Builds the canvas view models from the graph.
  virtual void Hydrate() = 0;
  // Replaces the flow variables and resets the undo history.
  virtual void HydrateVariables(const FlowVariables& variables) = 0;
  // The node's "flow" parameter; none when the node or the parameter does not exist.
  virtual std::optional<std::string> TryGetFlowParameter(const QString& nodeId) const = 0;
  // Sets one parameter as an undoable edit; false while busy or for an unknown node.
  virtual bool SetNodeParameter(const QString& nodeId, const std::string& name, const std::string& value) = 0;
  // Asks the open run session to stop; `done` is called on the UI thread once the session has been released
  // (with the stop's error, if any) — at once when no session is open.
  virtual void StopAsync(std::function<void(std::exception_ptr)> done) = 0;
  // Blocks until no engine thread uses anything of the editor any more. Called at exit for editors whose run
  // was still stopping. Thread-safe.
  virtual void WaitUntilEngineReleased() = 0;
  // Ends the editor's subscriptions and streams; does not stop a run. Idempotent.
  virtual void Dispose() = 0;
};

// Announces "Editor", "FlowId", "Name", "Description", "CreatedAt", "ModifiedAt", "CurrentPath", "IsDirty",
// "IsStopping", "IsCodeMode", "TabHeader" and "Title" when they change.
class FlowDocumentViewModel final : public ObservableObject {
public:
  // The tab of `editor`'s flow with `metadata`, loaded from or last saved to `path` (none for a new flow),
  // written in `format`. Clean, not stopping, canvas shown. UI thread only.
  FlowDocumentViewModel(std::shared_ptr<IFlowDocumentEditor> editor, const FlowMetadata& metadata,
                        std::optional<QString> path, FlowFormat format);
  ~FlowDocumentViewModel() override;

  IFlowDocumentEditor& Editor() const noexcept { return *editor_; }
  const std::shared_ptr<IFlowDocumentEditor>& EditorPtr() const noexcept { return editor_; }
  FlowCodeViewModel& Code() noexcept { return *code_; }

  const QString& FlowId() const noexcept { return flowId_; }
  const std::optional<QString>& Name() const noexcept { return name_; }
  const std::optional<QString>& Description() const noexcept { return description_; }
  // A changed name or description marks the document dirty; setting the current value changes nothing.
  // UI thread only.
  void SetName(std::optional<QString> name);
  void SetDescription(std::optional<QString> description);
  const DateTimeOffset& CreatedAt() const noexcept { return createdAt_; }
  const DateTimeOffset& ModifiedAt() const noexcept { return modifiedAt_; }
  FlowFormat Format() const noexcept { return format_; }
  const std::optional<QString>& CurrentPath() const noexcept { return currentPath_; }

  bool IsDirty() const noexcept { return isDirty_; }
  bool IsStopping() const noexcept { return isStopping_; }
  void SetIsStopping(bool stopping);
  bool IsCodeMode() const noexcept { return isCodeMode_; }
  void SetIsCodeMode(bool codeMode);

  // The name when it is not blank, else the file name of the path, else "Untitled"; then "*" when dirty and
  // " — Stopping…" while stopping. UI thread only.
  const QString& TabHeader() const noexcept { return tabHeader_; }
  // The header and " — Quorb". UI thread only.
  QString Title() const;

  // The flow's metadata as the file keeps it (times as they are; the writer sets ModifiedAt). UI thread only.
  FlowMetadata Metadata() const;

  // Remembers the dirty state, loads `text` into the source view and shows it. UI thread only.
  void EnterCodeMode(const QString& text);
  // Loads `text` into the source view and restores the dirty state remembered on entering source mode.
  // UI thread only.
  void ReloadCode(const QString& text);
  // Takes `editor` (built from applied source) in place of the current one, with the viewport carried over and
  // the identity, times, name and description of `metadata`; the document becomes dirty (also for a later
  // ReloadCode). The old editor is disposed. UI thread only.
  void ReplaceEditor(std::shared_ptr<IFlowDocumentEditor> editor, const FlowMetadata& metadata);
  // After a successful write to `path` at `modifiedAt`: clean, also for a later ReloadCode. UI thread only.
  void MarkSaved(const QString& path, const DateTimeOffset& modifiedAt);

  // Ends the subscriptions, the source view's edit stream and the editor. Idempotent. UI thread only.
  void Dispose();

private:
  void SubscribeEditor();
  void SetDirty(bool dirty);
  void RefreshHeader();

  std::shared_ptr<IFlowDocumentEditor> editor_;
  std::unique_ptr<FlowCodeViewModel> code_;
  QString flowId_;
  std::optional<QString> name_;
  std::optional<QString> description_;
  DateTimeOffset createdAt_;
  DateTimeOffset modifiedAt_;
  FlowFormat format_;
  std::optional<QString> currentPath_;
  bool isDirty_ = false;
  bool isStopping_ = false;
  bool isCodeMode_ = false;
  bool codeEntryDirty_ = false;
  QString tabHeader_;
  DisposableBag editorSubscriptions_;
  Disposable codeEdits_;
  bool disposed_ = false;
};

// UTF-8 text to QString and back, at the boundary between the flow model and the view models.
QString ToQString(const std::string& text);
QString ToQString(const char* text);
std::optional<QString> ToQString(const std::optional<std::string>& text);
std::string ToStdString(const QString& text);
std::optional<std::string> ToStdString(const std::optional<QString>& text);

}  // namespace quorb
