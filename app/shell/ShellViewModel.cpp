// The shell: tabs and their files, source mode, inner flows, projects, dialogs, updates and closing.
#include "app/shell/ShellViewModel.h"

#include "app/shell/ProjectExplorerViewModel.h"
#include "core/abstractions/IFileSystem.h"
#include "core/abstractions/Ulid.h"
#include "core/common/Error.h"
#include "core/concurrency/IClock.h"
#include "core/concurrency/WorkerPool.h"
#include "core/graph/FlowFormatException.h"
#include "core/graph/GraphModel.h"
#include "core/project/ProjectFormatException.h"
#include "core/project/ProjectScaffold.h"
#include "core/serialization/json/JsonException.h"
#include "mvvm/UiDispatcher.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace quorb {
namespace {

namespace fs = std::filesystem;

// Keeps the open flow documents and the active one, and runs the commands that open, save, close
// and convert them. File work goes through OnPool: it runs on a pool thread with captured values,
// and its outcome returns as posted work on the UI thread, dropped once the shell is disposed.
// Longer operations pass a Done or Answer callback along, which a cancelled dialog or a reported
// failure calls to end the chain. Closing the application asks about unsaved documents first and
// running ones second. Dispose ends the subscriptions, then the documents, and finally waits for
// engines still at work.
fs::path ToPath(const QString& path) { return fs::path(ToStdString(path)); }
QString FromPath(const fs::path& path) { return ToQString(path.string()); }

// The message of an error the shell reports for file and format problems, or none for other errors.
std::optional<QString> FileOrFormatMessage(std::exception_ptr error) {
  // An exception_ptr can be examined only by rethrowing it, so the catch list is the list of kinds
  // shown to the user. None tells the caller to throw the error on instead.
  try {
    std::rethrow_exception(error);
  } catch (const FlowFormatException& e) {
    return ToQString(e.what());
  } catch (const json::JsonException& e) {
    return ToQString(e.what());
  } catch (const FileAccessException& e) {
    return ToQString(e.what());
  } catch (const fs::filesystem_error& e) {
    return ToQString(e.what());
  } catch (const InvalidArgumentError& e) {
    return ToQString(e.what());
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<QString> ProjectMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ProjectFormatException& e) {
    return ToQString(e.what());
  } catch (...) {
    return FileOrFormatMessage(error);
  }
}

// Holds the shell's "a close is deciding" flag for one protocol. It lets go when the protocol answers, or at
// the latest when the last step holding the answer is gone: a step that fails without answering must not keep
// the application from ever closing again.
class CloseDecision {
public:
  // Raises the flag at once, so a second TryCloseAsync arriving while a question of the first is
  // up is answered false. `deciding` refers to a member of the shell, hence the liveness pointer
  // beside it.
  CloseDecision(bool& deciding, std::weak_ptr<bool> alive) : deciding_(deciding), alive_(std::move(alive)) {
    deciding_ = true;
  }
  // A copy going out of scope would lower the flag while the protocol still runs; TryCloseAsync
  // shares one instance through a shared pointer instead.
  CloseDecision(const CloseDecision&) = delete;
  CloseDecision& operator=(const CloseDecision&) = delete;
  ~CloseDecision() { Release(); }

  void Release() {
    // The first call wins. The destructor's later call returns here and so cannot lower the flag
    // of a newer close that began after the answer.
    if (std::exchange(released_, true)) return;
    if (alive_.lock()) deciding_ = false;
  }

private:
  bool& deciding_;
  std::weak_ptr<bool> alive_;
  bool released_ = false;
};

}  // namespace

// ---- StopTask ----

StopTask::StopTask(std::size_t parts) : remaining_(parts) {}

// Counts one part down and, on the last, runs the waiting callbacks on the calling thread. With
// two parts the first call leaves 1 and returns; the second reaches 0 and takes the callbacks.
void StopTask::FinishPart() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // Surplus calls, and a task made with zero parts, end here; the unsigned counter would
    // otherwise wrap around to a huge value.
    if (remaining_ == 0) return;
    if (--remaining_ != 0) return;
    callbacks.swap(callbacks_);
  }
  // Run outside the lock, since a callback may call back into this task, which would lock the same
  // mutex again.
  for (auto& callback : callbacks) callback();
}

bool StopTask::IsCompleted() const {
  std::lock_guard lock(mutex_);
  return remaining_ == 0;
}

