// RunPanelView: layout, bindings to the run panel and the shell, the resize grip and the row delegate.
#include "app/views/RunPanelView.h"

#include "app/views/AppPalette.h"
#include "app/views/FollowScroll.h"
#include "app/views/RunPanelViewFonts.h"
#include "app/views/StatusColors.h"
#include "app/views/StyleSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <any>
#include <utility>

namespace quorb::views {
namespace {

// Shows a run log below a header with follow, copy and clear controls, and lets a grip change the
// list's height. Two sources feed it separately: the panel supplies rows, follow state and
// commands, while the shell holds whether the list is open and how high it is. Each has its own
// set of bindings, which must be released before its source is replaced. Grip moves go to the
// shell as a new height and come back through its change notice, which resizes the list. The
// delegate paints rows straight from the panel and finds clicks on node titles with the same
// rectangle it paints them in.
QString Css(QRgb colour) { return QColor(colour).name(QColor::HexRgb); }

// The thumb above the header: reports each vertical move of a pressed pointer as a delta.
class RunPanelGrip final : public QWidget {
public:
  // The callback is invoked without a check, so it must not be empty.
  RunPanelGrip(QWidget* parent, std::function<void(double)> onDelta)
      : QWidget(parent), onDelta_(std::move(onDelta)) {}

protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    // Global coordinates are used because the grip itself moves while the list is resized; local
    // ones would mix that movement into the delta.
    lastY_ = event->globalPosition().y();
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const double y = event->globalPosition().y();
    const double dy = y - lastY_;
    // Each delta counts from the previous event, not from the press: moving from 500 to 490 to 487
    // reports -10 and then -3.
    lastY_ = y;
    if (dy != 0) onDelta_(dy);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
  }

private:
  std::function<void(double)> onDelta_;
  bool dragging_ = false;
  double lastY_ = 0;
};

// Enables `button` while `command` can execute and runs it on each click with what `parameter` gives.
Disposable BindCommand(QPushButton& button, ICommand& command, std::function<std::any()> parameter = {}) {
  Disposable enabled = command.CanExecuteChanges().Subscribe([&button](const bool& can) { button.setEnabled(can); });
  // The command is held by reference, so the returned Disposable has to be disposed before the
  // command goes away.
  const auto clicked = QObject::connect(&button, &QPushButton::clicked, &button, [&command, parameter] {
    command.ExecuteWith(parameter ? parameter() : std::any());
  });
  // The subscription is moved behind a shared pointer, which keeps the closure below copyable.
  auto held = std::make_shared<Disposable>(std::move(enabled));
  return Disposable([held, clicked] {
    held->Dispose();
    QObject::disconnect(clicked);
  });
}

}  // namespace

// ---- RunLogRowDelegate -------------------------------------------------------------------------------------

RunLogRowDelegate::RunLogRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), monoFont_(RunTextFont(kFontPixelSize)), buttonFont_(QApplication::font()) {
  // Measuring and painting of the node title share this font; a different size in either would
  // make the clickable area miss the text.
  buttonFont_.setPixelSize(kFontPixelSize);
}

// Only stores the panel and requests no repaint; the view sets the list's model along with it.
void RunLogRowDelegate::SetPanel(editor::RunPanelViewModel* panel) { panel_ = panel; }

// Turns a model row into the panel's row, or null when there is no panel or the index is out of
// range. Callers use the pointer at once and do not keep it.
const editor::RunLogRowViewModel* RunLogRowDelegate::RowAt(int row) const {
  if (!panel_ || row < 0 || static_cast<std::size_t>(row) >= panel_->Rows().Count()) return nullptr;
  return &panel_->Rows()[static_cast<std::size_t>(row)];
}

// The single source of the title's position, used for painting and for hit testing. A row without
// a node title gives an empty rectangle, which paints nothing and contains no point.
QRect RunLogRowDelegate::NodeButtonRect(const QRect& rowRect, int row) const {
  const editor::RunLogRowViewModel* item = RowAt(row);
  if (item == nullptr || !item->NodeTitle()) return {};
  const int width = QFontMetrics(buttonFont_).horizontalAdvance(*item->NodeTitle()) + 2 * kButtonPadding;
  const int height = std::min(rowRect.height(), kRowHeight - 2);
  // Centres the title vertically: a height of 18 in a row of 20 starts one pixel below the row's
  // top.
  const int top = rowRect.top() + (rowRect.height() - height) / 2;
  return {rowRect.left() + kTimeWidth + kGlyphWidth, top, width, height};
}

