// FlowRunInputsWindow: the shared run-inputs dialog frame, the growing value box and the flow's input rows.
#include "app/views/FlowRunInputsWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorb::views {

// ---- RunInputTextBox ---------------------------------------------------------------------------------------

RunInputTextBox::RunInputTextBox(QWidget* parent) : QTextEdit(parent) {
  // Pasted formatting is dropped, which fits the row binding: it reads and writes the box as plain
  // text only.
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::WidgetWidth);
  // The horizontal scroll bar is off, so a long value without spaces has to break inside the word
  // to stay visible.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Tab moves on to the next control instead of putting a tab character into the value.
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With a fixed vertical policy the layout gives the box exactly the height of sizeHint(), so
  // each updateGeometry() call makes it grow or shrink with its text.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMaximumHeight(kMaxHeight);
  // Every change of the text may change the height the box asks for.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { updateGeometry(); });
}

// The height that shows the whole text, capped at kMaxHeight, past which the vertical scroll bar
// takes over. With a document 40.2 high, a frame 1 wide and no margins, it is 41 + 2 = 43.
int RunInputTextBox::ContentHeight() const {
  const int frame = 2 * frameWidth();
  const QMargins margins = viewportMargins() + contentsMargins();
  // Rounded up, since cutting off a fraction would leave the box slightly too short for its text.
  const int documentHeight = static_cast<int>(std::ceil(document()->size().height()));
  return std::clamp(documentHeight + frame + margins.top() + margins.bottom(), 0, kMaxHeight);
}

QSize RunInputTextBox::sizeHint() const {
  const QSize base = QTextEdit::sizeHint();
  return {base.width(), std::max(ContentHeight(), minimumSizeHint().height())};
}

QSize RunInputTextBox::minimumSizeHint() const {
  // One line of text at least.
  const int frame = 2 * frameWidth();
  const QMargins margins = contentsMargins();
  // The document margin lies both above and below the text, hence twice: a line spacing of 16 and
  // a margin of 4 give 24.
  const int line = fontMetrics().lineSpacing() + static_cast<int>(2 * document()->documentMargin());
  return {QTextEdit::minimumSizeHint().width(), std::min(kMaxHeight, line + frame + margins.top() + margins.bottom())};
}

void RunInputTextBox::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  // A new width wraps the text again, which may change the height it needs.
  updateGeometry();
}

// ---- RunInputsDialog ---------------------------------------------------------------------------------------

RunInputsDialog::RunInputsDialog(QWidget* owner, const QString& title, const QString& hint, int minimumWidth)
    : QDialog(owner) {
  setWindowTitle(title);
  setModal(true);
  setSizeGripEnabled(false);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Sized to the content in both directions, and not resizable.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* content = new QWidget(this);
  // The layout fixes the dialog's size to its content, so the minimum width is set on the content
  // widget.
  content->setMinimumWidth(minimumWidth);
  outer->addWidget(content);

  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(12);

  heading_ = new QLabel(content);
  QFont bold = heading_->font();
  bold.setWeight(QFont::Bold);
  heading_->setFont(bold);
  stack->addWidget(heading_);

  hint_ = new QLabel(hint, content);
  hint_->setWordWrap(true);
  hint_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kDialogHintColor).name()));
  stack->addWidget(hint_);

  // Rows get a host of their own, so those added after construction still land between the hint
  // and the buttons.
  rowsHost_ = new QWidget(content);
  rows_ = new QVBoxLayout(rowsHost_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  stack->addWidget(rowsHost_);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), content);
  cancelButton_->setMinimumWidth(80);
  // Buttons in a dialog are auto-default unless told otherwise, and Cancel would then take Enter
  // while focused. With this off, Run stays the default button.
  cancelButton_->setAutoDefault(false);
  runButton_ = new QPushButton(QStringLiteral("Run"), content);
  runButton_->setMinimumWidth(80);
  runButton_->setAutoDefault(false);
  runButton_->setDefault(true);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(runButton_);
  stack->addLayout(buttons);

  connect(cancelButton_, &QPushButton::clicked, this, &RunInputsDialog::OnCancel);
  connect(runButton_, &QPushButton::clicked, this, &RunInputsDialog::OnRun);
}

