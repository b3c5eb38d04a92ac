// MainWindowCanvasInput: the main window's handling of the node canvas — its keys, double click and breakpoint
// gutter, copy, cut and paste through the clipboard, and the active editor's focus and reveal requests.
#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/ShellViewModel.h"
#include "editor/GraphEditorViewModel.h"
#endif
#include "app/views/CanvasKeys.h"
#include "app/views/NodeCanvas.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QKeyEvent;

namespace quorb::views {

// Everything here reaches the editor of the shell's active document, and runs a command only while its
// enabling condition holds (as its button would); a command reports its own failures on the editor's status
// line, so nothing here shows an error. Requests that must act after the current input event (the double
// click's edit, focus, reveal) are posted to the event loop. The canvas outlives this object. UI thread only.
class MainWindowCanvasInput final : public QObject {
  Q_OBJECT

public:
  // Installs the key and press handlers on `canvas`. UI thread only.
  explicit MainWindowCanvasInput(NodeCanvas& canvas);
  ~MainWindowCanvasInput() override;

  // Follows `shell` from now on (none: keys and presses are ignored). UI thread only.
  void BindShell(ShellViewModel* shell);
  // Serves the focus and reveal requests of `editor`, the shell's active one, from now on. UI thread only.
  void BindEditor(editor::GraphEditorViewModel* editor);

  // A key press nothing inside the canvas handled: the key table's action on the active editor, unless the
  // document is in code mode. Whether the key was handled. UI thread only.
  bool OnCanvasKeyDown(const QKeyEvent& event);
  // A press on the canvas before the canvas sees it: a double click posts the node's edit; a single left
  // click on a breakpoint gutter toggles the node's breakpoint and takes the press (no selection, no drag).
  // Whether the press was taken. UI thread only.
  bool OnCanvasPointerPressed(const NodeCanvas::PointerPress& press);

  // Places the editor's selection on the clipboard as plain text; true when the clipboard took it, false when
  // nothing is selected or the clipboard refused. UI thread only.
  bool CopySelection(editor::GraphEditorViewModel& editor);
  // Hands the clipboard's text to the editor's paste; nothing while the editor is busy, and a refused text
  // changes nothing. UI thread only.
  void PasteSelection(editor::GraphEditorViewModel& editor);

  // The Edit menu's Cut, Copy and Paste, on the active document's editor. UI thread only.
  void OnCutClick();
  void OnCopyClick();
  void OnPasteClick();

  // The clipboard used; null behaves as a window without a clipboard. UI thread only.
  std::shared_ptr<IPlainTextClipboard> Clipboard = std::make_shared<SystemPlainTextClipboard>();

private:
  editor::GraphEditorViewModel* ActiveEditor() const;
  bool IsCodeMode() const;

  NodeCanvas& canvas_;
  QPointer<ShellViewModel> shell_;
  std::vector<Disposable> editorRequests_;
};

}  // namespace quorb::views