// Queues the callback or runs it right here. The check and the push share one lock, so a last
// FinishPart on another thread cannot slip between them and leave the callback waiting forever.
void StopTask::OnCompleted(std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    if (remaining_ != 0) {
      callbacks_.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

// ---- construction ----

ShellViewModel::ShellViewModel(ShellServices services, IUiDispatcher& ui, WorkerPool& pool)
    : services_(std::move(services)), ui_(ui), pool_(pool) {
  // Opening a project needs the explorer, creating one needs the scaffold as well. These values
  // gate the two commands built below.
  projectsEnabled_.Set(services_.Explorer != nullptr);
  newProjectEnabled_.Set(services_.Explorer != nullptr && services_.Scaffold != nullptr);

  new_ = std::make_unique<Command<Unit>>([this](const Unit&) { NewDocument(); });
  open_ = std::make_unique<AsyncCommand<Unit>>(ui_, [this](const Unit&, Completion done) {
    OpenAsync([done] { done.Succeed(); });
  });
  // Succeed is reported even when the save answered false: the user has then cancelled or been
  // shown the reason, and no failure is left for the command to report.
  save_ = std::make_unique<AsyncCommand<Unit>>(ui_, [this](const Unit&, Completion done) {
    SaveAsync(nullptr, [done](bool) { done.Succeed(); });
  });
  saveAs_ = std::make_unique<AsyncCommand<Unit>>(ui_, [this](const Unit&, Completion done) {
    SaveAsAsync(nullptr, [done](bool) { done.Succeed(); });
  });
  closeTab_ = std::make_unique<AsyncCommand<DocumentPtr>>(ui_, [this](const DocumentPtr& document, Completion done) {
    CloseTabAsync(document, [done] { done.Succeed(); });
  });
  openSettings_ = std::make_unique<Command<Unit>>([this](const Unit&) {
    if (services_.Settings) showSettings_.Handle(services_.Settings());
  });
  openProjectConfig_ = std::make_unique<Command<Unit>>([this](const Unit&) {
    if (active_ && services_.Variables) editVariables_.Handle(services_.Variables(active_->Editor()));
  });
  openProject_ = std::make_unique<AsyncCommand<Unit>>(
      ui_, [this](const Unit&, Completion done) { OpenProjectAsync([done] { done.Succeed(); }); }, &projectsEnabled_);
  newProject_ = std::make_unique<AsyncCommand<Unit>>(
      ui_, [this](const Unit&, Completion done) { CreateProjectAsync([done] { done.Succeed(); }); },
      &newProjectEnabled_);
  applyUpdate_ = std::make_unique<Command<Unit>>(
      [this](const Unit&) {
        if (services_.Updates) services_.Updates->ApplyAndRestart();
      },
      &updateAvailable_);
  toggleRunPanel_ = std::make_unique<Command<Unit>>([this](const Unit&) { SetIsRunPanelOpen(!isRunPanelOpen_); });
  showCode_ = std::make_unique<Command<Unit>>([this](const Unit&) { ShowCode(); });
  showCanvas_ = std::make_unique<Command<Unit>>([this](const Unit&) { ShowCanvas(); });
  revertCode_ = std::make_unique<Command<Unit>>([this](const Unit&) { RevertCode(); });

  if (services_.Explorer) {
    artifactRequests_ = services_.Explorer->ArtifactOpenRequests().Subscribe(
        [this](const ProjectArtifact& artifact) { HandleProjectArtifact(artifact); });
  }

  if (services_.Updates) {
    // The pool's part holds its own reference to the update service and not the shell, which may
    // be gone while the check still runs.
    std::shared_ptr<IShellUpdates> updates = services_.Updates;
    OnPool<bool>(
        [updates] {
          updates->CheckAndPrepareAsync();
          return updates->IsReady();
        },
        [this](bool ready) {
          if (updateAvailable_.Set(ready)) Announce("UpdateAvailable");
        },
        [](std::exception_ptr error) { std::rethrow_exception(error); });
  }

  // The shell starts with one blank document, and RemoveDocument replaces the last one, so there
  // is a tab from here on.
  NewDocument();
}

ShellViewModel::~ShellViewModel() { Dispose(); }

// Runs `work` on a pool thread, then posts its value to `onResult` or its exception to `onError`
// on the UI thread. After Dispose neither is called. `work` must capture what it needs by value
// and not `this`, since the shell may be gone while it runs.
template <class T>
void ShellViewModel::OnPool(std::function<T()> work, std::function<void(T)> onResult,
                            std::function<void(std::exception_ptr)> onError) {
  std::weak_ptr<bool> alive = alive_;
  IUiDispatcher* ui = &ui_;
  // The continuations are moved on, not copied: what they hold (documents, a closing protocol's answer) must
  // be let go of on the UI thread, never by the pool thread that ran the work.
  pool_.Post([work = std::move(work), onResult = std::move(onResult), onError = std::move(onError), alive,
              ui]() mutable {
    std::optional<T> result;
    std::exception_ptr error;
    try {
      result.emplace(work());
    } catch (...) {
      error = std::current_exception();
    }
    ui->Post([result = std::move(result), error, onResult = std::move(onResult), onError = std::move(onError),
              alive]() mutable {
      // The pointer is not kept locked, so this relies on Dispose running on the same thread as
      // the posted work.
      if (!alive.lock()) return;
      if (error) {
        onError(error);
      } else {
        onResult(std::move(*result));
      }
    });
  });
}

// Compares by identity, so two tabs with equal content stay distinct. None means the document has
// been removed, which callers use to notice a tab that closed while they waited.
std::optional<std::size_t> ShellViewModel::IndexOf(const DocumentPtr& document) const {
  for (std::size_t i = 0; i < documents_.Count(); ++i) {
    if (documents_[i] == document) return i;
  }
  return std::nullopt;
}

// ---- active document ----

void ShellViewModel::SetActiveDocument(DocumentPtr document) {
  if (active_ == document) return;
  active_ = std::move(document);
  Announce("ActiveDocument");
  OnActiveDocumentChanged();
}

// Moves the subscriptions from the old document to the new one. Title and the other forwarded
// properties belong to the active document, so they are announced here although none of them
// changed on the document itself.
void ShellViewModel::OnActiveDocumentChanged() {
  activeSubscriptions_.Dispose();
  editorSubscriptions_.Dispose();
  if (!active_) return;
  for (const char* name : {"Editor", "IsDirty", "CurrentPath", "Name", "Description", "Title"}) Announce(name);
  FlowDocumentViewModel* document = active_.get();
  activeSubscriptions_.Add(document->WhenAnyChanged([this](const QString& name) {
    static const QStringList kForwarded = {"IsDirty", "CurrentPath", "Name", "Description", "Title", "Editor"};
    if (!kForwarded.contains(name)) return;
    emit PropertyChanged(name);
    // Applying edited source replaces the document's editor. The subscriptions must move along, or
    // a run started in the new editor would not open the run panel.
    if (name == QLatin1String("Editor")) FollowEditor();
  }));
  FollowEditor();
}

void ShellViewModel::FollowEditor() {
  editorSubscriptions_.Dispose();
  if (!active_) return;
  // Weak, so that a callback stored with the document's own editor does not keep the document
  // alive.
  std::weak_ptr<FlowDocumentViewModel> weakDocument = active_;
  IFlowDocumentEditor& editor = active_->Editor();
  editorSubscriptions_.Add(editor.SessionStarted().Subscribe([this](const Unit&) { SetIsRunPanelOpen(true); }));
  editorSubscriptions_.Add(editor.OpenInnerFlowRequested().Subscribe([this, weakDocument](const QString& nodeId) {
    if (DocumentPtr document = weakDocument.lock()) HandleOpenInnerFlowAsync(document, nodeId, [] {});
  }));
}

void ShellViewModel::SetName(std::optional<QString> name) {
  if (active_) active_->SetName(std::move(name));
}

void ShellViewModel::SetDescription(std::optional<QString> description) {
  if (active_) active_->SetDescription(std::move(description));
}

QString ShellViewModel::Title() const { return active_ ? active_->Title() : QStringLiteral("Quorb"); }

void ShellViewModel::Message(const QString& text) { showMessage_.Handle(text); }

// ---- documents ----

FlowMetadata ShellViewModel::NewMetadata() const {
  // One reading of the clock for both stamps, so a new flow has equal creation and modification
  // times.
  const DateTimeOffset now = services_.Clock->UtcNow();
  return FlowMetadata{.Id = "f_" + Ulid::NewId(),
                      .Name = std::nullopt,
                      .Description = std::string(),
                      .CreatedAt = now,
                      .ModifiedAt = now};
}

ShellViewModel::DocumentPtr ShellViewModel::BuildDocument(std::shared_ptr<GraphModel> graph,
                                                          const FlowVariables& variables,
                                                          const FlowMetadata& metadata, std::optional<QString> path,
                                                          FlowFormat format) {
  std::shared_ptr<IFlowDocumentEditor> editor = services_.Editors(std::move(graph));
  editor->Hydrate();
  editor->HydrateVariables(variables);
  return std::make_shared<FlowDocumentViewModel>(std::move(editor), metadata, std::move(path), format);
}

void ShellViewModel::Add(DocumentPtr document) {
  // Listed before it becomes active, so code reacting to ActiveDocument already finds it in the
  // list.
  documents_.Append(document);
  SetActiveDocument(std::move(document));
}

// Adds a YAML flow without a path; its first save therefore goes through SaveAsAsync.
void ShellViewModel::NewDocument() {
  static const FlowVariables kEmptyVariables;
  Add(BuildDocument(std::make_shared<GraphModel>(services_.Registry), kEmptyVariables, NewMetadata(), std::nullopt,
                    FlowFormat::Yaml));
}

// Brings a path to one spelling for comparison: with a plain folder a, /p/a/../b.quorbflow and
// /p/b.quorbflow give the same text. weakly_canonical resolves links in the part that exists and
// normalizes the rest, so a Save As target not yet written works too. If the file system reports
// an error, the result is normalized by text alone.
QString ShellViewModel::Canonical(const QString& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(ToPath(path), error);
  if (error) return FromPath(ToPath(path).lexically_normal());
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return FromPath(error ? absolute.lexically_normal() : canonical);
}

// `canonical` must already have gone through Canonical. Documents without a path are skipped, and
// `except` lets a document be saved over its own file.
ShellViewModel::DocumentPtr ShellViewModel::FindOpen(const QString& canonical,
                                                     const FlowDocumentViewModel* except) const {
  for (std::size_t i = 0; i < documents_.Count(); ++i) {
    const DocumentPtr& document = documents_[i];
    if (document.get() == except || !document->CurrentPath()) continue;
    if (Canonical(*document->CurrentPath()) == canonical) return document;
  }
  return nullptr;
}

void ShellViewModel::OpenAsync(Done done) {
  const std::optional<QString> path = openFlow_.Handle(Unit{});
  if (!path) return done();
  OpenByPathAsync(*path, std::move(done));
}

// Brings the tab of an already open file to the front without reading the file again, so unsaved
// edits in it stay. Otherwise the file is loaded on the pool, and the document is built back on
// the UI thread.
void ShellViewModel::OpenByPathAsync(const QString& path, Done done) {
  if (DocumentPtr open = FindOpen(Canonical(path), nullptr)) {
    SetActiveDocument(open);
    return done();
  }
  std::shared_ptr<const IFlowFileService> files = services_.Files;
  std::shared_ptr<const FlowSourceCodec> codec = services_.Codec;
  std::shared_ptr<const INodeDefinitionProvider> registry = services_.Registry;
  const std::string file = ToStdString(path);
  OnPool<std::shared_ptr<FlowDocument>>(
      [files, codec, registry, file] {
        auto loaded = std::make_shared<FlowDocument>(files->LoadAsync(file, registry, {}));
        // A flow written without positions (by hand, or by another tool) opens arranged, not piled up.
        codec->LayOutIfOmitted(*loaded);
        return loaded;
      },
      [this, path, done](std::shared_ptr<FlowDocument> loaded) {
        // Another open of the same file may have finished meanwhile.
        if (DocumentPtr open = FindOpen(Canonical(path), nullptr)) {
          SetActiveDocument(open);
        } else {
          Add(BuildDocument(loaded->Graph, loaded->Variables, loaded->Metadata, path, loaded->Format));
        }
        done();
      },
      [this, done](std::exception_ptr error) {
        const std::optional<QString> message = FileOrFormatMessage(error);
        // Kinds without a message are thrown on to whoever runs the posted work.
        if (!message) std::rethrow_exception(error);
        Message(*message);
        done();
      });
}

// Answers true when nothing is left to save, which includes no document and one without changes.
// With a path it writes there; without one it becomes Save As. A null `requested` means the active
// document.
void ShellViewModel::SaveAsync(const DocumentPtr& requested, Answer answer) {
  const DocumentPtr document = requested ? requested : active_;
  if (!document || !document->IsDirty()) return answer(true);
  if (document->CurrentPath()) return WriteAsync(document, *document->CurrentPath(), std::move(answer));
  SaveAsAsync(document, std::move(answer));
}

void ShellViewModel::SaveAsAsync(const DocumentPtr& requested, Answer answer) {
  const DocumentPtr document = requested ? requested : active_;
  if (!document) return answer(false);
  // Done before the dialog, so an error in the source shows up before the user picks a file, and
  // metadata edited in the source counts for the suggested name.
  if (!EnsureCodeApplied(*document)) return answer(false);
  const std::optional<QString>& name = document->Name();
  // A missing or blank name gives untitled.quorbflow; the name Orders gives Orders.quorbflow.
  const QString suggested =
      (name && !name->trimmed().isEmpty() ? *name : QStringLiteral("untitled")) + QStringLiteral(".quorbflow");
  const std::optional<QString> path = saveFlowAs_.Handle(suggested);
  if (!path) return answer(false);
  // Two tabs on one file would overwrite each other's saves, and FindOpen would bring up just the
  // first of them.
  if (FindOpen(Canonical(*path), document.get())) {
    Message(QString::fromLatin1(kAlreadyOpen));
    return answer(false);
  }
  WriteAsync(document, *path, std::move(answer));
}

// Both ways of saving end here: render on this thread, write on the pool, mark the document saved
// once the write is done. Source that does not apply, or a flow that cannot be rendered, answers
// false before the file is touched.
void ShellViewModel::WriteAsync(const DocumentPtr& given, const QString& path, Answer answer) {
  const DocumentPtr document = given;  // the caller may hand in active_ itself, which this changes
  if (!EnsureCodeApplied(*document)) return answer(false);
  const DateTimeOffset now = services_.Clock->UtcNow();
  FlowMetadata metadata = document->Metadata();
  metadata.ModifiedAt = now;
  // Rendered here, on the thread that owns the graph: the pool only writes the finished text.
  const FlowProjection rendered = services_.Codec->TryProject(metadata, document->Editor().Graph(),
                                                              document->Editor().Variables(), document->Format());
  if (!rendered.Ok) {
    // A flow the writer refuses (such as one over the size limit) is not lost silently: the user learns why.
    Message(ToQString(rendered.Error.value_or("")));
    return answer(false);
  }
  auto text = std::make_shared<const std::string>(rendered.Text);
  std::shared_ptr<const IFlowFileService> files = services_.Files;
  const std::string file = ToStdString(path);
  OnPool<bool>(
      [files, text, file] {
        files->SaveTextAsync(file, *text, {});
        return true;
      },
      [document, path, now, answer](bool) {
        // The same `now` that was rendered into the text, so document and file agree on the
        // modification time.
        document->MarkSaved(path, now);
        answer(true);
      },
      [this, answer](std::exception_ptr error) {
        const std::optional<QString> message = FileOrFormatMessage(error);
        if (!message) std::rethrow_exception(error);
        Message(*message);
        answer(false);
      });
}

// Asks up to two questions: about unsaved changes if the document is dirty, then about a run if
// its editor is busy. `done` means the questions are settled; when a run has to stop first, the
// tab goes later, through CloseWhenSettledAsync.
void ShellViewModel::CloseTabAsync(const DocumentPtr& given, Done done) {
  const DocumentPtr document = given;  // the caller may hand in active_ itself, which this changes
  if (!document || document->IsStopping()) return done();
  auto afterSave = [this, document, done] {
    // Tested after the save, since a run may have started or ended while the file was being
    // written.
    if (document->Editor().IsBusy()) {
      SetActiveDocument(document);
      if (!confirmStopRuns_.Handle(QString::fromLatin1(kStopToClose))) return done();
      if (!document->IsStopping()) {
        document->SetIsStopping(true);
        CloseWhenSettledAsync(document);
      }
      return done();
    }
    RemoveDocument(document);
    done();
  };
  if (!document->IsDirty()) return afterSave();
  SetActiveDocument(document);
  switch (confirmUnsaved_.Handle(Unit{})) {
    case SaveDiscardCancel::Cancel:
      return done();
    case SaveDiscardCancel::Discard:
      return afterSave();
    case SaveDiscardCancel::Save:
      // A failed or cancelled save leaves the tab open, so the changes are not lost.
      return SaveAsync(document, [afterSave, done](bool saved) {
        if (saved) {
          afterSave();
        } else {
          done();
        }
      });
  }
}

// Asks the editor to stop and removes the tab when the stop reports back; the tab may have gone
// meanwhile, hence the IndexOf checks. A failure clears IsStopping, because CloseTabAsync returns
// at once while it is set and the tab could not be closed again.
void ShellViewModel::CloseWhenSettledAsync(const DocumentPtr& given) {
  const DocumentPtr document = given;  // the caller may hand in active_ itself, which this changes
  std::weak_ptr<bool> alive = alive_;
  auto fail = [this, document](std::exception_ptr error) {
    if (IndexOf(document) && document->IsStopping()) document->SetIsStopping(false);
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Message(ToQString(e.what()));
    }
  };
  document->Editor().StopAsync([this, alive, document, fail](std::exception_ptr error) {
    // `fail` and RemoveDocument both use the shell, so a stop that ends after Dispose must leave
    // here.
    if (!alive.lock()) return;
    if (error) return fail(error);
    try {
      if (IndexOf(document)) RemoveDocument(document);
    } catch (...) {
      fail(std::current_exception());
    }
  });
}

void ShellViewModel::RemoveDocument(const DocumentPtr& given) {
  const DocumentPtr document = given;  // the caller may hand in active_ itself, which this changes
  const std::optional<std::size_t> index = IndexOf(document);
  if (!index) return;
  // The blank document is added, and becomes active, before the last one goes, so the list does
  // not pass through empty.
  if (documents_.Count() == 1) {
    NewDocument();
  } else if (active_ == document) {
    // The right neighbour takes over, or the left one at the end: with three tabs, closing index 1
    // activates index 2, and closing index 2 activates index 1. At least two tabs exist here, so
    // the subtraction stays in range.
    SetActiveDocument(*index + 1 < documents_.Count() ? documents_[*index + 1] : documents_[*index - 1]);
  }
  documents_.Remove(document);
  document->Dispose();
}

// ---- closing ----

void ShellViewModel::TryCloseAsync(Answer answer) {
  // A close already in progress keeps the decision; a second request is refused, not queued.
  if (closeDeciding_) return answer(false);
  auto decision = std::make_shared<CloseDecision>(closeDeciding_, alive_);
  Answer decided = [decision, answer = std::move(answer)](bool mayClose) {
    // Lowered before the answer is given, so code reacting to the answer can start a new close.
    decision->Release();
    answer(mayClose);
  };
  std::vector<DocumentPtr> dirty;
  for (std::size_t i = 0; i < documents_.Count(); ++i) {
    if (documents_[i]->IsDirty()) dirty.push_back(documents_[i]);
  }
  CloseDirtyInTurn(std::move(dirty), 0, std::move(decided));
}

// One step through the unsaved documents: asks about dirty[next] and goes on with next + 1, after
// the save if there is one. With two documents it asks at 0 and 1 and moves on to StopRunsAndClose
// at 2. Cancel or a failed save ends the walk; what was saved before stays saved.
void ShellViewModel::CloseDirtyInTurn(std::vector<DocumentPtr> dirty, std::size_t next, Answer answer) {
  if (next == dirty.size()) return StopRunsAndClose(std::move(answer));
  const DocumentPtr document = dirty[next];
  SetActiveDocument(document);
  switch (confirmUnsaved_.Handle(Unit{})) {
    case SaveDiscardCancel::Cancel:
      return answer(false);
    case SaveDiscardCancel::Discard:
      // A discarded document stays in the list with its changes, so cancelling at a later document
      // loses nothing.
      return CloseDirtyInTurn(std::move(dirty), next + 1, std::move(answer));
    case SaveDiscardCancel::Save:
      return SaveAsync(document, [this, dirty, next, answer](bool saved) {
        if (!saved) return answer(false);
        CloseDirtyInTurn(dirty, next + 1, answer);
      });
  }
}

void ShellViewModel::StopRunsAndClose(Answer answer) {
  std::vector<DocumentPtr> busy;
  for (std::size_t i = 0; i < documents_.Count(); ++i) {
    if (documents_[i]->Editor().IsBusy()) busy.push_back(documents_[i]);
  }
  if (busy.empty()) return answer(true);
  // One question covers the busy documents together, and a refusal answers false before a stop has
  // been requested.
  if (!confirmStopRuns_.Handle(QString::fromLatin1(kStopToExit))) return answer(false);
  for (const DocumentPtr& document : busy) document->SetIsStopping(true);
  // The number of parts is fixed before the first stop, so one that finishes immediately cannot
  // complete the task early.
  auto task = std::make_shared<StopTask>(busy.size());
  // A stop that fails still finishes its part, so the waiting window always closes.
  for (const DocumentPtr& document : busy) {
    document->Editor().StopAsync([task](std::exception_ptr) { task->FinishPart(); });
  }
  stoppingRuns_.Handle(task);
  answer(true);
}

// ---- source mode ----

FlowProjection ShellViewModel::Project(FlowDocumentViewModel& document) const {
  IFlowDocumentEditor& editor = document.Editor();
  return services_.Codec->TryProject(document.Metadata(), editor.Graph(), editor.Variables(), document.Format());
}

void ShellViewModel::ShowCode() {
  if (!active_ || active_->IsCodeMode()) return;
  // Rendered before the mode changes: if that fails, the document stays on the canvas and the user
  // gets the reason.
  const FlowProjection projection = Project(*active_);
  if (projection.Ok) {
    active_->EnterCodeMode(ToQString(projection.Text));
  } else {
    Message(QStringLiteral("Can't show this flow's source: ") + ToQString(projection.Error.value_or("")));
  }
}

void ShellViewModel::ShowCanvas() {
  if (!active_ || !active_->IsCodeMode()) return;
  const DocumentPtr document = active_;
  // Source that does not apply keeps the source view open with its error.
  if (TryApplyCode(*document) && document->IsCodeMode()) document->SetIsCodeMode(false);
}

void ShellViewModel::RevertCode() {
  if (!active_ || !active_->IsCodeMode()) return;
  // Drops the typed source by rendering the graph again, which still holds the last state that
  // applied. If rendering fails, the typed text stays and the error is set beside it.
  const FlowProjection projection = Project(*active_);
  if (projection.Ok) {
    active_->ReloadCode(ToQString(projection.Text));
  } else {
    active_->Code().SetError(ToQString(projection.Error.value_or("")));
  }
}

// Saving renders the graph and not the text, so modified source must be applied first or the file
// would miss it. False means the caller must not write.
bool ShellViewModel::EnsureCodeApplied(FlowDocumentViewModel& document) {
  if (!document.IsCodeMode() || !document.Code().IsModified()) return true;
  return TryApplyCode(document);
}

// Turns edited source into a new graph and editor, all or nothing: parse, render again if the flow
// was laid out, fill a new editor, then replace the old one. The failures reported before the
// replacement set the source error and leave the document's editor as it was. True also means
// there was nothing to apply.
bool ShellViewModel::TryApplyCode(FlowDocumentViewModel& document) {
  FlowCodeViewModel& code = document.Code();
  if (!document.IsCodeMode() || !code.IsModified()) return true;
  if (document.Editor().IsBusy()) {
    code.SetError(QStringLiteral("Stop the run before applying source edits."));
    return false;
  }
  FlowParse parse = services_.Codec->TryParse(ToStdString(code.Text()), document.Format());
  if (!parse.Ok) {
    code.SetError(ToQString(parse.Error.value_or("")));
    return false;
  }
  FlowDocument& parsed = *parse.Document;
  std::optional<QString> rendered;
  // The flow was arranged during parsing, so the typed text lacks the result. It is rendered now,
  // while a failure can still be reported without having changed the document, and shown after the
  // replacement.
  if (parse.LaidOut) {
    const FlowProjection projection =
        services_.Codec->TryProject(parsed.Metadata, parsed.Graph, parsed.Variables, document.Format());
    if (!projection.Ok) {
      code.SetError(ToQString(projection.Error.value_or("")));
      return false;
    }
    rendered = ToQString(projection.Text);
  }
  std::shared_ptr<IFlowDocumentEditor> editor;
  try {
    editor = services_.Editors(parsed.Graph);
    editor->Hydrate();
    editor->HydrateVariables(parsed.Variables);
  } catch (const std::exception& error) {
    // No document has taken over the half-filled editor, so it is disposed here; null means the
    // factory itself threw.
    if (editor) editor->Dispose();
    code.SetError(ToQString(error.what()));
    return false;
  }
  document.ReplaceEditor(std::move(editor), parsed.Metadata);
  if (rendered) {
    document.ReloadCode(*rendered);
  } else {
    code.MarkApplied();
  }
  return true;
}

// ---- projects and inner flows ----

void ShellViewModel::HandleProjectArtifact(const ProjectArtifact& artifact) {
  // Flows open in a tab, and artifacts that need the runtime get an explanation; others are
  // ignored.
  if (artifact.KindId == "flow") {
    OpenByPathAsync(ToQString(artifact.Path), [] {});
  } else if (artifact.Capability == ProjectArtifactCapability::RuntimeRequired) {
    const QString text = ToQString(artifact.Name) +
                         QStringLiteral(" is a deployment document. Install Quorb Runtime to open and manage it.");
    std::weak_ptr<bool> alive = alive_;
    // Not waited for: the explorer's selection goes on while the message is up.
    ui_.Post([this, alive, text] {
      if (alive.lock()) Message(text);
    });
  }
}

// Gives the path of the named flow directly inside `folder`, or none if it would land elsewhere.
// In /p, n1 gives /p/n1.quorbflow; ../n1 normalizes to /n1.quorbflow, whose parent is not /p, and
// a/n1 has the parent /p/a, so both give none.
std::optional<QString> ShellViewModel::TryResolveBeside(const QString& folder, const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return std::nullopt;
  std::error_code error;
  const fs::path base = fs::absolute(ToPath(folder), error).lexically_normal();
  if (error) return std::nullopt;
  const fs::path target = (base / ToPath(name + QStringLiteral(".quorbflow"))).lexically_normal();
  fs::path directory = target.parent_path();
  fs::path expected = base;
  // A folder written as /p/ has an empty last component while the target's parent is /p; dropping
  // it makes the two comparable.
  if (expected.has_filename() == false) expected = expected.parent_path();
  if (directory != expected) return std::nullopt;
  return FromPath(target);
}

// Opens the flow a node refers to. A relative link is resolved against this document's folder. A
// node with a blank link gets a file named after its id beside the document, created if it is not
// there, then linked and opened. That needs a folder, so a document without a path ends with a
// message.
void ShellViewModel::HandleOpenInnerFlowAsync(const DocumentPtr& given, const QString& nodeId, Done done) {
  const DocumentPtr document = given;  // the caller may hand in active_ itself, which this changes
  try {
    IFlowDocumentEditor& editor = document->Editor();
    const std::optional<std::string> parameter = editor.TryGetFlowParameter(nodeId);
    if (!parameter) return done();
    std::optional<QString> folder;
    if (document->CurrentPath()) folder = FromPath(fs::absolute(ToPath(*document->CurrentPath())).parent_path());
    const QString linked = ToQString(*parameter);
    if (!linked.trimmed().isEmpty()) {
      const fs::path link = ToPath(linked);
      if (link.is_absolute()) return OpenByPathAsync(linked, std::move(done));
      if (!folder) {
        Message(QStringLiteral("Save this flow first to resolve its relative inner-flow path."));
        return done();
      }
      return OpenByPathAsync(FromPath(ToPath(*folder) / link), std::move(done));
    }
    if (!folder) {
      Message(QStringLiteral("Save this flow first so its inner flow can be created beside it."));
      return done();
    }
    const std::optional<QString> target = TryResolveBeside(*folder, nodeId);
    if (!target) {
      Message(QString::fromUtf8("Can't create an inner flow for this node — its id is not a valid file name."));
      return done();
    }
    // Weak, since the tab may close while the blank file is being written; nothing is linked or
    // opened then.
    std::weak_ptr<FlowDocumentViewModel> weakDocument = document;
    auto link = [this, weakDocument, nodeId, folder = *folder, target = *target, done] {
      const DocumentPtr owner = weakDocument.lock();
      if (!owner) return done();
      // Stored relative, so both files can be moved together: /p/n1.quorbflow seen from /p becomes
      // n1.quorbflow.
      const QString relative = FromPath(ToPath(target).lexically_relative(ToPath(folder)));
      IFlowDocumentEditor& editor = owner->Editor();
      // A change that was not made stops the chain only while a run is on; otherwise the flow
      // opens all the same.
      if (!editor.SetNodeParameter(nodeId, "flow", ToStdString(relative)) && editor.IsBusy()) {
        Message(QStringLiteral("Stop the run before linking the inner flow, then open it again from the node."));
        return done();
      }
      OpenByPathAsync(target, done);
    };
    // An existing file is linked as it is. This also makes the message above work: after a link
    // refused during a run the file is there, and the next try goes straight to linking.
    if (services_.Files->Exists(ToStdString(*target))) return link();
    WriteBlankFlowAsync(*target, [link, done](bool written) {
      if (written) {
        link();
      } else {
        done();
      }
    });
  } catch (const std::exception& error) {
    Message(ToQString(error.what()));
    done();
  }
}

// Writes an empty flow without opening it. The flow is built here and handed over whole; this
// thread does not touch it again once the pool has it.
void ShellViewModel::WriteBlankFlowAsync(const QString& path, Answer answer) {
  auto flow = std::make_shared<FlowDocument>();
  flow->Metadata = NewMetadata();
  flow->Graph = std::make_shared<GraphModel>(services_.Registry);
  flow->Format = FlowFormat::Yaml;
  std::shared_ptr<const IFlowFileService> files = services_.Files;
  const std::string file = ToStdString(path);
  OnPool<bool>(
      [files, flow, file] {
        files->WriteNewAsync(file, *flow, {});
        return true;
      },
      [answer](bool) { answer(true); },
      [this, answer](std::exception_ptr error) {
        const std::optional<QString> message = FileOrFormatMessage(error);
        if (!message) std::rethrow_exception(error);
        Message(*message);
        answer(false);
      });
}

void ShellViewModel::OpenProjectAsync(Done done) {
  if (!services_.Explorer) return done();
  const std::optional<QString> folder = openProject_i_.Handle(Unit{});
  if (!folder) return done();
  // The explorer serves the whole application and may still report after the shell has gone.
  std::weak_ptr<bool> alive = alive_;
  services_.Explorer->OpenAsync(*folder, {}, [this, alive, done](std::exception_ptr error) {
    if (!alive.lock()) return;
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        Message(ToQString(e.what()));
      }
    }
    done();
  });
}

