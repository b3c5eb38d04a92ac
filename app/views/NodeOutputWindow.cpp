// NodeOutputWindow: layout, bindings to the output view model, wrapping, copying and the line delegate.
#include "app/views/NodeOutputWindow.h"

#include "app/views/AppPalette.h"
#include "app/views/FollowScroll.h"
#include "app/views/RunPanelViewFonts.h"
#include "app/views/StatusColors.h"
#include "app/views/StyleSheet.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quorb::views {
namespace {

// Shows one node's output lines in a window: a list whose rows a delegate paints, a header with
// follow, wrap and copy tools, and notices for dropped lines and for an empty output.
// SetDataContext swaps the view model; ApplyOutput then hands it to the delegate, gives its lines
// to the list as the model and ties its change notices to the controls. The check boxes write back
// to the view model, whose notices set the boxes in turn. Row sizes depend on the delegate's wrap
// flag and widest line, so changing either calls for a new layout of the list.
constexpr QRgb kWindowBackground = 0xFF0B0E15;
constexpr QRgb kHeaderBackground = 0xFF10141D;
constexpr QRgb kNoticeColor = 0xFF9AA3B5;
constexpr QRgb kListBackground = 0xFF090C12;
constexpr QRgb kSelectedLine = 0xFF202941;

// Gives the colour as style sheet text without its alpha: 0xFF0B0E15 becomes "#0b0e15".
QString Css(QRgb colour) { return QColor(colour).name(QColor::HexRgb); }

// Used both to measure and to draw wrapped text. The two must agree, or a row's height would not
// match the lines painted in it. A word longer than the row is broken anywhere.
QTextOption WrapOption() {
  QTextOption option(Qt::AlignLeft | Qt::AlignTop);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

}  // namespace

// ---- OutputLineDelegate ------------------------------------------------------------------------------------

OutputLineDelegate::OutputLineDelegate(QListView& list)
    : QStyledItemDelegate(&list), list_(list), font_(RunTextFont(kFontPixelSize)) {}

// Cached heights are keyed by line number only, so they must go when another output brings its own
// lines with the same numbers.
void OutputLineDelegate::SetOutput(editor::NodeOutputViewModel* output) {
  output_ = output;
  heights_.clear();
}

// Gives null for a row outside the current lines, including the -1 of an invalid index. The
// pointer leads into the line store, so callers use it at once and do not keep it.
const editor::OutputLineViewModel* OutputLineDelegate::LineAt(int row) const {
  if (!output_ || row < 0 || static_cast<std::size_t>(row) >= output_->Lines().Count()) return nullptr;
  return &output_->Lines()[static_cast<std::size_t>(row)];
}

int OutputLineDelegate::WrappedHeight(const QString& text, int width) const {
  // Plain ASCII in a fixed-pitch font fits on one line when its advances do; most lines take this way.
  const QFontMetrics metrics(font_);
  // Control characters such as tabs and everything from 0x7F up take the slow way, because their
  // advance may differ from that of 'M'. With an advance of 7, 80 plain characters need 560 pixels
  // and fit a width of 600 without a text layout. An empty text passes too and gets one line's
  // height.
  const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
  if (ascii && text.size() * metrics.horizontalAdvance(QLatin1Char('M')) <= width) return metrics.height();
  QTextLayout layout(text, font_);
  layout.setTextOption(WrapOption());
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    height += line.height();
  }
  layout.endLayout();
  // Rounded up so that the last line is not cut: three lines of 14.4 add up to 43.2 and give 44.
  return std::max(static_cast<int>(std::ceil(height)), metrics.height());
}

int OutputLineDelegate::CachedWrappedHeight(const editor::OutputLineViewModel& line, int width) const {
  // Lines are renumbered from 1 after a reset, and the window holds at most 5,000: drop what can no longer
  // be asked for rather than keep every line ever seen.
  if (width != heightsWidth_ || heights_.size() > 2 * static_cast<qsizetype>(editor::NodeOutputViewModel::kMaxLines)) {
    heights_.clear();
    heightsWidth_ = width;
  }
  const auto found = heights_.constFind(line.Seq);
  if (found != heights_.constEnd()) return *found;
  const int height = WrappedHeight(line.Text, width);
  heights_.insert(line.Seq, height);
  return height;
}

void OutputLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const editor::OutputLineViewModel* line = LineAt(index.row());
  if (line == nullptr) return;
  // The view hands the same painter to row after row, so the font and pen set here must not leak
  // into the next one.
  painter->save();
  if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, QColor(kSelectedLine));
  painter->setFont(font_);
  painter->setPen(OutputLineKindBrush(line->Kind).color());
  const QRect text = option.rect.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
  if (wrap_) {
    painter->drawText(QRectF(text), line->Text, WrapOption());
  } else {
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line->Text);
  }
  painter->restore();
}

// Unwrapped, the answer is the same for every row, which lets the list use uniform sizes. Wrapped,
// the width follows the viewport and the height comes from the line itself; the padding taken off
// before measuring is added back at the end.
QSize OutputLineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const QFontMetrics metrics(font_);
  if (!wrap_) {
    // Monospace: the widest line's length times one character's advance, without measuring every line.
    const int width = widest_ * metrics.horizontalAdvance(QLatin1Char('M')) + 2 * kPaddingX;
    return {width, metrics.height() + 2 * kPaddingY};
  }
  // At least 1, so that a viewport narrower than the padding still gives the text layout a
  // positive width.
  const int width = std::max(1, list_.viewport()->width() - 2 * kPaddingX);
  const editor::OutputLineViewModel* line = LineAt(index.row());
  const int height = line == nullptr ? metrics.height() : CachedWrappedHeight(*line, width);
  return {width + 2 * kPaddingX, height + 2 * kPaddingY};
}

// ---- NodeOutputWindow --------------------------------------------------------------------------------------

NodeOutputWindow::NodeOutputWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("NodeOutputWindow");
  resize(kWidth, kHeight);
  // Without this attribute a QWidget subclass does not paint the background its style sheet sets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#NodeOutputWindow { background: %1; }").arg(Css(kWindowBackground)));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  header_ = new QFrame(this);
  header_->setObjectName("OutputHeader");
  header_->setStyleSheet(QStringLiteral("QFrame#OutputHeader { background: %1; border: none; }").arg(Css(kHeaderBackground)));
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(10, 6, 10, 6);
  headerLayout->setSpacing(0);
  headerText_ = new QLabel(header_);
  QFont headerFont = headerText_->font();
  headerFont.setWeight(QFont::DemiBold);
  headerText_->setFont(headerFont);
  headerText_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Css(kQuorbTextColor)));
  headerLayout->addWidget(headerText_, 1, Qt::AlignVCenter);
  auto* tools = new QHBoxLayout();
  tools->setSpacing(8);
  followBox_ = new QCheckBox(QStringLiteral("Follow"), header_);
  wrapBox_ = new QCheckBox(QStringLiteral("Wrap"), header_);
  copyAllButton_ = new QPushButton(QStringLiteral("Copy all"), header_);
  tools->addWidget(followBox_);
  tools->addWidget(wrapBox_);
  tools->addWidget(copyAllButton_);
  headerLayout->addLayout(tools);
  layout->addWidget(header_);

  droppedNotice_ = new QLabel(this);
  droppedNotice_->setObjectName("DroppedNotice");
  droppedNotice_->setStyleSheet(
      QStringLiteral("QLabel#DroppedNotice { margin: 4px 10px 4px 10px; font-size: 11px; color: %1; }")
          .arg(Css(kNoticeColor)));
  droppedNotice_->setVisible(false);
  layout->addWidget(droppedNotice_);

  auto* area = new QGridLayout();
  area->setContentsMargins(0, 0, 0, 0);
  emptyNotice_ = new QLabel(this);
  emptyNotice_->setObjectName("EmptyNotice");
  emptyNotice_->setAlignment(Qt::AlignCenter);
  emptyNotice_->setStyleSheet(QStringLiteral("QLabel#EmptyNotice { color: %1; }").arg(Css(kNoticeColor)));
  linesList_ = new QListView(this);
  linesList_->setObjectName("LinesList");
  linesList_->setStyleSheet(
      QStringLiteral("QListView#LinesList { background: %1; border: none; }").arg(Css(kListBackground)));
  // Holds only while lines are not wrapped; ApplyWrap switches it off for wrapped rows.
  linesList_->setUniformItemSizes(true);
  // Lays the rows out again when the list is resized, which wrapped rows need because their
  // heights depend on the width.
  linesList_->setResizeMode(QListView::Adjust);
  linesList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  linesList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  linesList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  linesList_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  linesList_->installEventFilter(this);
  delegate_ = new OutputLineDelegate(*linesList_);
  linesList_->setItemDelegate(delegate_);
  // The notice and the list share one grid cell; ApplyLines shows exactly one of them at a time.
  area->addWidget(emptyNotice_, 0, 0);
  area->addWidget(linesList_, 0, 0);
  layout->addLayout(area, 1);

  // A box emits toggled only when its state really changes, so the view model's notice setting the
  // same state again ends the round trip.
  connect(followBox_, &QCheckBox::toggled, this, [this](bool on) {
    if (output_) output_->SetFollow(on);
  });
  connect(wrapBox_, &QCheckBox::toggled, this, [this](bool on) {
    if (output_) output_->SetWrap(on);
  });
  connect(copyAllButton_, &QPushButton::clicked, this, &NodeOutputWindow::OnCopyAllClick);
  connect(linesList_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { OpenLineText(index.row()); });

  // Must come last, since it uses the delegate, the list, the labels and the boxes created above.
  // With no output set yet it puts the window into its empty state.
  ApplyOutput();
}

