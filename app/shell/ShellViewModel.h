// ShellViewModel: the main window's view model — the flow tabs, their files, source mode, inner flows,
// projects, dialogs, the run panel, updates and the closing protocol.
//
// Threads: every member is UI thread only. File reads and writes, project creation and the update check run on
// the worker pool; their results come back to the UI thread through the dispatcher, and work that arrives after
// the shell is gone is dropped. The shell takes no lock.
// Windows: the shell never opens one. Every question, picker, message and dialog is one of its interactions,
// which the main window answers synchronously (modal dialogs answer before Handle returns).
// Ownership: the shell owns its documents. An editor whose run is still stopping when the shell is disposed
// (the user chose to exit anyway) is kept until the engine has let go of it, so no pool thread ever reaches a
// freed editor, executor or graph.
#pragma once

#include "app/shell/FlowDocumentViewModel.h"
#include "app/shell/FlowFileService.h"
#include "app/shell/FlowSourceCodec.h"
#include "app/shell/NewProjectRequest.h"
#include "app/shell/ProjectConfigViewModel.h"
#include "core/project/ProjectArtifact.h"
#include "mvvm/Command.h"
#include "mvvm/Disposable.h"
#include "mvvm/Interaction.h"
#include "mvvm/Observable.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#include "mvvm/Unit.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorb {

class IClock;
class INodeDefinitionProvider;
class IUiDispatcher;
class ProjectExplorerViewModel;
class ProjectScaffold;
class WorkerPool;

// The answer of the unsaved-changes prompt.
enum class SaveDiscardCancel : std::int32_t { Save = 0, Discard = 1, Cancel = 2 };

// Completes once, when every one of a known number of parts has finished (in any way). Callbacks run on the
// thread that finishes the last part, or at once when registered after completion. Thread-safe.
class StopTask {
public:
  explicit StopTask(std::size_t parts);

  // One part has finished. Thread-safe.
  void FinishPart();
  // Thread-safe.
  bool IsCompleted() const;
  // Calls `callback` once the task has completed. Thread-safe.
  void OnCompleted(std::function<void()> callback);

private:
  mutable std::mutex mutex_;
  std::size_t remaining_;
  std::vector<std::function<void()>> callbacks_;
};

// What the shell uses of the update service.
class IShellUpdates {
public:
  virtual ~IShellUpdates() = default;
  // Checks the feed and downloads an update when there is one. Blocking; never on the UI thread.
  virtual void CheckAndPrepareAsync() = 0;
  // A downloaded update is ready to apply. Thread-safe.
  virtual bool IsReady() const = 0;
  // Applies the update and restarts. UI thread only.
  virtual void ApplyAndRestart() = 0;
};

// Builds the editor of one tab over a graph.
using FlowEditorFactory = std::function<std::shared_ptr<IFlowDocumentEditor>(std::shared_ptr<GraphModel>)>;

// The shell's services, from the composition root. The last three may be absent.
struct ShellServices {
  FlowEditorFactory Editors;
  std::shared_ptr<const INodeDefinitionProvider> Registry;
  std::shared_ptr<const IFlowFileService> Files;
  std::shared_ptr<const FlowSourceCodec> Codec;
  std::shared_ptr<const IClock> Clock;
  // A new settings view model per call.
  std::function<std::shared_ptr<ObservableObject>()> Settings;
  // A new flow-variables view model over the given editor per call.
  std::function<std::shared_ptr<ProjectConfigViewModel>(IFlowDocumentEditor&)> Variables;
  std::shared_ptr<IShellUpdates> Updates;
  std::shared_ptr<ProjectExplorerViewModel> Explorer;
  std::shared_ptr<const ProjectScaffold> Scaffold;
};

// Announces "ActiveDocument", "Editor", "IsDirty", "CurrentPath", "Name", "Description", "Title",
// "UpdateAvailable", "IsRunPanelOpen" and "RunPanelHeight".
class ShellViewModel final : public ObservableObject {
public:
  using DocumentPtr = std::shared_ptr<FlowDocumentViewModel>;
  using Done = std::function<void()>;
  using Answer = std::function<void(bool)>;

