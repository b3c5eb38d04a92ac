// FlowRunInputsWindow: the modal dialog that asks for the flow's inputs before a whole-flow run.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/FlowRunInputsViewModel.h"
#include "mvvm/Disposable.h"
#endif

#include <QDialog>
#include <QTextEdit>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorb::views {

// The value box of a run-inputs row: plain text, Return inserts a line break, lines wrap, and the box grows
// with its text up to 120 pixels high and scrolls inside beyond that. UI thread only.
class RunInputTextBox final : public QTextEdit {
  Q_OBJECT

public:
  static constexpr int kMaxHeight = 120;

  explicit RunInputTextBox(QWidget* parent = nullptr);

  // As high as the wrapped text, between one line and 120 pixels. UI thread only.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  int ContentHeight() const;
};

// The grey of dialog hints.
inline constexpr QRgb kDialogHintColor = 0xFF888888;

// The parts both run-inputs dialogs share: a content stack of margin 16 and spacing 12 (heading, hint, rows,
// buttons), the dialog sized to its content and not resizable, "Cancel" and the default button "Run", each
// at least 80 wide. Ends true only through "Run" (its click or Enter); "Cancel" and closing the window any
// other way end it false. Centred on its owner when shown. UI thread only.
class RunInputsDialog : public QDialog {
  Q_OBJECT

public:
  // The dialog's result after exec(): true only when "Run" ended it. UI thread only.
  bool Result() const { return result() == QDialog::Accepted; }

  // "Run" was clicked: the dialog ends with true. UI thread only.
  void OnRun() { accept(); }
  // "Cancel" was clicked: the dialog ends with false. UI thread only.
  void OnCancel() { reject(); }

  // The parts, for the dialogs built on this frame and for tests. UI thread only.
  QLabel& Heading() const { return *heading_; }
  QLabel& Hint() const { return *hint_; }
  QWidget& RowsHost() const { return *rowsHost_; }
  QPushButton& CancelButton() const { return *cancelButton_; }
  QPushButton& RunButton() const { return *runButton_; }

protected:
  RunInputsDialog(QWidget* owner, const QString& title, const QString& hint, int minimumWidth);

  // Adds one row widget below the others. UI thread only.
  void AddRow(QWidget* row);

  DisposableBag bindings_;

private:
  QLabel* heading_;
  QLabel* hint_;
  QWidget* rowsHost_;
  QVBoxLayout* rows_;
  QPushButton* cancelButton_;
  QPushButton* runButton_;
};

// "Run flow": one row per declared flow input with an include box (optional inputs only), the name, the kind
// in grey and the value box; minimum width 480. Holds the view model while it is open. UI thread only.
class FlowRunInputsWindow final : public RunInputsDialog {
  Q_OBJECT

public:
  static constexpr int kMinimumWidth = 480;

  explicit FlowRunInputsWindow(std::shared_ptr<editor::FlowRunInputsViewModel> inputs, QWidget* owner = nullptr);
  ~FlowRunInputsWindow() override;

  // The view model the dialog shows. UI thread only.
  const std::shared_ptr<editor::FlowRunInputsViewModel>& DataContext() const { return inputs_; }

private:
  QWidget* MakeRow(const std::shared_ptr<editor::FlowRunInputRow>& row);

  std::shared_ptr<editor::FlowRunInputsViewModel> inputs_;
};

}  // namespace quorb::views