NodeOutputWindow::~NodeOutputWindow() {
  follow_.Dispose();
  bindings_.Dispose();
}

void NodeOutputWindow::SetDataContext(editor::NodeOutputViewModel* output) {
  // Setting the same output again keeps the scroll position, the selection and the subscriptions
  // as they are.
  if (output_.data() == output) return;
  bindings_.Dispose();
  output_ = output;
  ApplyOutput();
}

void NodeOutputWindow::ApplyOutput() {
  editor::NodeOutputViewModel* output = output_.data();
  // The delegate gets the output before the list gets the model, because the view may ask for row
  // sizes as soon as it has rows. The widest line restarts at 0, as MeasureLines can only raise
  // it.
  delegate_->SetOutput(output);
  delegate_->SetWidestLine(0);
  linesList_->setModel(output != nullptr ? &output->Lines() : nullptr);
  WireFollow();
  if (output == nullptr) {
    setWindowTitle(QString());
    headerText_->clear();
    ApplyLines();
    return;
  }
  // For an empty output the last row is -1, so the measuring loop does not run.
  MeasureLines(0, static_cast<int>(output->Lines().Count()) - 1);

  auto refresh = [this](const QString& name) {
    if (!output_) return;
    if (name == u"Header") headerText_->setText(output_->Header());
    if (name == u"Follow") followBox_->setChecked(output_->Follow());
    if (name == u"Wrap") ApplyWrap();
    if (name == u"HasLines" || name == u"EmptyText" || name == u"DroppedText") ApplyLines();
  };
  bindings_.Add(output->WhenAnyChanged(refresh));
  // The title follows the node's own Title notice, while the other texts follow the output's
  // notices.
  bindings_.Add(output->Node()->WhenChanged("Title", [this] {
    if (output_) setWindowTitle(output_->Title());
  }));
  auto& lines = output->Lines();
  const auto inserted = connect(&lines, &QAbstractItemModel::rowsInserted, this,
                                [this](const QModelIndex&, int first, int last) { MeasureLines(first, last); });
  const auto removed = connect(&lines, &QAbstractItemModel::rowsRemoved, this, [this] {
    if (output_ && output_->Lines().Empty()) {
      delegate_->SetWidestLine(0);
      delegate_->ForgetHeights();
    }
  });
  // The output is already being torn down here, so the handler only lets go of it: subscriptions
  // first, then the delegate's pointer and the list's model.
  const auto destroyed = connect(output, &QObject::destroyed, this, [this] {
    follow_.Dispose();
    bindings_.Dispose();
    delegate_->SetOutput(nullptr);
    linesList_->setModel(nullptr);
    ApplyLines();
  });
  // Puts the three Qt connections under the same handle as the notices, so that one Dispose ends
  // them all and an earlier output can no longer reach this window.
  bindings_.Add(Disposable([inserted, removed, destroyed] {
    QObject::disconnect(inserted);
    QObject::disconnect(removed);
    QObject::disconnect(destroyed);
  }));

  setWindowTitle(output->Title());
  headerText_->setText(output->Header());
  followBox_->setChecked(output->Follow());
  ApplyWrap();
  ApplyLines();
}

