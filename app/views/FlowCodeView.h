// The source view of a flow tab: a source editor showing the flow as JSON or YAML with colouring, line numbers
// and a status line, kept in step with the tab's source text in both directions.
//
// One instance lives in the main window and is bound to the active tab's source text; switching tabs binds it
// anew. The view copies text both ways and never both at once: an updating flag is set while it copies, so what
// it writes into the view model does not come back into the editor, and what it writes into the editor does not
// go back. It refers to its view model without owning it and lets go of it when the view model's notifier is
// destroyed. UI thread only.
//
// Flows can be megabytes long, so an edit must not cost a pass over the whole text. The view keeps its own copy
// of the editor's text and patches it from the editor's before-edit notices (where the edit lands, how long it
// is); once the editor has handled the event that edited it, the patched copy goes into the view model, once
// per event. The editor control reports every edit to assistive technology with a character count from the
// start of the text; while none is active, the view turns those reports off and gives the editor a plain
// accessible interface, and turns them back on when one becomes active.
#pragma once

#include "app/views/IFlowCodeViewModel.h"
#include "mvvm/Disposable.h"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>

class QLabel;
class QsciLexer;
class QsciScintilla;

namespace quorb::views {

class FlowCodeView : public QWidget {
  Q_OBJECT
public:
  explicit FlowCodeView(QWidget* parent = nullptr);
  ~FlowCodeView() override;

  // Binds the view to `viewModel`: colouring for its format, the editor showing its text, edits flowing into
  // it, its changes into the editor, its read-only state, status and error into the view. nullptr (another
  // kind of data context, or none) unbinds: the editor keeps its text and edits go nowhere. UI thread only.
  void SetDataContext(IFlowCodeViewModel* viewModel);

  // Unbinds and drops the colouring; the next SetDataContext installs it anew. Called when the view leaves the
  // window and at destruction. UI thread only.
  void TearDown();

  // The editor control (named "Editor"), the status text and the error text. UI thread only.
  QsciScintilla& Editor() const { return *editor_; }
  QLabel& StatusLabel() const { return *status_; }
  QLabel& ErrorLabel() const { return *error_; }

  // The first installed family of the view's font list ("Cascadia Mono", "Consolas", "Menlo",
  // "DejaVu Sans Mono", then the system's monospace font). UI thread only.
  static QString MonospaceFamily();

private:
  struct Highlighting;
  class AccessibilityWatch;

  // A text insertion the editor announced and has not been copied yet: its place in bytes and in UTF-16 units.
  struct PendingInsert {
    std::ptrdiff_t bytePosition = 0;
    std::ptrdiff_t byteLength = 0;
    qsizetype offset = 0;
  };

  // Unbinds; edits not yet delivered go to the old view model first unless it is going away.
  void Unwire(bool deliverEdits = true);
  void ApplyAccessibility(bool assistiveTechnologyActive);
  void OnEditorAboutToChange(std::ptrdiff_t position, int modificationType, std::ptrdiff_t length);
  // After the editor has handled an event, or when the event loop turns after edits from code: the line-number
  // margin and the view model catch up with the edits.
  void AfterEdits();
  // Brings the copy of the editor's text up to date: the pending insertion, and a fresh copy if it drifted.
  void CatchUpText();
  // Replaces `removed` units at `offset` of the copy with `inserted`. UI thread only.
  void SpliceText(qsizetype offset, qsizetype removed, QStringView inserted);
  void DeliverEdits();
  qsizetype Utf16Offset(std::ptrdiff_t bytePosition) const;
  void SetEditorText(const QString& text);
  void InstallHighlighting();
  void ApplyFormat(FlowFormat format);
  void ApplyEditorLook();
  void RefreshStatus();
  void OnViewModelTextChanged();
  void UpdateLineNumberWidth();

  QsciScintilla* editor_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* error_ = nullptr;
  std::unique_ptr<Highlighting> highlighting_;
  std::unique_ptr<AccessibilityWatch> accessibilityWatch_;
  IFlowCodeViewModel* viewModel_ = nullptr;
  QPointer<ObservableObject> notifier_;
  DisposableBag subscriptions_;
  bool updating_ = false;
  // The editor's text as far as the view model is concerned; shares its data with the view model's text until
  // the next edit.
  QString text_;
  // The buffer the next edit of a text the view model holds is written into.
  QString spare_;
  std::optional<PendingInsert> pendingInsert_;
  bool editsPending_ = false;  // text_ holds edits the view model has not had yet
  bool afterEditsQueued_ = false;
  bool edited_ = false;  // the editor changed since AfterEdits last ran
  int lineNumberDigits_ = 0;
};

}  // namespace quorb::views
