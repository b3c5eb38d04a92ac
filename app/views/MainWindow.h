// MainWindow: the application's one window — frameless title bar with menus, flow tabs, toolbar, side panel,
// canvas, source view, inspector, run panel and status bar — bound to the shell and the active editor.
#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/ShellViewModel.h"
#include "editor/GraphEditorViewModel.h"
#include "editor/NodePaletteViewModel.h"
#endif
#include "app/views/RunPanelView.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QShortcut;
class QTabBar;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;

namespace quorb::views {

class ElidedLabel;
class FlowCodeView;
class IFlowCodeViewModel;
class InspectorView;
class MainWindowCanvasInput;
class MainWindowInteractions;
class NodeCanvas;

// The main window. Its data context is the shell; the editor area follows the shell's active editor, so a
// tab switch rebinds toolbar, canvas, panels, inspector, run panel and status bar at once. The window builds
// its whole tree once; later changes only reach it through the view models' notifications. Questions the
// view models ask (their interactions) are answered by MainWindowInteractions. UI thread only.
class MainWindow final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kTitleBarHeight = 32;
  static constexpr int kResizeBorder = 5;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Binds the window to `shell` (none unbinds). The shell outlives the binding. UI thread only.
  void SetDataContext(ShellViewModel* shell);
  ShellViewModel* DataContext() const { return shell_; }
  // The active editor the editor area shows, or none. UI thread only.
  editor::GraphEditorViewModel* Editor() const { return editor_; }

  // The node types the library lists. Until editors carry their own palette, the window keeps one palette
  // per editor over these. UI thread only.
  void SetNodeDefinitions(std::shared_ptr<const INodeDefinitionProvider> definitions);
  class PaletteView& Palette() const { return *paletteView_; }

  // Caption button actions. UI thread only.
  void OnMinimizeClick();
  void OnMaximizeClick();
  void OnCloseClick();
  // Whether a press on `source` at `position` (its own coordinates) belongs to a control of the title bar —
  // a button, a menu or an item of the menu bar — which handles its own clicks. UI thread only.
  static bool IsInteractiveTitleBarSource(const QObject* source, QPointF position);
  // Starts the desktop's interactive move of the window; replaceable for tests. UI thread only.
  std::function<void(QWindow&)> StartSystemMove = [](QWindow& window) { window.startSystemMove(); };

  // The parts, for tests and for the window's behaviour. UI thread only.
  QFrame& TitleBar() const { return *titleBar_; }
  QMenuBar& Menus() const { return *menuBar_; }
  QMenu& FileMenu() const { return *fileMenu_; }
  QMenu& EditMenu() const { return *editMenu_; }
  QMenu& HelpMenu() const { return *helpMenu_; }
  QAction& RestartToUpdateAction() const { return *restartToUpdate_; }
  QPushButton& CaptionButton(int index) const { return *captionButtons_.at(static_cast<std::size_t>(index)); }
  QTabBar& Tabs() const { return *tabs_; }
  QPushButton& NewFlowButton() const { return *newFlowButton_; }
  QFrame& Toolbar() const { return *toolbar_; }
  QWidget& RunGroup() const { return *runGroup_; }
  QPushButton& ToolbarButton(const QString& text) const;
  QWidget& PausedDivider() const { return *pausedDivider_; }
  QPushButton& RevertButton() const { return *revertButton_; }
  QPushButton& CanvasModeButton() const { return *canvasButton_; }
  QPushButton& CodeModeButton() const { return *codeButton_; }
  ElidedLabel& ToolbarStatus() const { return *toolbarStatus_; }
  QFrame& SidePanel() const { return *sidePanel_; }
  QTabWidget& SideTabs() const { return *sideTabs_; }
  QLabel& ExplorerHint() const { return *explorerHint_; }
  QTreeWidget& ProjectTree() const { return *projectTree_; }
  InspectorView& InspectorPanel() const { return *inspector_; }
  NodeCanvas& Canvas() const { return *canvas_; }
  FlowCodeView& SourceView() const { return *sourceView_; }
  RunPanelView& RunPanel() const { return *runPanel_; }
  QFrame& StatusBar() const { return *statusBar_; }
  QLabel& StatusReady() const { return *statusReady_; }
  QLabel& StatusZoom() const { return *statusZoom_; }
  ElidedLabel& StatusRun() const { return *statusRun_; }
  // The window-wide key bindings, in their table's order. UI thread only.
  const std::vector<QShortcut*>& KeyBindings() const { return shortcuts_; }

  // The answers to the shell's and the active editor's interactions. UI thread only.
  MainWindowInteractions& Interactions() const { return *interactions_; }
  // The canvas's keys, gestures, clipboard and requests. UI thread only.
  MainWindowCanvasInput& CanvasInput() const { return *canvasInput_; }