// Three steps in a row: create the project on the pool, show it in the explorer, open its stub
// flow. A failure reports its message and skips the rest; the shell removes nothing that was
// already created.
void ShellViewModel::CreateProjectAsync(Done done) {
  if (!services_.Explorer || !services_.Scaffold) return done();
  const std::optional<NewProjectRequest> request = newProject_i_.Handle(Unit{});
  if (!request) return done();
  std::shared_ptr<const ProjectScaffold> scaffold = services_.Scaffold;
  const std::string name = ToStdString(request->ProjectName);
  std::string root;
  try {
    root = fs::absolute(ToPath(request->ParentDirectory) / ToPath(request->ProjectName.trimmed())).string();
  } catch (const fs::filesystem_error& error) {
    Message(ToQString(error.what()));
    return done();
  }
  auto fail = [this, done](std::exception_ptr error) {
    const std::optional<QString> message = ProjectMessage(error);
    if (!message) std::rethrow_exception(error);
    Message(*message);
    done();
  };
  OnPool<std::shared_ptr<ScaffoldResult>>(
      [scaffold, root, name] { return std::make_shared<ScaffoldResult>(scaffold->CreateProjectAsync(root, name, {})); },
      [this, done, fail](std::shared_ptr<ScaffoldResult> created) {
        std::weak_ptr<bool> alive = alive_;
        services_.Explorer->OpenAsync(ToQString(created->ProjectRoot), {},
                                      [this, alive, created, done, fail](std::exception_ptr error) {
                                        if (!alive.lock()) return;
                                        if (error) return fail(error);
                                        OpenByPathAsync(ToQString(created->StubFlowPath), done);
                                      });
      },
      fail);
}

