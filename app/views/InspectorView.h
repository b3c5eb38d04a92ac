// InspectorView: the panel right of the canvas — the flow's name and description while no node is selected,
// the selected node's parameters, ports, status and last run otherwise, one row per entry.
#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/ShellViewModel.h"
#include "editor/GraphEditorViewModel.h"
#include "editor/ParameterViewModel.h"
#include "editor/PortRowViewModel.h"
#endif
#include "mvvm/Disposable.h"

#include <QFrame>
#include <QPointer>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quorb::views {

// A text that wraps at word boundaries, and inside a word too long for its line, so a long value never widens
// the panel it sits in. Drawn in the palette's window-text colour. UI thread only.
class WrappedText final : public QWidget {
  Q_OBJECT

public:
  explicit WrappedText(QString text = {}, QWidget* parent = nullptr);

  const QString& Text() const { return text_; }
  void SetText(const QString& text);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString text_;
};

// A vertical list of rows, one widget per item, rebuilt as a whole when its items change. UI thread only.
class RowList final : public QWidget {
  Q_OBJECT

public:
  explicit RowList(QWidget* parent = nullptr);

  int Count() const;
  QWidget* RowAt(int index) const;
  // Drops every row. UI thread only.
  void Clear();
  // Appends `row` (the list takes it). UI thread only.
  void Add(QWidget* row);

private:
  QVBoxLayout* layout_;
};

// The rows: a label-and-value row (paused inputs and last-run values), a parameter row that follows
// its parameter's display value, and a port row. Each returns a new widget without a parent. UI thread only.
QWidget* MakePortValueRow(const editor::PortValueRow& row);
QWidget* MakeParameterRow(editor::ParameterViewModel& parameter);
QWidget* MakePortRow(const editor::PortRowViewModel& port);

// The inspector. It reads the shell (the active flow's name and description, which it also writes) and the
// active editor (selection, pause, last run, node commands); both sections are built once and only shown or
// hidden, and a row list is rebuilt only when its items changed. It owns no view model: what it is bound to
// stays alive while bound, or is unbound first. UI thread only.
class InspectorView final : public QFrame {
  Q_OBJECT

public:
  static constexpr int kWidth = 280;

  explicit InspectorView(QWidget* parent = nullptr);
  ~InspectorView() override;

  // Binds to `shell` (none unbinds); the shell outlives the binding. UI thread only.
  void SetShell(ShellViewModel* shell);
  // Binds to the active editor (none unbinds): sections, rows and the node buttons' commands follow it.
  // UI thread only.
  void SetEditor(editor::GraphEditorViewModel* editor);

  // Its widgets, for tests. UI thread only.
  QWidget& FlowSection() const { return *flowSection_; }
  QWidget& NodeSection() const { return *nodeSection_; }
  QLineEdit& FlowNameBox() const { return *flowName_; }
  QPlainTextEdit& FlowDescriptionBox() const { return *flowDescription_; }
  QLabel& NodeTitle() const { return *nodeTitle_; }
  QPushButton& EditNodeButton() const { return *editNodeButton_; }
  QPushButton& RunNodeButton() const { return *runNodeButton_; }
  QPushButton& ReplayButton() const { return *replayButton_; }
  QPushButton& ViewOutputButton() const { return *viewOutputButton_; }
  QWidget& PausedBlock() const { return *pausedBlock_; }
  RowList& PausedRows() const { return *pausedRows_; }
  RowList& ParameterRows() const { return *parameterRows_; }
  RowList& PortRows() const { return *portRows_; }
  QLabel& NodeStatus() const { return *nodeStatus_; }
  QLabel& NodeError() const { return *nodeError_; }
  QLabel& LastRunCaption() const { return *lastRunCaption_; }
  QWidget& OfficialResultBlock() const { return *officialBlock_; }
  QPlainTextEdit& OfficialResultText() const { return *officialText_; }
  RowList& LastRunRows() const { return *lastRunRows_; }

private:
  void BuildFlowSection(QVBoxLayout& stack);
  void BuildNodeSection(QVBoxLayout& stack);
  void BindButton(QPushButton& button, ICommand& command);
  void WatchNode(editor::NodeViewModel* node);
  void RefreshFlow();
  void Refresh();

  QPointer<ShellViewModel> shell_;
  QPointer<editor::GraphEditorViewModel> editor_;
  QPointer<editor::NodeViewModel> node_;
  std::vector<QMetaObject::Connection> shellLinks_, editorLinks_, nodeLinks_;
  std::vector<Disposable> commandBindings_;

  // What the row lists show now, so unchanged items keep their rows.
  std::vector<editor::PortValueRow> shownPaused_, shownLastRun_;
  std::vector<QPointer<editor::ParameterViewModel>> shownParameters_;
  std::vector<editor::PortRowViewModel> shownPorts_;

  QWidget* flowSection_ = nullptr;
  QLineEdit* flowName_ = nullptr;
  QPlainTextEdit* flowDescription_ = nullptr;
  QWidget* nodeSection_ = nullptr;
  QLabel* nodeTitle_ = nullptr;
  QPushButton* editNodeButton_ = nullptr;
  QPushButton* runNodeButton_ = nullptr;
  QPushButton* replayButton_ = nullptr;
  QPushButton* viewOutputButton_ = nullptr;
  QWidget* pausedBlock_ = nullptr;
  RowList* pausedRows_ = nullptr;
  RowList* parameterRows_ = nullptr;
  RowList* portRows_ = nullptr;
  QLabel* nodeStatus_ = nullptr;
  QLabel* nodeError_ = nullptr;
  QLabel* lastRunCaption_ = nullptr;
  QWidget* officialBlock_ = nullptr;
  QPlainTextEdit* officialText_ = nullptr;
  RowList* lastRunRows_ = nullptr;
};

}  // namespace quorb::views
