// InspectorView: the panel right of the canvas — the flow's name and description while no node is selected,
// the selected node's parameters, ports, status and last run otherwise, one row per entry.
#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/ShellViewModel.h"
#include "editor/GraphEditorViewModel.h"
#include "editor/ParameterViewModel.h"
#include "editor/PortRowViewModel.h"
#include "editor/ValueText.h"
#endif
#include "mvvm/Disposable.h"

#include <QFrame>
#include <QPointer>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quorb::views {

// A text that wraps between words, and inside a word only where that word alone is wider than the line. A long
// text shows a bounded preview: its first kPreviewLines lines, at most kPreviewCharacters characters, then a
// muted line "… n more characters"; Text() keeps the whole text, which the context menu's "Copy value" copies.
// The preview is measured when the text or font changes and laid out once per width, never while painting, so
// a value of megabytes costs what its preview costs. Drawn in the palette's window-text colour. UI thread only.
class WrappedText final : public QWidget {
  Q_OBJECT

public:
  static constexpr qsizetype kPreviewCharacters = 2000;
  static constexpr int kPreviewLines = 12;

  explicit WrappedText(editor::ValueText text = {}, QWidget* parent = nullptr);
  ~WrappedText() override;

  // The whole text (converted from a long value's own form on each call), and the part of it shown.
  QString Text() const { return text_.ToQString(); }
  const QString& Shown() const { return shown_; }
  // How many characters (UTF-16 units) of the text the preview leaves out; 0 when it shows all of it.
  qsizetype HiddenCount() const { return text_.Size() - shown_.size(); }
  void SetText(const editor::ValueText& text);

  // The width of the widest shown line laid out unwrapped, and of its widest word: the width below which the
  // text must break inside a word. Both 0 for an empty text.
  int NaturalWidth() const { return naturalWidth_; }
  int WidestWord() const { return widestWord_; }
  // How wide the text's longest line is when laid out at `width`.
  int UsedWidth(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  struct Lines;

  void Measure();
  // The preview laid out at `width`, from the cache when it was laid out at that width since the last change.
  const Lines& LaidOut(int width) const;

  editor::ValueText text_;
  QString shown_;
  QString more_;  // "… n more characters", empty when the whole text is shown
  int naturalWidth_ = 0;
  int widestWord_ = 0;
  // The layouts at the last two widths asked for: the widget's own and the one its layout probes.
  mutable std::unique_ptr<Lines> cache_[2];
  mutable int nextSlot_ = 0;
};

// The row of a label and its value: the label as wide as its text and the value beside it, wrapping. Where the
// value's widest word does not fit beside the label, the label wraps to make room; where it does not fit beside
// even the label's widest word, the value goes below the label, so that a value breaks inside a word only when
// that word alone is wider than the row. UI thread only.
class LabelValueRow final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kGap = 8;

  // Takes `label` and `value`; `bottom` is left free below the row.
  LabelValueRow(WrappedText* label, WrappedText* value, int bottom);

  WrappedText& Label() const { return *label_; }
  WrappedText& Value() const { return *value_; }

private:
  class Layout;
  WrappedText* label_;  // children of this row
  WrappedText* value_;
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
  QString shownOfficial_;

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