  static constexpr const char* kAlreadyOpen = "That flow is already open in another tab.";
  static constexpr const char* kStopToClose = "A run is in progress. Stop it and close?";
  static constexpr const char* kStopToExit = "Runs are in progress. Stop them and exit?";

  // Builds the commands and interactions, subscribes to the explorer, starts the update check on the pool and
  // opens one blank tab. `ui` and `pool` outlive the shell. UI thread only.
  ShellViewModel(ShellServices services, IUiDispatcher& ui, WorkerPool& pool);
  ~ShellViewModel() override;

  // ---- state (UI thread only) ----
  ObservableList<DocumentPtr>& Documents() noexcept { return documents_; }
  const DocumentPtr& ActiveDocument() const noexcept { return active_; }
  void SetActiveDocument(DocumentPtr document);
  // The active document's editor, or null.
  IFlowDocumentEditor* Editor() const noexcept { return active_ ? &active_->Editor() : nullptr; }
  bool IsDirty() const noexcept { return active_ && active_->IsDirty(); }
  std::optional<QString> CurrentPath() const { return active_ ? active_->CurrentPath() : std::nullopt; }
  std::optional<QString> Name() const { return active_ ? active_->Name() : std::nullopt; }
  void SetName(std::optional<QString> name);
  std::optional<QString> Description() const { return active_ ? active_->Description() : std::nullopt; }
  void SetDescription(std::optional<QString> description);
  // The active document's title, or "Quorb".
  QString Title() const;
  const std::shared_ptr<ProjectExplorerViewModel>& ProjectExplorer() const noexcept { return services_.Explorer; }
  bool UpdateAvailable() const noexcept { return updateAvailable_.Get(); }
  bool IsRunPanelOpen() const noexcept { return isRunPanelOpen_; }
  void SetIsRunPanelOpen(bool open) { SetProperty(isRunPanelOpen_, open, "IsRunPanelOpen"); }
  double RunPanelHeight() const noexcept { return runPanelHeight_; }
  void SetRunPanelHeight(double height) { SetProperty(runPanelHeight_, height, "RunPanelHeight"); }

  // ---- commands (UI thread only) ----
  Command<Unit>& NewCommand() noexcept { return *new_; }
  AsyncCommand<Unit>& OpenCommand() noexcept { return *open_; }
  AsyncCommand<Unit>& SaveCommand() noexcept { return *save_; }
  AsyncCommand<Unit>& SaveAsCommand() noexcept { return *saveAs_; }
  AsyncCommand<DocumentPtr>& CloseTabCommand() noexcept { return *closeTab_; }
  Command<Unit>& OpenSettingsCommand() noexcept { return *openSettings_; }
  Command<Unit>& OpenProjectConfigCommand() noexcept { return *openProjectConfig_; }
  AsyncCommand<Unit>& OpenProjectCommand() noexcept { return *openProject_; }
  AsyncCommand<Unit>& NewProjectCommand() noexcept { return *newProject_; }
  Command<Unit>& ApplyUpdateCommand() noexcept { return *applyUpdate_; }
  Command<Unit>& ToggleRunPanelCommand() noexcept { return *toggleRunPanel_; }
  Command<Unit>& ShowCodeCommand() noexcept { return *showCode_; }
  Command<Unit>& ShowCanvasCommand() noexcept { return *showCanvas_; }
  Command<Unit>& RevertCodeCommand() noexcept { return *revertCode_; }

