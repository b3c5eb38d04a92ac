// MainWindowCanvasInput: canvas keys, pointer gestures, the clipboard and the editor's canvas requests.
#include "app/views/MainWindowCanvasInput.h"

#include "app/shell/FlowDocumentEditor.h"
#include "app/shell/FlowDocumentViewModel.h"

#include <QKeyEvent>

#include <any>
#include <exception>
#include <utility>

namespace quorb::views {
namespace {

// Where a revealed node's card is centred, from its top-left corner: about the middle of its header.
constexpr double kRevealOffsetX = 66;
constexpr double kRevealOffsetY = 30;

// Runs `command` when it can run now; otherwise nothing happens.
void Run(ICommand& command, std::any parameter = {}) {
  if (command.CanExecute()) command.ExecuteWith(parameter);
}

// Runs `action` once the current input event has been handled, unless `context` is gone by then.
template <class Action>
void Post(QObject* context, Action action) {
  QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}

}  // namespace

MainWindowCanvasInput::MainWindowCanvasInput(NodeCanvas& canvas) : canvas_(canvas) {
  canvas_.KeyDown = [this](const QKeyEvent& event) { return OnCanvasKeyDown(event); };
  canvas_.PointerPressed = [this](const NodeCanvas::PointerPress& press) { return OnCanvasPointerPressed(press); };
}

MainWindowCanvasInput::~MainWindowCanvasInput() {
  canvas_.KeyDown = nullptr;
  canvas_.PointerPressed = nullptr;
}

void MainWindowCanvasInput::BindShell(ShellViewModel* shell) { shell_ = shell; }

void MainWindowCanvasInput::BindEditor(editor::GraphEditorViewModel* editor) {
  editorRequests_.clear();
  if (!editor) return;
  QPointer<editor::GraphEditorViewModel> requester(editor);
  editorRequests_.push_back(editor->FocusCanvasRequested().Subscribe([this, requester](const Unit&) {
    Post(this, [this, requester] {
      // Dropped when the user moved on to another tab or to the source before it ran.
      if (!requester || !shell_ || ActiveEditor() != requester || IsCodeMode()) return;
      canvas_.setFocus(Qt::OtherFocusReason);
    });
  }));
  editorRequests_.push_back(editor->RevealNodeRequested().Subscribe([this](const editor::GraphEditorViewModel::NodePtr& node) {
    if (!node) return;
    const QPointF location = node->Location();
    Post(this, [this, location] {
      canvas_.BringIntoView({location.x() + kRevealOffsetX, location.y() + kRevealOffsetY}, true);
    });
  }));
}

editor::GraphEditorViewModel* MainWindowCanvasInput::ActiveEditor() const {
  const auto& document = shell_ ? shell_->ActiveDocument() : nullptr;
  auto* editor = document ? dynamic_cast<FlowDocumentEditor*>(&document->Editor()) : nullptr;
  return editor ? &editor->ViewModel() : nullptr;
}

bool MainWindowCanvasInput::IsCodeMode() const {
  const auto& document = shell_ ? shell_->ActiveDocument() : nullptr;
  return document && document->IsCodeMode();
}

bool MainWindowCanvasInput::OnCanvasKeyDown(const QKeyEvent& event) {
  editor::GraphEditorViewModel* editor = ActiveEditor();
  if (!editor || IsCodeMode()) return false;
  switch (CanvasKeyActionFor(event.key(), event.modifiers())) {
    case CanvasKeyAction::None: return false;
    case CanvasKeyAction::Undo: Run(editor->UndoCommand()); break;
    case CanvasKeyAction::Redo: Run(editor->RedoCommand()); break;
    case CanvasKeyAction::Copy: CopySelection(*editor); break;
    case CanvasKeyAction::Cut:
      // Deleting is safe only once the clipboard holds what is deleted.
      if (CopySelection(*editor)) Run(editor->RemoveSelectedNodesCommand());
      break;
    case CanvasKeyAction::Paste: PasteSelection(*editor); break;
    case CanvasKeyAction::SelectAll: Run(editor->SelectAllCommand()); break;
    case CanvasKeyAction::Delete: Run(editor->RemoveSelectedNodesCommand()); break;
  }
  return true;
}

bool MainWindowCanvasInput::OnCanvasPointerPressed(const NodeCanvas::PointerPress& press) {
  editor::GraphEditorViewModel* editor = ActiveEditor();
  if (!editor || press.Button != Qt::LeftButton || !press.Node) return false;
  if (press.ClickCount == 2) {
    // The wizard opens after the canvas has had the press.
    QPointer<editor::GraphEditorViewModel> target(editor);
    Post(this, [target, node = press.Node] {
      if (target) Run(target->EditNodeCommand(), node);
    });
    return false;
  }
  if (press.ClickCount == 1 && press.OnBreakpointGutter) {
    Run(editor->ToggleBreakpointCommand(), press.Node);
    return true;
  }
  return false;
}

bool MainWindowCanvasInput::CopySelection(editor::GraphEditorViewModel& editor) {
  const std::optional<QString> text = editor.CopySelection();
  if (!text || !Clipboard) return false;
  try {
    return Clipboard->Place(*text);
  } catch (const std::exception&) {
    return false;  // a clipboard that failed holds nothing of ours
  }
}

void MainWindowCanvasInput::PasteSelection(editor::GraphEditorViewModel& editor) {
  if (editor.IsBusy() || !Clipboard) return;
  // The editor decides what a graph selection is; text it refuses pastes nothing and says nothing.
  try {
    if (const std::optional<QString> text = Clipboard->Text()) editor.PasteSelection(*text);
  } catch (const std::exception&) {
    // Nothing was pasted, and a paste that did not happen needs no message.
  }
}

void MainWindowCanvasInput::OnCutClick() {
  editor::GraphEditorViewModel* editor = ActiveEditor();
  if (editor && CopySelection(*editor)) Run(editor->RemoveSelectedNodesCommand());
}

void MainWindowCanvasInput::OnCopyClick() {
  if (editor::GraphEditorViewModel* editor = ActiveEditor()) CopySelection(*editor);
}

void MainWindowCanvasInput::OnPasteClick() {
  if (editor::GraphEditorViewModel* editor = ActiveEditor()) PasteSelection(*editor);
}

}  // namespace quorb::views
