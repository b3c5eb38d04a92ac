// The source view of a flow tab: a source editor showing the flow as JSON or YAML with colouring, line numbers
// and a status line, kept in step with the tab's source text in both directions.
//
// One instance lives in the main window and is bound to the active tab's source text; switching tabs binds it
// anew. The view copies text both ways and never both at once: an updating flag is set while it copies, so what
// it writes into the view model does not come back into the editor, and what it writes into the editor does not
// go back. It refers to its view model without owning it and lets go of it when the view model's notifier is
// destroyed. UI thread only.
#pragma once

#include "app/views/IFlowCodeViewModel.h"
#include "mvvm/Disposable.h"

#include <QPointer>
#include <QWidget>

#include <memory>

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

  void Unwire();
  void InstallHighlighting();
  void ApplyFormat(FlowFormat format);
  void ApplyEditorLook();
  void RefreshStatus();
  void OnEditorTextChanged();
  void OnViewModelTextChanged();
  void UpdateLineNumberWidth();

  QsciScintilla* editor_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* error_ = nullptr;
  std::unique_ptr<Highlighting> highlighting_;
  IFlowCodeViewModel* viewModel_ = nullptr;
  QPointer<ObservableObject> notifier_;
  DisposableBag subscriptions_;
  bool updating_ = false;
};

}  // namespace quorb::views