// Draws the row from left to right as time, glyph, optional node title and message, without
// calling the base class, so no standard item background or selection is painted.
void RunLogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const editor::RunLogRowViewModel* item = RowAt(index.row());
  if (item == nullptr) return;
  const QRect rect = option.rect;
  // The view uses one painter for many rows, so the clip, font and pen are restored at the end.
  painter->save();
  painter->setClipRect(rect);

  painter->setFont(monoFont_);
  painter->setPen(QColor(kQuorbMutedTextColor));
  painter->drawText(QRect(rect.left(), rect.top(), kTimeWidth, rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->Time());

  painter->setPen(LogLevelBrush(item->Level()).color());
  painter->drawText(QRect(rect.left() + kTimeWidth, rect.top(), kGlyphWidth, rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->Glyph());

  int messageLeft = rect.left() + kTimeWidth + kGlyphWidth;
  const QRect button = NodeButtonRect(rect, index.row());
  if (!button.isEmpty()) {
    // A ghost button: no fill or border at rest, only its title.
    painter->setFont(buttonFont_);
    painter->setPen(QColor(kQuorbTextColor));
    painter->drawText(button, Qt::AlignCenter | Qt::TextSingleLine, *item->NodeTitle());
    // QRect::right() is the last pixel inside, hence the extra one: a title at 100 with width 50
    // has right 149, and the next free pixel is 150.
    messageLeft = button.right() + 1 + kButtonMarginRight;
  }

  painter->setFont(monoFont_);
  painter->setPen(QColor(kQuorbTextColor));
  // The message takes what is left of the row. In a row from 0 to 299, a message starting at 180
  // gets 120 pixels; if a long title pushes the start to 320, the width is held at 0 instead of
  // -20.
  painter->drawText(QRect(messageLeft, rect.top(), std::max(0, rect.right() + 1 - messageLeft), rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->Message());
  painter->restore();
}

// The same for every row, as the list's uniform item sizes require. The message does not count
// towards the width, so a long one is cut at the row's edge.
QSize RunLogRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {kTimeWidth + kGlyphWidth, kRowHeight};
}

// Presses and double-clicks on the title are consumed without effect, and the release runs the
// command. Everything else, including other mouse buttons, goes to the base class.
bool RunLogRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if (press || release) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect button = NodeButtonRect(option.rect, index.row());
    if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
      if (release) {
        // The row is looked up again by index, and nothing runs if it is no longer there.
        const editor::RunLogRowViewModel* item = RowAt(index.row());
        if (item != nullptr && panel_) panel_->RevealNodeCommand().Execute(*item);
      }
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- RunPanelView ------------------------------------------------------------------------------------------

RunPanelView::RunPanelView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The grip is a child of this view, so its callback does not outlive the captured pointer.
  grip_ = new RunPanelGrip(this, [this](double dy) { OnResizeDelta(dy); });
  grip_->setObjectName("RunPanelGrip");
  grip_->setFixedHeight(kGripHeight);
  grip_->setCursor(Qt::SizeVerCursor);
  grip_->setAttribute(Qt::WA_TranslucentBackground);
  layout->addWidget(grip_);

  header_ = new QFrame(this);
  header_->setObjectName("RunPanelHeader");
  header_->setFixedHeight(kHeaderHeight);
  header_->setStyleSheet(QStringLiteral("QFrame#RunPanelHeader { background: %1; border-style: solid; "
                                        "border-color: %2; border-width: 1px 0px 1px 0px; }")
                             .arg(Css(0xFF0B0E15), Css(kQuorbBorderColor)));
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(8, 0, 8, 0);
  headerLayout->setSpacing(0);

  runLogButton_ = new QPushButton(QStringLiteral("RUN LOG"), header_);
  runLogButton_->setToolTip(QStringLiteral("Show or hide the run log"));
  SetStyleClasses(*runLogButton_, {"ghost", "compact"});
  headerLayout->addWidget(runLogButton_, 0, Qt::AlignVCenter);

  droppedLabel_ = new QLabel(header_);
  droppedLabel_->setObjectName("RunPanelDropped");
  droppedLabel_->setStyleSheet(
      QStringLiteral("QLabel#RunPanelDropped { margin-left: 10px; font-size: 10px; color: %1; background: transparent; }")
          .arg(Css(kQuorbMutedTextColor)));
  // The stretch makes this label fill the middle even when its text is empty, which keeps the
  // tools at the right edge.
  headerLayout->addWidget(droppedLabel_, 1, Qt::AlignVCenter);

  auto* tools = new QHBoxLayout();
  tools->setSpacing(6);
  followBox_ = new QCheckBox(QStringLiteral("Follow"), header_);
  followBox_->setObjectName("RunPanelFollow");
  followBox_->setStyleSheet(QStringLiteral("QCheckBox#RunPanelFollow { font-size: 11px; background: transparent; }"));
  copyButton_ = new QPushButton(QStringLiteral("Copy"), header_);
  clearButton_ = new QPushButton(QStringLiteral("Clear"), header_);
  SetStyleClasses(*copyButton_, {"ghost", "compact"});
  SetStyleClasses(*clearButton_, {"ghost", "compact"});
  tools->addWidget(followBox_, 0, Qt::AlignVCenter);
  tools->addWidget(copyButton_, 0, Qt::AlignVCenter);
  tools->addWidget(clearButton_, 0, Qt::AlignVCenter);
  headerLayout->addLayout(tools);
  layout->addWidget(header_);

  rowsList_ = new QListView(this);
  rowsList_->setObjectName("RowsList");
  rowsList_->setStyleSheet(
      QStringLiteral("QListView#RowsList { background: %1; border: none; }").arg(Css(0xFF090C12)));
  // Lets the view use one size hint for all rows instead of asking for each, which matters for a
  // long log.
  rowsList_->setUniformItemSizes(true);
  rowsList_->setSelectionMode(QAbstractItemView::NoSelection);
  rowsList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rowsList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  rowsList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  delegate_ = new RunLogRowDelegate(rowsList_);
  rowsList_->setItemDelegate(delegate_);
  layout->addWidget(rowsList_);
  // The height follows from the grip, the header and the list's fixed height, so a surrounding
  // layout should not stretch it.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  // toggled also fires when code calls setChecked, so a change from the panel is written back to
  // it once. Setting an unchanged check state emits nothing, which ends the loop.
  connect(followBox_, &QCheckBox::toggled, this, [this](bool on) {
    if (panel_) panel_->SetFollow(on);
  });
  connect(copyButton_, &QPushButton::clicked, this, &RunPanelView::OnCopyClick);

  // Neither source is set yet, so these calls put the controls into their empty, disabled state.
  ApplyShell();
  ApplyPanel();
}