  // ---- interactions, answered by the main window ----
  Interaction<Unit, std::optional<QString>>& OpenFlowInteraction() noexcept { return openFlow_; }
  Interaction<QString, std::optional<QString>>& SaveFlowAsInteraction() noexcept { return saveFlowAs_; }
  Interaction<Unit, SaveDiscardCancel>& ConfirmUnsavedInteraction() noexcept { return confirmUnsaved_; }
  Interaction<QString, bool>& ConfirmStopRunsInteraction() noexcept { return confirmStopRuns_; }
  // Answered when the waiting window has closed: every stop finished, or the user chose to exit anyway.
  Interaction<std::shared_ptr<StopTask>, Unit>& StoppingRunsInteraction() noexcept { return stoppingRuns_; }
  Interaction<QString, Unit>& ShowMessageInteraction() noexcept { return showMessage_; }
  Interaction<std::shared_ptr<ObservableObject>, Unit>& ShowSettingsInteraction() noexcept { return showSettings_; }
  Interaction<std::shared_ptr<ProjectConfigViewModel>, Unit>& EditVariablesInteraction() noexcept {
    return editVariables_;
  }
  Interaction<Unit, std::optional<QString>>& OpenProjectInteraction() noexcept { return openProject_i_; }
  Interaction<Unit, std::optional<NewProjectRequest>>& NewProjectInteraction() noexcept { return newProject_i_; }

  // ---- operations (UI thread only; `done`/`answer` is called on the UI thread when the operation ends) ----

  // Adds a blank flow tab and activates it.
  void NewDocument();
  // Asks for a flow file and opens it.
  void OpenAsync(Done done);
  // Activates the tab of the same file (compared by canonical full path) or loads the file into a new tab.
  // Unreadable or malformed files become a message and open nothing.
  void OpenByPathAsync(const QString& path, Done done);
  // Saves `document` (the active one when null): clean documents are not written; without a path, Save As.
  void SaveAsync(const DocumentPtr& document, Answer answer);
  // Asks for a path (refusing one open in another tab) and writes there.
  void SaveAsAsync(const DocumentPtr& document, Answer answer);
  // Writes `document` to `path`; file and format problems become a message and false.
  void WriteAsync(const DocumentPtr& document, const QString& path, Answer answer);
  // Closes the tab after asking about unsaved changes and a run in progress.
  void CloseTabAsync(const DocumentPtr& document, Done done);
  // Stops the document's run and then removes its tab; a failed stop leaves the tab open with a message.
  void CloseWhenSettledAsync(const DocumentPtr& document);
  // Removes the tab, activating its right neighbour (the left one for the last tab), or a new blank tab.
  void RemoveDocument(const DocumentPtr& document);
  // Whether the main window may close: unsaved tabs offered for saving, runs stopped after confirmation.
  // One protocol decides at a time, whoever asks (the main window, an update's restart): a call made while
  // another is still deciding is answered false at once, asking nothing.
  void TryCloseAsync(Answer answer);
  // Stops every running tab's run without asking anything (the process was told to end: nobody may be there
  // to answer) and calls `done` once all have stopped, at once when none runs. Unsaved changes are not
  // offered for saving.
  void StopAllRunsAsync(Done done);

  void ShowCode();
  void ShowCanvas();
  void RevertCode();
  // True when the document is not in source mode or its source is applied (or unmodified).
  bool EnsureCodeApplied(FlowDocumentViewModel& document);
  bool TryApplyCode(FlowDocumentViewModel& document);

  void HandleProjectArtifact(const ProjectArtifact& artifact);
  void HandleOpenInnerFlowAsync(const DocumentPtr& document, const QString& nodeId, Done done);
  // Writes a new blank flow at `path`, never replacing a file; failures become a message and false.
  void WriteBlankFlowAsync(const QString& path, Answer answer);
  void OpenProjectAsync(Done done);
  void CreateProjectAsync(Done done);

  // The file `name`.quorbflow directly inside `folder`, or none for a name that is not one file name there.
  // Thread-safe.
  static std::optional<QString> TryResolveBeside(const QString& folder, const QString& name);
  // The full path with "." and ".." removed and symbolic links of existing parts resolved. Thread-safe.
  static QString Canonical(const QString& path);