  // The zoom as the status bar shows it: a whole-number percentage. Thread-safe.
  static QString ZoomText(double zoom);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Every close of the window goes through the shell's closing protocol first (unsaved tabs, running flows);
  // this attempt is refused, and the window closes once the shell has agreed. UI thread only.
  void closeEvent(QCloseEvent* event) override;

private:
  class ShellRunPanel;

  void BuildTitleBar(QVBoxLayout& root);
  void BuildTabRow(QVBoxLayout& root);
  void BuildEditorArea(QVBoxLayout& root);
  QWidget* BuildToolbar();
  QWidget* BuildSidePanel();
  QWidget* BuildStatusBar();
  void BuildKeyBindings();

  void OnShellChanged(const QString& name);
  void OnEditorChanged(const QString& name);
  void RebindEditor();
  void RebindDocument();
  void RefreshTitle();
  void RefreshTabs();
  void RefreshMode();
  void RefreshPaused();
  void RefreshExplorer();
  void RefreshZoom();
  void RefreshRunStatus();
  // Runs `command` on clicks of `button` and follows its enabled state until the editor or shell changes.
  void Bind(QAbstractButton& button, ICommand& command, std::function<std::any()> parameter, bool perEditor);
  void Bind(QAction& action, ICommand& command, bool perEditor);
  Qt::Edges EdgesAt(QPoint global) const;
  void TryClose();

  QPointer<ShellViewModel> shell_;
  QPointer<editor::GraphEditorViewModel> editor_;
  QPointer<FlowDocumentViewModel> document_;
  std::vector<QMetaObject::Connection> shellLinks_;
  std::vector<QMetaObject::Connection> editorLinks_;
  std::vector<QMetaObject::Connection> documentLinks_;
  std::vector<Disposable> shellBindings_;
  std::vector<Disposable> editorBindings_;
  std::vector<QMetaObject::Connection> shellClicks_;
  std::vector<QMetaObject::Connection> editorClicks_;
  std::unique_ptr<ShellRunPanel> runPanelShell_;
  std::unique_ptr<IFlowCodeViewModel> codeAdapter_;
  std::unique_ptr<MainWindowInteractions> interactions_;
  std::unique_ptr<MainWindowCanvasInput> canvasInput_;
  // Where a press on the bare title bar started; the window moves once the pointer leaves it.
  std::optional<QPointF> titleBarPress_;
  bool refreshingTabs_ = false;
  // Set once the shell agreed to close: the next close passes without asking again.
  bool mayClose_ = false;
  // From a refused close until the shell has answered. The shell refuses a second protocol by itself; this
  // also folds the closes made before the posted protocol has started into the one attempt.
  bool closing_ = false;

  QFrame* titleBar_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* settingsMenu_ = nullptr;
  QMenu* flowMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction* restartToUpdate_ = nullptr;
  std::vector<QPushButton*> captionButtons_;
  QTabBar* tabs_ = nullptr;
  QPushButton* newFlowButton_ = nullptr;
  QFrame* toolbar_ = nullptr;
  QWidget* runGroup_ = nullptr;
  std::vector<QPushButton*> toolbarButtons_;
  QWidget* pausedDivider_ = nullptr;
  QPushButton* revertButton_ = nullptr;
  QPushButton* canvasButton_ = nullptr;
  QPushButton* codeButton_ = nullptr;
  ElidedLabel* toolbarStatus_ = nullptr;
  QWidget* workGrid_ = nullptr;
  QFrame* sidePanel_ = nullptr;
  QTabWidget* sideTabs_ = nullptr;
  QLabel* explorerHint_ = nullptr;
  QTreeWidget* projectTree_ = nullptr;
  QPushButton* addContractButton_ = nullptr;
  QPushButton* addScopeButton_ = nullptr;
  QLineEdit* searchBox_ = nullptr;
  InspectorView* inspector_ = nullptr;
  NodeCanvas* canvas_ = nullptr;
  FlowCodeView* sourceView_ = nullptr;
  RunPanelView* runPanel_ = nullptr;
  QFrame* statusBar_ = nullptr;
  QLabel* statusReady_ = nullptr;
  QLabel* statusZoom_ = nullptr;
  ElidedLabel* statusRun_ = nullptr;
  std::vector<QShortcut*> shortcuts_;
  class PaletteView* paletteView_ = nullptr;
  std::shared_ptr<const INodeDefinitionProvider> definitions_;
  std::map<const editor::GraphEditorViewModel*, std::unique_ptr<editor::NodePaletteViewModel>> palettes_;
};

}  // namespace quorb::views
