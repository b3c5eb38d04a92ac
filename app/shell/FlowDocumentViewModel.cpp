// One open flow tab: dirty tracking, header and title, source mode and editor replacement.
#include "app/shell/FlowDocumentViewModel.h"

#include <QFileInfo>

#include <utility>

namespace quorb {

// Merges the graph editor's change events and the source text's edit events into one dirty flag,
// and builds the tab header from that flag, the name, the path and the stopping state. The editor
// can be swapped during the document's life, so its subscriptions sit in their own bag, apart from
// the source text's. codeEntryDirty_ holds the dirty state that a source reload returns to; saving
// and swapping the editor both overwrite it.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString ToQString(const char* text) { return QString::fromUtf8(text); }

std::optional<QString> ToQString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ToQString(*text);
}

std::string ToStdString(const QString& text) { return text.toUtf8().toStdString(); }

std::optional<std::string> ToStdString(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return ToStdString(*text);
}

FlowDocumentViewModel::FlowDocumentViewModel(std::shared_ptr<IFlowDocumentEditor> editor,
                                             const FlowMetadata& metadata, std::optional<QString> path,
                                             FlowFormat format)
    : editor_(std::move(editor)),
      code_(std::make_unique<FlowCodeViewModel>(format)),
      flowId_(ToQString(metadata.Id)),
      name_(ToQString(metadata.Name)),
      description_(ToQString(metadata.Description)),
      createdAt_(metadata.CreatedAt),
      modifiedAt_(metadata.ModifiedAt),
      format_(format),
      currentPath_(std::move(path)) {
  codeEdits_ = code_->TextEdited().Subscribe([this](const Unit&) { SetDirty(true); });
  SubscribeEditor();
  RefreshHeader();
}

FlowDocumentViewModel::~FlowDocumentViewModel() { Dispose(); }

void FlowDocumentViewModel::SubscribeEditor() {
  editorSubscriptions_.Dispose();
  IFlowDocumentEditor& editor = *editor_;
  editorSubscriptions_.Add(editor.Changed().Subscribe([this](const Unit&) { SetDirty(true); }));
  // Read directly, so the source text matches this editor at once instead of after its next IsBusy
  // change.
  code_->SetIsReadOnly(editor.IsBusy());
  editorSubscriptions_.Add(
      editor.Notifier().WhenChanged("IsBusy", [this, &editor] { code_->SetIsReadOnly(editor.IsBusy()); }));
}

void FlowDocumentViewModel::SetName(std::optional<QString> name) {
  if (SetProperty(name_, std::move(name), "Name")) {
    SetDirty(true);
    // SetDirty rebuilds the header only when the flag flips, so renaming an already dirty tab
    // needs this call.
    RefreshHeader();
  }
}

void FlowDocumentViewModel::SetDescription(std::optional<QString> description) {
  if (SetProperty(description_, std::move(description), "Description")) SetDirty(true);
}

void FlowDocumentViewModel::SetIsStopping(bool stopping) {
  if (SetProperty(isStopping_, stopping, "IsStopping")) RefreshHeader();
}

void FlowDocumentViewModel::SetIsCodeMode(bool codeMode) { SetProperty(isCodeMode_, codeMode, "IsCodeMode"); }

void FlowDocumentViewModel::SetDirty(bool dirty) {
  if (SetProperty(isDirty_, dirty, "IsDirty")) RefreshHeader();
}

QString FlowDocumentViewModel::Title() const { return tabHeader_ + QString::fromUtf8(" — Quorb"); }

void FlowDocumentViewModel::RefreshHeader() {
  QString header;
  // A name of only spaces counts as missing: with path "/a/b.json", dirty and stopping, the header
  // becomes "b.json* — Stopping…".
  if (name_ && !name_->trimmed().isEmpty()) {
    header = *name_;
  } else if (currentPath_ && !QFileInfo(*currentPath_).fileName().isEmpty()) {
    header = QFileInfo(*currentPath_).fileName();
  } else {
    header = QStringLiteral("Untitled");
  }
  if (isDirty_) header += QLatin1Char('*');
  if (isStopping_) header += QString::fromUtf8(" — Stopping…");
  if (SetProperty(tabHeader_, header, "TabHeader")) Announce("Title");
}

FlowMetadata FlowDocumentViewModel::Metadata() const {
  return FlowMetadata{.Id = ToStdString(flowId_),
                      .Name = ToStdString(name_),
                      .Description = ToStdString(description_),
                      .CreatedAt = createdAt_,
                      .ModifiedAt = modifiedAt_};
}

void FlowDocumentViewModel::EnterCodeMode(const QString& text) {
  // Taken on entry, so that typing in a clean document's source can be reverted to clean by
  // ReloadCode.
  codeEntryDirty_ = isDirty_;
  code_->Load(text);
  SetIsCodeMode(true);
}

void FlowDocumentViewModel::ReloadCode(const QString& text) {
  code_->Load(text);
  SetDirty(codeEntryDirty_);
}

void FlowDocumentViewModel::ReplaceEditor(std::shared_ptr<IFlowDocumentEditor> editor, const FlowMetadata& metadata) {
  // The viewport is copied before the exchange, while editor_ is still the old editor and the
  // parameter has not been moved from.
  editor->SetViewportLocation(editor_->ViewportLocation());
  editor->SetViewportZoom(editor_->ViewportZoom());
  // The local keeps the old editor alive until SubscribeEditor has dropped the IsBusy handler,
  // which holds a plain reference to it.
  std::shared_ptr<IFlowDocumentEditor> old = std::exchange(editor_, std::move(editor));
  SubscribeEditor();
  SetProperty(flowId_, ToQString(metadata.Id), "FlowId");
  SetProperty(createdAt_, metadata.CreatedAt, "CreatedAt");
  SetProperty(modifiedAt_, metadata.ModifiedAt, "ModifiedAt");
  // Both fields are stored before either is announced, so a "Name" handler already reads the new
  // description.
  name_ = ToQString(metadata.Name);
  description_ = ToQString(metadata.Description);
  Announce("Name");
  Announce("Description");
  Announce("Editor");
  SetDirty(true);
  codeEntryDirty_ = true;
  // Needed when the document was dirty before: SetDirty then changes nothing, yet the name may be
  // new.
  RefreshHeader();
  old->Dispose();
}

void FlowDocumentViewModel::MarkSaved(const QString& path, const DateTimeOffset& modifiedAt) {
  SetProperty(currentPath_, std::optional<QString>(path), "CurrentPath");
  SetProperty(modifiedAt_, modifiedAt, "ModifiedAt");
  SetDirty(false);
  codeEntryDirty_ = false;
  // Saving a clean, unnamed document to another path changes the header without flipping the dirty
  // flag.
  RefreshHeader();
}

void FlowDocumentViewModel::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  // The handlers capture this document, so they are detached before the stream and the editor shut
  // down.
  editorSubscriptions_.Dispose();
  codeEdits_.Dispose();
  code_->Dispose();
  editor_->Dispose();
}

}  // namespace quorb
