// NodeOutputWindow: the non-modal window showing one node's live output lines.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/NodeOutputViewModel.h"
#include "mvvm/Disposable.h"
#endif

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace quorb::views {

// Draws one output line in the monospace font at 12 px, coloured by its kind. Without wrapping every line is
// one text line high and as wide as the widest line seen, so the list keeps uniform rows and scrolls sideways;
// with wrapping a line is as high as its text wrapped to the list's width. UI thread only.
class OutputLineDelegate final : public QStyledItemDelegate {
  Q_OBJECT

public:
  static constexpr int kFontPixelSize = 12;
  static constexpr int kPaddingX = 8;
  static constexpr int kPaddingY = 1;

  // `list` is the view the delegate draws for (its width decides wrapping). UI thread only.
  explicit OutputLineDelegate(QListView& list);

  // The output whose lines are drawn (none draws nothing). UI thread only.
  void SetOutput(editor::NodeOutputViewModel* output);
  // Wraps lines to the list's width, or keeps each on one line. UI thread only.
  void SetWrap(bool wrap) {
    wrap_ = wrap;
    heights_.clear();
  }
  // Forgets the measured heights; call it when the lines start over (their numbers begin again at 1).
  // UI thread only.
  void ForgetHeights() { heights_.clear(); }
  bool Wrap() const noexcept { return wrap_; }
  // The length, in UTF-16 units, of the widest unwrapped line; sets the rows' width. UI thread only.
  void SetWidestLine(int units) { widest_ = units; }
  int WidestLine() const noexcept { return widest_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  const editor::OutputLineViewModel* LineAt(int row) const;
  int WrappedHeight(const QString& text, int width) const;
  int CachedWrappedHeight(const editor::OutputLineViewModel& line, int width) const;

  QListView& list_;
  QPointer<editor::NodeOutputViewModel> output_;
  QFont font_;
  bool wrap_ = false;
  int widest_ = 0;
  // Wrapped heights by line sequence number, for the width they were measured at: the list asks for every
  // row's size at each layout, and only new lines or a new width need measuring.
  mutable QHash<std::int64_t, int> heights_;
  mutable int heightsWidth_ = -1;
};

// The output window of one node: 780 × 480, a header with the node's run state, "Follow", "Wrap" and
// "Copy all", a notice when early lines were dropped, and the lines ("LinesList"), or an empty notice while
// there are none. Its data context is the node's NodeOutputViewModel, which the editor owns; the main window
// creates, activates and closes the window and learns of its closing through WindowClosed.
//
// Lines can be selected whole (Ctrl+C copies them) and a double click opens a line as read-only text for
// copying part of it. UI thread only.
class NodeOutputWindow final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kWidth = 780;
  static constexpr int kHeight = 480;

  explicit NodeOutputWindow(QWidget* owner = nullptr);
  ~NodeOutputWindow() override;

  // Shows `output` (none shows an empty window) and attaches following to its lines. UI thread only.
  void SetDataContext(editor::NodeOutputViewModel* output);
  // The output shown now, or none. UI thread only.
  editor::NodeOutputViewModel* DataContext() const { return output_; }

  // Puts every line on the clipboard; does nothing without an output or a clipboard. UI thread only.
  void OnCopyAllClick();

  // The parts, for tests. UI thread only.
  QFrame& Header() const { return *header_; }
  QLabel& HeaderText() const { return *headerText_; }
  QCheckBox& FollowBox() const { return *followBox_; }
  QCheckBox& WrapBox() const { return *wrapBox_; }
  QPushButton& CopyAllButton() const { return *copyAllButton_; }
  QLabel& DroppedNotice() const { return *droppedNotice_; }
  QLabel& EmptyNotice() const { return *emptyNotice_; }
  QListView& LinesList() const { return *linesList_; }
  OutputLineDelegate& LineDelegate() const { return *delegate_; }

  // Opens the line at `row` as read-only, selectable text over its row. UI thread only.
  void OpenLineText(int row);

  // Where a new output window of `size` goes: centred over `owner` (the main window's frame), then moved
  // 24 px right and down for each open output window already at that place, so none covers another exactly;
  // kept inside `screen` (the available area), wrapping back to its left and top edges when the steps reach
  // its right or bottom edge. `taken` are the top-left corners of the open output windows. Thread-safe.
  static QPoint PlaceOver(const QRect& owner, const QSize& size, const std::vector<QPoint>& taken,
                          const QRect& screen);

signals:
  // The window has closed (following is detached by then). The main window forgets it and tells the view
  // model.
  void WindowClosed();

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void WireFollow();
  void ApplyOutput();
  void ApplyWrap();
  void ApplyLines();
  void OnClosed();
  void CopySelectedLines();
  void MeasureLines(int first, int last);

  QFrame* header_;
  QLabel* headerText_;
  QCheckBox* followBox_;
  QCheckBox* wrapBox_;
  QPushButton* copyAllButton_;
  QLabel* droppedNotice_;
  QLabel* emptyNotice_;
  QListView* linesList_;
  OutputLineDelegate* delegate_;
  QLineEdit* lineText_ = nullptr;

  QPointer<editor::NodeOutputViewModel> output_;
  Disposable follow_;
  DisposableBag bindings_;
};

}  // namespace quorb::views