void RunInputsDialog::AddRow(QWidget* row) { rows_->addWidget(row); }

// ---- FlowRunInputsWindow -----------------------------------------------------------------------------------

FlowRunInputsWindow::FlowRunInputsWindow(std::shared_ptr<editor::FlowRunInputsViewModel> inputs, QWidget* owner)
    : RunInputsDialog(owner, QStringLiteral("Run flow"),
                      QStringLiteral("Enter values for the flow input. Optional variables are omitted unless included."),
                      kMinimumWidth),
      inputs_(std::move(inputs)) {
  Heading().setText(QStringLiteral("Flow variables"));
  // Without a view model the dialog still opens, with its heading and buttons but no rows.
  if (inputs_ != nullptr) {
    for (const auto& row : inputs_->Rows()) AddRow(MakeRow(row));
  }
}

// The change callbacks hold plain pointers to the row widgets, and the shared rows may outlive
// this window. They are dropped here, before the base class deletes those widgets.
FlowRunInputsWindow::~FlowRunInputsWindow() { bindings_.Dispose(); }

QWidget* FlowRunInputsWindow::MakeRow(const std::shared_ptr<editor::FlowRunInputRow>& row) {
  auto* widget = new QWidget(&RowsHost());
  auto* grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 2, 0, 2);
  grid->setHorizontalSpacing(0);

  auto* include = new QCheckBox(widget);
  include->setObjectName("Include");
  include->setVisible(row->IsOptional());
  include->setChecked(row->Include());
  // The box's own right margin of 8; a hidden box takes no room at all.
  auto* includeCell = new QHBoxLayout();
  includeCell->setContentsMargins(0, 0, row->IsOptional() ? 8 : 0, 0);
  includeCell->addWidget(include);
  grid->addLayout(includeCell, 0, 0, Qt::AlignVCenter);

  auto* name = new QLabel(row->Name(), widget);
  name->setObjectName("Name");
  // Each row has a grid of its own, so fixed widths keep the name and kind columns the same size
  // from row to row.
  name->setFixedWidth(120);
  grid->addWidget(name, 0, 1, Qt::AlignVCenter);

  auto* kind = new QLabel(QString::fromLatin1(PortKindName(row->Kind()).data()), widget);
  kind->setObjectName("Kind");
  kind->setFixedWidth(70);
  kind->setContentsMargins(0, 0, 8, 0);
  kind->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kDialogHintColor).name()));
  grid->addWidget(kind, 0, 2, Qt::AlignVCenter);

  auto* value = new RunInputTextBox(widget);
  value->setObjectName("Value");
  // Filled before the signals are connected below, so the starting value is not written back to
  // the row.
  value->setPlainText(row->Value());
  grid->addWidget(value, 0, 3);
  grid->setColumnStretch(3, 1);

  // The callbacks do not keep the row alive; it has to live as long as the widgets bound to it.
  editor::FlowRunInputRow* source = row.get();
  connect(include, &QCheckBox::toggled, widget, [source](bool on) { source->SetInclude(on); });
  connect(value, &QTextEdit::textChanged, widget, [source, value] { source->SetValue(value->toPlainText()); });
  // Setting a check box to the state it already has emits no toggled signal, so a change that
  // began in the box ends here.
  bindings_.Add(row->WhenChanged("Include", [source, include] { include->setChecked(source->Include()); }));
  // Typing that turns "4" into "42" calls SetValue("42"); if the row then reports the change, both
  // texts are equal and the box is left alone. Without the comparison, setPlainText() would reset
  // the cursor and undo history during typing.
  bindings_.Add(row->WhenChanged("Value", [source, value] {
    if (value->toPlainText() != source->Value()) value->setPlainText(source->Value());
  }));
  return widget;
}

}  // namespace quorb::views