// Derives the notices and the list's visibility from the current output. The dropped notice
// depends only on its text being present, not on whether there are lines.
void NodeOutputWindow::ApplyLines() {
  editor::NodeOutputViewModel* output = output_.data();
  const bool hasLines = output != nullptr && output->HasLines();
  const std::optional<QString> dropped = output != nullptr ? output->DroppedText() : std::nullopt;
  droppedNotice_->setText(dropped.value_or(QString()));
  droppedNotice_->setVisible(dropped.has_value());
  emptyNotice_->setText(output != nullptr ? output->EmptyText().value_or(QString()) : QString());
  emptyNotice_->setVisible(!hasLines);
  linesList_->setVisible(hasLines);
}

void NodeOutputWindow::ApplyWrap() {
  const bool wrap = output_ && output_->Wrap();
  if (wrapBox_->isChecked() != wrap) wrapBox_->setChecked(wrap);
  // The delegate's flag records what the list is laid out for, so an unchanged value skips a
  // costly layout of every row.
  if (delegate_->Wrap() == wrap) return;
  delegate_->SetWrap(wrap);
  SetStyleClass(*linesList_, QStringLiteral("wrap"), wrap);
  // Wrapped lines differ in height; unwrapped ones are one text line each and can share one size.
  linesList_->setUniformItemSizes(!wrap);
  linesList_->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // Lays the same rows out again; the model is not touched.
  linesList_->doItemsLayout();
  linesList_->viewport()->update();
}

// Raises the widest line by the rows first to last, both included, and never lowers it. Length is
// counted in UTF-16 units: with a widest line of 80, a new one of 120 makes it 120, while one of
// 50 changes nothing and causes no layout.
void NodeOutputWindow::MeasureLines(int first, int last) {
  if (!output_) return;
  const auto& lines = output_->Lines();
  int widest = delegate_->WidestLine();
  for (int row = std::max(first, 0); row <= last && static_cast<std::size_t>(row) < lines.Count(); ++row) {
    widest = std::max(widest, static_cast<int>(lines[static_cast<std::size_t>(row)].Text.size()));
  }
  if (widest != delegate_->WidestLine()) {
    delegate_->SetWidestLine(widest);
    // The rows share one size; a wider line changes it for all of them.
    if (!delegate_->Wrap()) linesList_->doItemsLayout();
  }
}

// Drops the earlier attachment before making a new one, so two never drive the same list. The
// callbacks hold a guarded pointer and do nothing, or answer false, once the output is gone.
void NodeOutputWindow::WireFollow() {
  follow_.Dispose();
  editor::NodeOutputViewModel* output = output_.data();
  if (output == nullptr) return;
  QPointer<editor::NodeOutputViewModel> ref(output);
  follow_ = FollowScroll::Attach(
      *linesList_, output->Lines(), [ref] { return ref && ref->Follow(); },
      [ref](bool follow) {
        if (ref) ref->SetFollow(follow);
      });
}

void NodeOutputWindow::OnCopyAllClick() {
  if (!output_) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  clipboard->setText(output_->AllText(), QClipboard::Clipboard);
}

void NodeOutputWindow::CopySelectedLines() {
  if (!output_) return;
  QModelIndexList selected = linesList_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  // The selection model gives indexes in no promised order. Rows picked as 7, 3, 5 are copied as
  // 3, 5, 7, joined by line breaks with none at the end.
  std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList texts;
  for (const QModelIndex& index : selected) {
    if (static_cast<std::size_t>(index.row()) < output_->Lines().Count()) {
      texts.append(output_->Lines()[static_cast<std::size_t>(index.row())].Text);
    }
  }
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(texts.join(QLatin1Char('\n')));
}

// Lays a read-only line edit over the row so that part of its text can be selected. At most one is
// current: an earlier one is scheduled for deletion first, and a row that no longer exists opens
// nothing.
void NodeOutputWindow::OpenLineText(int row) {
  if (!output_ || row < 0 || static_cast<std::size_t>(row) >= output_->Lines().Count()) return;
  if (lineText_ != nullptr) lineText_->deleteLater();
  const editor::OutputLineViewModel& line = output_->Lines()[static_cast<std::size_t>(row)];
  lineText_ = new QLineEdit(linesList_->viewport());
  lineText_->setObjectName("LineText");
  lineText_->setReadOnly(true);
  lineText_->setFrame(false);
  lineText_->setFont(RunTextFont(OutputLineDelegate::kFontPixelSize));
  lineText_->setStyleSheet(QStringLiteral("QLineEdit#LineText { background: %1; color: %2; border: none; padding: 0px %3px; "
                                          "min-height: 0px; }")
                               .arg(Css(kSelectedLine), OutputLineKindBrush(line.Kind).color().name())
                               .arg(OutputLineDelegate::kPaddingX));
  lineText_->setText(line.Text);
  // Setting the text leaves the cursor at its end, which would scroll a long line to its tail.
  lineText_->setCursorPosition(0);
  // The rectangle is in viewport coordinates, which fits because the edit is a child of the
  // viewport.
  const QRect rect = linesList_->visualRect(output_->Lines().index(row));
  lineText_->setGeometry(QRect(0, rect.top(), linesList_->viewport()->width(), rect.height()));
  lineText_->installEventFilter(this);
  lineText_->show();
  lineText_->setFocus();
  // The copy is of one moment; any scrolling ends it.
  connect(linesList_->verticalScrollBar(), &QScrollBar::valueChanged, lineText_, [this] {
    // Hiding the focused edit takes its focus away, and eventFilter then disposes of it.
    if (lineText_ != nullptr) lineText_->hide();
  });
}