  // Ends the subscriptions and disposes every document; editors whose runs are still going are stopped and
  // waited for until the engine has let go of them. Idempotent. UI thread only.
  void Dispose();

private:
  DocumentPtr BuildDocument(std::shared_ptr<GraphModel> graph, const FlowVariables& variables,
                            const FlowMetadata& metadata, std::optional<QString> path, FlowFormat format);
  void Add(DocumentPtr document);
  std::optional<std::size_t> IndexOf(const DocumentPtr& document) const;
  void OnActiveDocumentChanged();
  void FollowEditor();
  DocumentPtr FindOpen(const QString& canonical, const FlowDocumentViewModel* except) const;
  void Message(const QString& text);
  void Message(const std::string& text) { Message(ToQString(text)); }
  FlowProjection Project(FlowDocumentViewModel& document) const;
  FlowMetadata NewMetadata() const;
  void CloseDirtyInTurn(std::vector<DocumentPtr> dirty, std::size_t next, Answer answer);
  void StopRunsAndClose(Answer answer);

  // Runs `work` on the pool and hands its result (or error) to the UI thread, unless the shell is gone.
  template <class T>
  void OnPool(std::function<T()> work, std::function<void(T)> onResult, std::function<void(std::exception_ptr)> onError);

  ShellServices services_;
  IUiDispatcher& ui_;
  WorkerPool& pool_;
  ObservableList<DocumentPtr> documents_;
  DocumentPtr active_;
  ObservableValue<bool> updateAvailable_{false};
  ObservableValue<bool> projectsEnabled_{false};
  ObservableValue<bool> newProjectEnabled_{false};
  bool isRunPanelOpen_ = false;
  double runPanelHeight_ = 200.0;

  Interaction<Unit, std::optional<QString>> openFlow_;
  Interaction<QString, std::optional<QString>> saveFlowAs_;
  Interaction<Unit, SaveDiscardCancel> confirmUnsaved_;
  Interaction<QString, bool> confirmStopRuns_;
  Interaction<std::shared_ptr<StopTask>, Unit> stoppingRuns_;
  Interaction<QString, Unit> showMessage_;
  Interaction<std::shared_ptr<ObservableObject>, Unit> showSettings_;
  Interaction<std::shared_ptr<ProjectConfigViewModel>, Unit> editVariables_;
  Interaction<Unit, std::optional<QString>> openProject_i_;
  Interaction<Unit, std::optional<NewProjectRequest>> newProject_i_;

  std::unique_ptr<Command<Unit>> new_;
  std::unique_ptr<AsyncCommand<Unit>> open_;
  std::unique_ptr<AsyncCommand<Unit>> save_;
  std::unique_ptr<AsyncCommand<Unit>> saveAs_;
  std::unique_ptr<AsyncCommand<DocumentPtr>> closeTab_;
  std::unique_ptr<Command<Unit>> openSettings_;
  std::unique_ptr<Command<Unit>> openProjectConfig_;
  std::unique_ptr<AsyncCommand<Unit>> openProject_;
  std::unique_ptr<AsyncCommand<Unit>> newProject_;
  std::unique_ptr<Command<Unit>> applyUpdate_;
  std::unique_ptr<Command<Unit>> toggleRunPanel_;
  std::unique_ptr<Command<Unit>> showCode_;
  std::unique_ptr<Command<Unit>> showCanvas_;
  std::unique_ptr<Command<Unit>> revertCode_;

  Disposable artifactRequests_;
  DisposableBag activeSubscriptions_;
  DisposableBag editorSubscriptions_;
  // Editors whose run was still stopping when their document went at exit; waited for in Dispose.
  std::vector<std::shared_ptr<IFlowDocumentEditor>> settling_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool disposed_ = false;
  // Set while a closing protocol is deciding; see TryCloseAsync.
  bool closeDeciding_ = false;
};

}  // namespace quorb