RunPanelView::~RunPanelView() {
  // Leaving the window: the rows may outlive the view, so nothing of it may stay attached to them.
  follow_.Dispose();
  // These bindings capture the view, so they are released while its widgets still exist.
  panelBindings_.Dispose();
  shellBindings_.Dispose();
}

void RunPanelView::SetDataContext(editor::RunPanelViewModel* panel) {
  // Setting the same panel again keeps the model in place and so does not disturb the list. After
  // a panel has been destroyed the pointer reads null, and the destroyed handler has already
  // cleared the view.
  if (panel_.data() == panel) return;
  panelBindings_.Dispose();
  panel_ = panel;
  ApplyPanel();
}

void RunPanelView::ApplyPanel() {
  editor::RunPanelViewModel* panel = panel_.data();
  // The delegate gets the panel before the list gets its rows, so painting does not pair the new
  // model with the old panel.
  delegate_->SetPanel(panel);
  rowsList_->setModel(panel != nullptr ? &panel->Rows() : nullptr);
  // Comes after setModel so that following attaches to a list already showing this panel's rows;
  // without a panel it only detaches.
  WireFollow();
  if (panel == nullptr) {
    followBox_->setEnabled(false);
    clearButton_->setEnabled(false);
    droppedLabel_->clear();
    return;
  }
  followBox_->setEnabled(true);
  // May emit toggled, which writes the panel's own value back to it.
  followBox_->setChecked(panel->Follow());
  droppedLabel_->setText(panel->DroppedText().value_or(QString()));
  panelBindings_.Add(panel->WhenChanged("Follow", [this] {
    if (panel_) followBox_->setChecked(panel_->Follow());
  }));
  panelBindings_.Add(panel->WhenChanged("DroppedText", [this] {
    if (panel_) droppedLabel_->setText(panel_->DroppedText().value_or(QString()));
  }));
  panelBindings_.Add(BindCommand(*clearButton_, panel->ClearCommand()));
  // A panel that goes away first leaves the view empty rather than pointing at it.
  const auto destroyed = connect(panel, &QObject::destroyed, this, [this] {
    panelBindings_.Dispose();
    follow_.Dispose();
    delegate_->SetPanel(nullptr);
    rowsList_->setModel(nullptr);
    followBox_->setEnabled(false);
    clearButton_->setEnabled(false);
    droppedLabel_->clear();
  });
  // Kept with the panel's bindings, so after a switch the old panel's destruction cannot clear the
  // view of the new one.
  panelBindings_.Add(Disposable([destroyed] { QObject::disconnect(destroyed); }));
}