// ---- disposal ----

void ShellViewModel::StopAllRunsAsync(Done done) {
  std::vector<DocumentPtr> busy;
  for (std::size_t i = 0; i < documents_.Count(); ++i) {
    if (documents_[i]->Editor().IsBusy()) busy.push_back(documents_[i]);
  }
  // With no run going on, `done` is called right here and not posted.
  if (busy.empty()) return done();
  auto task = std::make_shared<StopTask>(busy.size());
  // Posted, so that `done` never runs inside a stop's release; the dispatcher outlives the shell.
  task->OnCompleted([&ui = ui_, alive = std::weak_ptr<bool>(alive_), done = std::move(done)] {
    ui.Post([alive, done] {
      if (alive.lock()) done();
    });
  });
  for (const DocumentPtr& document : busy) {
    document->SetIsStopping(true);
    // A stop that fails still finishes its part: the process ends either way.
    document->Editor().StopAsync([task](std::exception_ptr) { task->FinishPart(); });
  }
}

// Requests a stop from the busy editors before the first wait, so they wind down side by side; the
// waiting then blocks the calling thread. A second call returns at once, so the destructor may
// follow an explicit call.
void ShellViewModel::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  *alive_ = false;
  // Expires the weak pointers held by posted work and callbacks, which then return without
  // touching the shell.
  alive_.reset();
  editorSubscriptions_.Dispose();
  artifactRequests_.Dispose();
  activeSubscriptions_.Dispose();
  for (std::size_t i = 0; i < documents_.Count(); ++i) {
    const DocumentPtr& document = documents_[i];
    if (document->Editor().IsBusy()) {
      // Exiting while the run is still stopping: its editor stays until the engine has let go of it.
      settling_.push_back(document->EditorPtr());
      document->Editor().StopAsync([](std::exception_ptr) {});
    }
    document->Dispose();
  }
  // Waited for while `settling_` still holds the editors, so none is destroyed under an engine
  // that is still using it.
  for (const std::shared_ptr<IFlowDocumentEditor>& editor : settling_) editor->WaitUntilEngineReleased();
  settling_.clear();
}

}  // namespace quorb
