// RunPanelView: the run-log strip at the bottom of the main window, its resize grip and its row list.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/RunPanelViewModel.h"
#include "mvvm/Command.h"
#include "mvvm/Disposable.h"
#endif

#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QListView;
class QPushButton;

namespace quorb::views {

// What the panel reads and writes of the shell: whether the panel is open, the height of its row list and the
// command that opens and closes it. The open state and the height outlive tab switches; the main window hands
// the panel an adapter over its shell view model. UI thread only.
class IRunPanelShell {
public:
  virtual ~IRunPanelShell() = default;

  // Whether the rows are shown. UI thread only.
  virtual bool IsRunPanelOpen() const = 0;
  // The row list's height in pixels, and its setter (the panel clamps before it sets). UI thread only.
  virtual double RunPanelHeight() const = 0;
  virtual void SetRunPanelHeight(double height) = 0;
  // Opens or closes the panel. UI thread only.
  virtual ICommand& ToggleRunPanelCommand() = 0;

  // Calls `onChange` whenever IsRunPanelOpen or RunPanelHeight changes, until the handle is dropped.
  // UI thread only.
  [[nodiscard]] virtual Disposable WhenRunPanelChanged(std::function<void()> onChange) = 0;
};

// Draws one run-log row in four columns (time 96, glyph 16, the node button sized to its title, the message)
// and turns a click on the node button into the panel's reveal command. Every row has the same height.
// UI thread only.
class RunLogRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

public:
  static constexpr int kTimeWidth = 96;
  static constexpr int kGlyphWidth = 16;
  static constexpr int kButtonMarginRight = 8;
  static constexpr int kButtonPadding = 8;
  static constexpr int kRowHeight = 22;
  static constexpr int kFontPixelSize = 11;

  explicit RunLogRowDelegate(QObject* parent = nullptr);

  // The panel whose rows are drawn (none draws nothing). UI thread only.
  void SetPanel(editor::RunPanelViewModel* panel);

  // Where the node button of the row at `row` lies inside `rowRect`; empty for a row without a node title.
  // UI thread only.
  QRect NodeButtonRect(const QRect& rowRect, int row) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
  const editor::RunLogRowViewModel* RowAt(int row) const;

  QPointer<editor::RunPanelViewModel> panel_;
  QFont monoFont_;
  QFont buttonFont_;
};

// The run panel: a 4 px resize grip (shown while the panel is open), a 28 px header with "RUN LOG", the
// dropped-rows text, "Follow", "Copy" and "Clear", and the list of rows ("RowsList"), whose height is the
// shell's RunPanelHeight and which shows only while the panel is open. Its data context is the active
// editor's RunPanelViewModel; switching it rewires following to the new rows.
//
// Holds neither the view model nor the shell: both outlive it or are replaced through the setters first.
// UI thread only.
class RunPanelView final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kGripHeight = 4;
  static constexpr int kHeaderHeight = 28;
  static constexpr double kMinListHeight = 80;
  static constexpr double kMaxListHeight = 600;

  explicit RunPanelView(QWidget* parent = nullptr);
  ~RunPanelView() override;

  // Shows `panel` (none shows an empty list) and attaches following to its rows. UI thread only.
  void SetDataContext(editor::RunPanelViewModel* panel);
  // The panel shown now, or none. UI thread only.
  editor::RunPanelViewModel* DataContext() const { return panel_; }

  // The shell the open state, the height and the toggle come from (none: the panel is closed and resizing
  // does nothing). UI thread only.
  void SetShell(IRunPanelShell* shell);

  // The resize grip moved by `dy` pixels (positive downwards): the list's height becomes the shell's height
  // less `dy`, kept within 80 to 600. Ignored without a shell. UI thread only.
  void OnResizeDelta(double dy);

  // Puts the panel's AllText on the clipboard; does nothing without a panel or a clipboard. UI thread only.
  void OnCopyClick();

  // The parts, for the window that places the panel and for tests. UI thread only.
  QWidget& Grip() const { return *grip_; }
  QFrame& Header() const { return *header_; }
  QPushButton& RunLogButton() const { return *runLogButton_; }
  QLabel& DroppedLabel() const { return *droppedLabel_; }
  QCheckBox& FollowBox() const { return *followBox_; }
  QPushButton& CopyButton() const { return *copyButton_; }
  QPushButton& ClearButton() const { return *clearButton_; }
  QListView& RowsList() const { return *rowsList_; }
  RunLogRowDelegate& RowDelegate() const { return *delegate_; }

private:
  void WireFollow();
  void ApplyShell();
  void ApplyPanel();

  QWidget* grip_;
  QFrame* header_;
  QPushButton* runLogButton_;
  QLabel* droppedLabel_;
  QCheckBox* followBox_;
  QPushButton* copyButton_;
  QPushButton* clearButton_;
  QListView* rowsList_;
  RunLogRowDelegate* delegate_;

  QPointer<editor::RunPanelViewModel> panel_;
  IRunPanelShell* shell_ = nullptr;
  Disposable follow_;
  DisposableBag panelBindings_;
  DisposableBag shellBindings_;
};

}  // namespace quorb::views