void RunPanelView::WireFollow() {
  // The previous attachment goes first, so the list is not driven by two panels.
  follow_.Dispose();
  editor::RunPanelViewModel* panel = panel_.data();
  if (panel == nullptr) return;
  // The callbacks capture this guarded pointer instead of the view; once the panel is gone,
  // following reads as false and changes are dropped.
  QPointer<editor::RunPanelViewModel> ref(panel);
  follow_ = FollowScroll::Attach(
      *rowsList_, panel->Rows(), [ref] { return ref && ref->Follow(); },
      [ref](bool follow) {
        if (ref) ref->SetFollow(follow);
      });
}

void RunPanelView::SetShell(IRunPanelShell* shell) {
  // Setting the same shell again simply binds it anew. A shell must be replaced or cleared through
  // here before it goes away, because only the panel's destruction is watched.
  shellBindings_.Dispose();
  shell_ = shell;
  ApplyShell();
}

void RunPanelView::ApplyShell() {
  // Without a shell only the header stays visible, with the run log button disabled.
  if (shell_ == nullptr) {
    grip_->setVisible(false);
    rowsList_->setVisible(false);
    runLogButton_->setEnabled(false);
    return;
  }
  auto apply = [this] {
    if (shell_ == nullptr) return;
    const bool open = shell_->IsRunPanelOpen();
    grip_->setVisible(open);
    rowsList_->setVisible(open);
    // The fraction is cut off, so 240.7 shows as 240 pixels. The height is set even while the list
    // is hidden, so it opens at the right size.
    rowsList_->setFixedHeight(static_cast<int>(shell_->RunPanelHeight()));
  };
  // Applied once now for the current state, then again on each change the shell reports.
  apply();
  shellBindings_.Add(shell_->WhenRunPanelChanged(apply));
  shellBindings_.Add(BindCommand(*runLogButton_, shell_->ToggleRunPanelCommand()));
}

void RunPanelView::OnResizeDelta(double dy) {
  if (shell_ == nullptr) return;
  // Moving up gives a negative delta and makes the list higher: at 200, a delta of -15 asks for
  // 215, before the limits apply. Only the shell's value changes here; the widget follows through
  // its change notice.
  shell_->SetRunPanelHeight(std::clamp(shell_->RunPanelHeight() - dy, kMinListHeight, kMaxListHeight));
}

// The copy button is not disabled when there is no panel, so the check here makes such a click do
// nothing and leaves the clipboard as it was.
void RunPanelView::OnCopyClick() {
  if (!panel_) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  clipboard->setText(panel_->AllText(), QClipboard::Clipboard);
}

}  // namespace quorb::views
