// MainWindowInteractions: pickers, modal windows and the output windows that answer the view models.
#include "app/views/MainWindowInteractions.h"

#include "app/shell/SecretsSettingsViewModel.h"
#include "app/views/FlowRunInputsWindow.h"
#include "app/views/MessageDialogs.h"
#include "app/views/NewProjectWindow.h"
#include "app/views/NodeOutputWindow.h"
#include "app/views/NodeRunInputsWindow.h"
#include "app/views/NodeWizardWindow.h"
#include "app/views/ProjectConfigWindow.h"
#include "app/views/SettingsWindow.h"
#include "app/views/StoppingRunsWindow.h"

#include <QFileDialog>
#include <QScreen>
#include <QTimer>

namespace quorb::views {
namespace {

// Answers what the shell and the active editor ask by showing pickers, modal dialogs and output
// windows over one owner window. Each bind call drops the earlier registrations of its own kind
// and installs new ones, and a modal answer goes back as the handler's return value. Output
// windows work differently: they stay open after the handler has answered, and survive a change of
// editor. A map keyed by view model keeps one window for each output, and its entry leaves when
// the window reports that it closed.
const QString kFlowFilter = QStringLiteral("Quorb Flow (*.quorbflow)");

// Qt's static pickers return an empty string when the user cancels; that becomes none here.
std::optional<QString> LocalPath(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace

MainWindowInteractions::MainWindowInteractions(QWidget& owner) : owner_(owner) {}

// Handlers go first, so no question can open a new window while the open ones are being deleted.
// Windows deleted here do not publish Closed(), since their link to OnOutputWindowClosed is cut;
// that method would also erase the very entry the loop stands on.
MainWindowInteractions::~MainWindowInteractions() {
  editorHandlers_.clear();
  shellHandlers_.clear();
  // Open output windows go first: they show view models the map keeps alive, and must not call back here.
  for (auto& [output, open] : outputs_) {
    // The pointer reads null once Qt has deleted the window, for instance as a child of the owner,
    // which prevents a second delete.
    if (!open.window) continue;
    // Only our own link: a blanket disconnect would also cut the style's cleanup on destroyed().
    QObject::disconnect(open.window.data(), &NodeOutputWindow::WindowClosed, nullptr, nullptr);
    delete open.window.data();
  }
}

std::optional<QString> MainWindowInteractions::PickFlowFile(QWidget& owner) {
  return LocalPath(QFileDialog::getOpenFileName(&owner, QStringLiteral("Open Flow"), QString(), kFlowFilter));
}

// Builds the dialog by hand because the static save picker takes no default suffix. With it, a
// typed name such as "orders" comes back as "orders.quorbflow".
std::optional<QString> MainWindowInteractions::PickSaveFlowFile(QWidget& owner, const QString& suggestedName) {
  QFileDialog dialog(&owner, QStringLiteral("Save Flow As"), QString(), kFlowFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("quorbflow"));
  dialog.selectFile(suggestedName);
  // The empty check guards constFirst() below, which must not be called on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return LocalPath(dialog.selectedFiles().constFirst());
}

std::optional<QString> MainWindowInteractions::PickProjectFolder(QWidget& owner) {
  return LocalPath(QFileDialog::getExistingDirectory(&owner, QStringLiteral("Open Quorb Project")));
}

void MainWindowInteractions::BindShell(ShellViewModel* shell) {
  shellHandlers_.clear();
  if (!shell) return;
  QWidget* owner = &owner_;
  auto& h = shellHandlers_;
  // The picker handlers capture `this` and read the picker member when asked, so a picker replaced
  // after binding is used without binding again.
  h.push_back(shell->OpenFlowInteraction().RegisterHandler([this](const Unit&) { return OpenFlowPicker(owner_); }));
  h.push_back(shell->OpenProjectInteraction().RegisterHandler([this](const Unit&) { return OpenProjectPicker(owner_); }));
  h.push_back(shell->NewProjectInteraction().RegisterHandler([owner](const Unit&) { return NewProjectWindow::Ask(owner); }));
  h.push_back(shell->SaveFlowAsInteraction().RegisterHandler(
      [this](const QString& suggested) { return SaveFlowPicker(owner_, suggested); }));
  h.push_back(shell->ConfirmUnsavedInteraction().RegisterHandler([owner](const Unit&) { return PromptUnsaved(owner); }));
  h.push_back(shell->ConfirmStopRunsInteraction().RegisterHandler([owner](const QString& question) {
    return Confirm(owner, QStringLiteral("Run in progress"), question, QStringLiteral("Stop"));
  }));
  h.push_back(shell->StoppingRunsInteraction().RegisterHandler([owner](const std::shared_ptr<StopTask>& task) {
    StoppingRunsWindow::WaitFor(task, owner);
    return Unit{};
  }));
  h.push_back(shell->ShowMessageInteraction().RegisterHandler([owner](const QString& message) {
    ShowMessage(owner, QStringLiteral("Error"), message);
    return Unit{};
  }));
  h.push_back(shell->ShowSettingsInteraction().RegisterHandler([owner](const std::shared_ptr<ObservableObject>& settings) {
    // The page arrives as its base type. One of another kind, or null, shows nothing, yet the
    // shell still gets its answer.
    if (auto* viewModel = dynamic_cast<SettingsViewModel*>(settings.get())) SettingsWindow::Show(owner, *viewModel);
    return Unit{};
  }));
  h.push_back(shell->EditVariablesInteraction().RegisterHandler([owner](const std::shared_ptr<ProjectConfigViewModel>& config) {
    if (config) ProjectConfigWindow::Show(owner, *config);
    return Unit{};
  }));
}

// Touches only the editor's registrations: the shell's stay in force, and output windows opened
// for the previous editor remain in the map.
void MainWindowInteractions::BindEditor(editor::GraphEditorViewModel* editor) {
  editorHandlers_.clear();
  if (!editor) return;
  QWidget* owner = &owner_;
  auto& h = editorHandlers_;
  h.push_back(editor->EditNodeInteraction().RegisterHandler([owner](const std::shared_ptr<editor::NodeWizardViewModel>& wizard) {
    NodeWizardWindow window(owner);
    window.SetDataContext(wizard);
    // exec() runs its own event loop until the window closes, so the editor waits here and the
    // result is read while the window still exists.
    window.exec();
    return window.Result();
  }));
  h.push_back(editor->NodeRunInputsInteraction().RegisterHandler(
      [owner](const std::shared_ptr<editor::NodeRunInputsViewModel>& inputs) {
        NodeRunInputsWindow window(inputs, owner);
        window.exec();
        return window.Result();
      }));
  h.push_back(editor->FlowRunInputsInteraction().RegisterHandler(
      [owner](const std::shared_ptr<editor::FlowRunInputsViewModel>& inputs) {
        FlowRunInputsWindow window(inputs, owner);
        window.exec();
        return window.Result();
      }));
  // True comes only from the confirming button; Cancel, Escape and closing by the frame all answer
  // false.
  h.push_back(editor->ConfirmScopeDeleteInteraction().RegisterHandler([owner](const editor::ScopeDeleteConfirmViewModel& prompt) {
    return Confirm(owner, QStringLiteral("Delete scope pair"), prompt.Message(), QStringLiteral("Delete both"));
  }));
  h.push_back(editor->ConfirmContractDeleteInteraction().RegisterHandler(
      [owner](const editor::FlowContractDeleteConfirmViewModel& prompt) {
        return Confirm(owner, QStringLiteral("Delete flow contract"), prompt.Message(), QStringLiteral("Delete both"));
      }));
  // Answers as soon as the window is up, without waiting for it to close; the closing is told
  // later through the output's Closed().
  h.push_back(editor->ShowOutputInteraction().RegisterHandler([this](const std::shared_ptr<editor::NodeOutputViewModel>& output) {
    ShowOutputWindow(output);
    return Unit{};
  }));
}

void MainWindowInteractions::ShowOutputWindow(const std::shared_ptr<editor::NodeOutputViewModel>& output) {
  if (!output) return;
  // An entry whose window is already gone does not count: the code falls through, and the lookup
  // below reuses that entry for a new window.
  if (auto it = outputs_.find(output.get()); it != outputs_.end() && it->second.window) {
    it->second.window->show();
    it->second.window->raise();
    it->second.window->activateWindow();
    return;
  }
  auto* window = new NodeOutputWindow(&owner_);
  // Closing deletes the window, so it is held elsewhere only through guarded pointers.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetDataContext(output.get());
  const editor::NodeOutputViewModel* key = output.get();
  OpenOutput& open = outputs_[key];
  // The window was given a raw pointer, so this reference keeps the view model alive while it is
  // shown. It also keeps the address used as key from passing to another output.
  open.output = output;
  open.window = window;
  // The close is posted so it runs after the editor's current operation.
  QPointer<NodeOutputWindow> guarded = window;
  open.closeRequest = output->CloseRequested().Subscribe([guarded](const Unit&) {
    // The window is the timer's context, so one deleted before the event loop gets here drops the
    // close.
    QTimer::singleShot(0, guarded.data(), [guarded] {
      if (guarded) guarded->close();
    });
  });
  // With the window as context too, the connection ends when the window does.
  QObject::connect(window, &NodeOutputWindow::WindowClosed, window, [this, key] { OnOutputWindowClosed(key); });
  // Over the main window, where the user looks, not where the desktop would put a window without a place.
  std::vector<QPoint> taken;
  for (const auto& [other, shown] : outputs_) {
    // The new window is in the map by now, so it is skipped; otherwise its own provisional
    // position would count as taken.
    if (shown.window && shown.window != window) taken.push_back(shown.window->pos());
  }
  // A null screen gives an empty rectangle instead of a null dereference.
  const QScreen* screen = owner_.screen();
  window->move(NodeOutputWindow::PlaceOver(owner_.frameGeometry(), window->size(), taken,
                                           screen ? screen->availableGeometry() : QRect()));
  // Shown only after the move, so it does not first appear elsewhere and then jump.
  window->show();
  window->raise();
  window->activateWindow();
}

void MainWindowInteractions::OnOutputWindowClosed(const editor::NodeOutputViewModel* output) {
  auto it = outputs_.find(output);
  // A repeated signal finds no entry and stops here, so Closed() is published once for each entry.
  if (it == outputs_.end()) return;
  // Moved out and erased before anyone is told, so a Closed() subscriber that shows the same
  // output again gets a new window and entry. The local copy keeps the view model alive until
  // publishing ends.
  OpenOutput open = std::move(it->second);
  outputs_.erase(it);
  // Ended before publishing, so a close request made by a subscriber no longer reaches this
  // window.
  open.closeRequest.Dispose();
  open.output->Closed().Publish(Unit{});
}

}  // namespace quorb::views
