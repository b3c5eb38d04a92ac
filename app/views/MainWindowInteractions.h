// MainWindowInteractions: the main window's answers to the questions its shell and active editor ask.
#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/ShellViewModel.h"
#include "editor/GraphEditorViewModel.h"
#include "editor/NodeOutputViewModel.h"
#endif

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorb::views {

class NodeOutputWindow;

// Registers, on the shell and on its active editor, the handlers that show pickers and dialogs over the
// owner window. Rebinding disposes the previous registrations, so an editor that is no longer active goes
// unanswered. The pickers are members so tests can answer them without a platform dialog. UI thread only.
class MainWindowInteractions final {
public:
  // Asks for one file or folder with `owner` as parent; the local path, or none.
  using OpenPicker = std::function<std::optional<QString>(QWidget& owner)>;
  using SavePicker = std::function<std::optional<QString>(QWidget& owner, const QString& suggestedName)>;

  explicit MainWindowInteractions(QWidget& owner);
  ~MainWindowInteractions();
  MainWindowInteractions(const MainWindowInteractions&) = delete;
  MainWindowInteractions& operator=(const MainWindowInteractions&) = delete;

  // Answers `shell`'s interactions from now on (none answers nothing). UI thread only.
  void BindShell(ShellViewModel* shell);
  // Answers `editor`'s interactions from now on (none answers nothing). UI thread only.
  void BindEditor(editor::GraphEditorViewModel* editor);

  // The pickers the interactions use. UI thread only.
  OpenPicker OpenFlowPicker = &MainWindowInteractions::PickFlowFile;
  SavePicker SaveFlowPicker = &MainWindowInteractions::PickSaveFlowFile;
  OpenPicker OpenProjectPicker = &MainWindowInteractions::PickProjectFolder;

  // The platform pickers. UI thread only.
  static std::optional<QString> PickFlowFile(QWidget& owner);
  static std::optional<QString> PickSaveFlowFile(QWidget& owner, const QString& suggestedName);
  static std::optional<QString> PickProjectFolder(QWidget& owner);

  // Shows the output window of `output`, or brings its open one to the front. UI thread only.
  void ShowOutputWindow(const std::shared_ptr<editor::NodeOutputViewModel>& output);
  // The open output windows, for tests. UI thread only.
  std::size_t OpenOutputWindows() const { return outputs_.size(); }

private:
  struct OpenOutput {
    std::shared_ptr<editor::NodeOutputViewModel> output;
    QPointer<NodeOutputWindow> window;
    Disposable closeRequest;
  };

  void OnOutputWindowClosed(const editor::NodeOutputViewModel* output);

  QWidget& owner_;
  std::vector<Disposable> shellHandlers_;
  std::vector<Disposable> editorHandlers_;
  std::map<const editor::NodeOutputViewModel*, OpenOutput> outputs_;
};

}  // namespace quorb::views