bool NodeOutputWindow::eventFilter(QObject* watched, QEvent* event) {
  // Taken before the list sees the key, because its own copy handling covers just the current item
  // and not the whole selection.
  if (watched == linesList_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    CopySelectedLines();
    return true;
  }
  if (lineText_ != nullptr && watched == lineText_) {
    const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (event->type() == QEvent::FocusOut || escape) {
      // The member is cleared before hide(), because hiding sends another FocusOut that would
      // otherwise enter this branch again. Deletion is deferred, as the edit is still in the
      // middle of delivering this event.
      QLineEdit* closing = std::exchange(lineText_, nullptr);
      closing->hide();
      closing->deleteLater();
      if (escape) linesList_->setFocus();
      // Escape is consumed here, while a loss of focus still goes on to the edit.
      return escape;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void NodeOutputWindow::OnClosed() {
  // Ends only the scroll following; the other bindings last until the output changes or the window
  // is destroyed.
  follow_.Dispose();
}

void NodeOutputWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A refused close leaves the window in use, so following goes on and WindowClosed is not
  // emitted.
  if (!event->isAccepted()) return;
  OnClosed();
  emit WindowClosed();
}

// Finds the top-left corner for a new window: centred over the owner, then stepped diagonally
// until it is clear of the taken corners. A 900 by 600 window over a 1200 by 800 owner at
// (100,100) starts at (250,200); if that is taken, it tries (274,224).
QPoint NodeOutputWindow::PlaceOver(const QRect& owner, const QSize& size, const std::vector<QPoint>& taken,
                                   const QRect& screen) {
  constexpr int kStep = 24;
  constexpr int kTries = 64;
  // A window the desktop nudged a few pixels still holds its place.
  constexpr int kSamePlace = 4;
  // Top-left corners that keep the whole window on the screen; a window larger than the screen starts at
  // the screen's edge.
  const int minX = screen.left();
  const int minY = screen.top();
  const int spanX = std::max(0, screen.width() - size.width());
  const int spanY = std::max(0, screen.height() - size.height());
  const QPoint centred = owner.topLeft() + QPoint((owner.width() - size.width()) / 2, (owner.height() - size.height()) / 2);
  // On a valid screen the base is kept relative to the screen's corner, so that the remainder
  // below works on values from 0; otherwise it is the plain centred position.
  const int baseX = screen.isValid() ? std::clamp(centred.x(), minX, minX + spanX) - minX : centred.x();
  const int baseY = screen.isValid() ? std::clamp(centred.y(), minY, minY + spanY) - minY : centred.y();
  const auto free = [&taken](QPoint p) {
    return std::none_of(taken.begin(), taken.end(), [p](QPoint t) {
      return std::abs(t.x() - p.x()) <= kSamePlace && std::abs(t.y() - p.y()) <= kSamePlace;
    });
  };
  for (int k = 0; k < kTries; ++k) {
    QPoint p(baseX + k * kStep, baseY + k * kStep);
    // Wraps each axis by itself to stay on the screen. With a vertical span of 440 and a base of
    // 200, step 10 gives 440 and step 11 gives 464 % 441 = 23. A span of 0 gives remainder 0 at
    // every step.
    if (screen.isValid()) p = QPoint(minX + p.x() % (spanX + 1), minY + p.y() % (spanY + 1));
    if (free(p)) return p;
  }
  // With all tries taken, the window overlaps another at the starting place.
  return screen.isValid() ? QPoint(minX + baseX, minY + baseY) : centred;
}

}  // namespace quorb::views
