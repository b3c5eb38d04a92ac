// The flow-variables dialog: its layout, its bindings to the view model, and the overwrite question.
#include "app/views/ProjectConfigWindow.h"

#include "app/shell/ProjectConfigViewModel.h"
#include "app/views/DialogFrame.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

// Keeps `button` enabled exactly while `command` can execute.
Disposable BindEnabled(QPushButton& button, const ICommand& command) {
  // The handler holds a bare reference to the button, so the returned subscription has to be
  // disposed before the button is deleted.
  return command.CanExecuteChanges().Subscribe([&button](const bool& can) { button.setEnabled(can); });
}

// Lets a Qt connection sit in the same bag as the view model subscriptions and be released with
// them.
Disposable Connection(QMetaObject::Connection connection) {
  return Disposable([connection] { QObject::disconnect(connection); });
}

// Shows `text` in `box` unless it already shows it, so the cursor stays where the user typed.
void ShowText(QLineEdit& box, const QString& text) {
  // setText moves the cursor to the end. An edit that comes back unchanged from the view model is
  // stopped here, while a differing text is still shown.
  if (box.text() != text) box.setText(text);
}

}  // namespace

bool AskOverwrite(QWidget* owner, const QString& title, const QString& message) {
  QDialog question(owner);
  question.setWindowTitle(title);
  auto* stack = new QVBoxLayout(&question);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(12);
  // The layout sets the dialog's size from its contents, so the message's maximum width below is
  // what bounds the window's width.
  stack->setSizeConstraint(QLayout::SetFixedSize);  // sized to its content, not resizable
  auto* text = new QLabel(message, &question);
  text->setObjectName(QStringLiteral("Message"));
  text->setWordWrap(true);
  // The outer width is meant to stay within 420, less the two side margins of 16, which leaves 388
  // for the text.
  text->setMaximumWidth(420 - 2 * 16);
  stack->addWidget(text);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(8);
  row->addStretch(1);
  for (const auto& [label, answer] : {std::pair{QStringLiteral("Overwrite"), QDialog::Accepted},
                                      std::pair{QStringLiteral("Cancel"), QDialog::Rejected}}) {
    auto* button = new QPushButton(label, &question);
    button->setMinimumWidth(90);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then choose
    // an answer.
    button->setAutoDefault(false);
    // The answer is copied into the handler, which runs during exec, after the loop's pair has
    // gone.
    QObject::connect(button, &QPushButton::clicked, &question, [&question, answer = answer] { question.done(answer); });
    row->addWidget(button);
  }
  stack->addLayout(row);
  // Runs a nested event loop. Escape and the title bar's close button end it with Rejected, so
  // they count as false.
  return question.exec() == QDialog::Accepted;
}

// Builds the whole window without a view model. Its own connections last as long as the window and
// look up viewModel_ on each signal, so SetDataContext can change the view model without wiring
// them again.
ProjectConfigWindow::ProjectConfigWindow(QWidget* owner) : QDialog(owner) {
  QVBoxLayout* dock =
      BuildDialogFrame(*this, QStringLiteral("ProjectConfigWindow"), QStringLiteral("Project Configuration"));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(8);

  auto* title = new QLabel(QStringLiteral("Variables"), content);
  title->setObjectName(QStringLiteral("Title"));
  title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
  stack->addWidget(title);
  auto* about = new QLabel(QStringLiteral("Plaintext key-values referenced in node parameters as {{var.NAME}}. Stored in "
                                          "the .quorbflow \u2014 do not put secrets here."),
                           content);
  about->setWordWrap(true);
  about->setStyleSheet(QStringLiteral("color: #FF888888;"));
  stack->addWidget(about);
  // Starts hidden; ShowProperties makes it visible only while the view model has an error message.
  errorLine_ = new QLabel(content);
  errorLine_->setObjectName(QStringLiteral("ErrorLine"));
  errorLine_->setWordWrap(true);
  errorLine_->setStyleSheet(QStringLiteral("color: #FFC0392B;"));
  errorLine_->hide();
  stack->addWidget(errorLine_);

  auto* addRow = new QWidget(content);
  auto* addGrid = new QGridLayout(addRow);
  addGrid->setContentsMargins(0, 8, 0, 0);
  addGrid->setHorizontalSpacing(8);
  nameBox_ = new QLineEdit(addRow);
  nameBox_->setObjectName(QStringLiteral("NewName"));
  nameBox_->setPlaceholderText(QStringLiteral("NAME"));
  valueBox_ = new QLineEdit(addRow);
  valueBox_->setObjectName(QStringLiteral("NewValue"));
  valueBox_->setPlaceholderText(QStringLiteral("value"));
  addButton_ = new QPushButton(QStringLiteral("Add"), addRow);
  addButton_->setMinimumWidth(70);
  addButton_->setAutoDefault(false);
  addGrid->addWidget(nameBox_, 0, 0);
  addGrid->addWidget(valueBox_, 0, 1);
  addGrid->addWidget(addButton_, 0, 2);
  addGrid->setColumnStretch(0, 1);
  addGrid->setColumnStretch(1, 1);
  stack->addWidget(addRow);

  rowsPanel_ = new QWidget(content);
  rowsPanel_->setObjectName(QStringLiteral("Variables"));
  rowsLayout_ = new QVBoxLayout(rowsPanel_);
  rowsLayout_->setContentsMargins(0, 8, 0, 0);
  rowsLayout_->setSpacing(0);
  stack->addWidget(rowsPanel_);
  stack->addStretch(1);
  scroll->setWidget(content);
  dock->addWidget(scroll, 1);

  closeButton_ = AddCloseFooter(*this, *dock);

  // textEdited reports the user's typing but not setText, so text pushed in by ShowProperties does
  // not travel back to the view model.
  connect(nameBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (viewModel_) viewModel_->SetNewName(text);
  });
  connect(valueBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (viewModel_) viewModel_->SetNewValue(text);
  });
  connect(addButton_, &QPushButton::clicked, this, [this] {
    if (viewModel_) viewModel_->AddCommand().Execute();
  });
  // Nothing can be added until a view model is bound, after which the add command decides.
  addButton_->setEnabled(false);
}

// Unbinds while the child widgets still exist, since the bindings and the overwrite handler refer
// to them and to this window.
ProjectConfigWindow::~ProjectConfigWindow() { SetDataContext(nullptr); }

void ProjectConfigWindow::Show(QWidget* owner, ProjectConfigViewModel& viewModel) {
  // The window lives on the stack: exec blocks until it closes, and the destructor then drops
  // every link to the view model.
  ProjectConfigWindow window(owner);
  window.SetDataContext(&viewModel);
  window.exec();
}

void ProjectConfigWindow::SetDataContext(ProjectConfigViewModel* viewModel) {
  // The old view model's registrations go before the pointer changes, so the window is not left
  // answering or listening to two view models.
  overwriteHandler_.Dispose();
  bindings_.Dispose();
  viewModel_ = viewModel;
  if (viewModel_ == nullptr) {
    addButton_->setEnabled(false);
    RebuildRows();
    return;
  }
  overwriteHandler_ =
      viewModel_->ConfirmOverwrite().RegisterHandler([this](const QString& name) { return ConfirmOverwriteAsync(name); });
  bindings_.Add(viewModel_->WhenAnyChanged([this](const QString&) { ShowProperties(); }));
  bindings_.Add(BindEnabled(*addButton_, viewModel_->AddCommand()));
  const auto& list = viewModel_->Variables();
  // Any insertion, removal or reset rebuilds all rows. Edited values need no list signal, because
  // each row is bound to its own value.
  bindings_.Add(Connection(connect(&list, &QAbstractItemModel::rowsInserted, this, &ProjectConfigWindow::RebuildRows)));
  bindings_.Add(Connection(connect(&list, &QAbstractItemModel::rowsRemoved, this, &ProjectConfigWindow::RebuildRows)));
  bindings_.Add(Connection(connect(&list, &QAbstractItemModel::modelReset, this, &ProjectConfigWindow::RebuildRows)));
  // viewModel_ is a plain pointer, so the window has to unbind when the view model is destroyed
  // first.
  bindings_.Add(Connection(connect(viewModel_, &QObject::destroyed, this, [this] { SetDataContext(nullptr); })));
  ShowProperties();
  // The list signals tell only of later changes, so the rows already present are built here.
  RebuildRows();
}

// Runs on any property change and refreshes both boxes and the error line, whichever property it
// was.
void ProjectConfigWindow::ShowProperties() {
  if (viewModel_ == nullptr) return;
  ShowText(*nameBox_, viewModel_->NewName());
  ShowText(*valueBox_, viewModel_->NewValue());
  const std::optional<QString>& error = viewModel_->ErrorMessage();
  errorLine_->setText(error.value_or(QString()));
  errorLine_->setVisible(error.has_value());
}

void ProjectConfigWindow::RebuildRows() {
  // The bindings refer to the rows' edit boxes and buttons, so they are released before those
  // widgets are scheduled for deletion.
  rowBindings_.Dispose();
  // The old rows go later: this may run inside a click of one of their own buttons.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // deleteLater leaves the widget alive until control is back in the event loop; hiding it
      // keeps it from showing among the new rows.
      old->hide();
      old->deleteLater();
    }
    // takeAt hands over the layout item but not the widget inside it, so the two are deleted
    // separately.
    delete item;
  }
  if (viewModel_ == nullptr) return;
  for (const VariableRow& row : viewModel_->Variables()) {
    auto* line = new QWidget(rowsPanel_);
    auto* grid = new QGridLayout(line);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setHorizontalSpacing(8);
    auto* name = new QLabel(row->Name(), line);
    auto* value = new QLineEdit(row->Value(), line);
    auto* remove = new QPushButton(QStringLiteral("Delete"), line);
    remove->setMinimumWidth(70);
    remove->setAutoDefault(false);
    grid->addWidget(name, 0, 0, Qt::AlignVCenter);
    grid->addWidget(value, 0, 1);
    grid->addWidget(remove, 0, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The row is captured by value and the line widget is the context, so the connection ends with
    // the line.
    connect(value, &QLineEdit::textEdited, line, [row](const QString& text) { row->SetValue(text); });
    // The return direction: a value changed elsewhere reaches the box, while the user's own typing
    // is already equal and leaves the cursor alone.
    rowBindings_.Add(row->WhenChanged(QStringLiteral("Value"), [value, row] { ShowText(*value, row->Value()); }));
    rowBindings_.Add(BindEnabled(*remove, viewModel_->DeleteCommand()));
    // The name is copied up front, so the handler still has it when the deletion triggers a
    // rebuild in the middle of this click.
    connect(remove, &QPushButton::clicked, this, [this, rowName = row->Name()] {
      if (viewModel_) viewModel_->DeleteCommand().Execute(rowName);
    });
    rowsLayout_->addWidget(line);
  }
}

// Despite its name it blocks: the view model's call returns only once the user has answered.
bool ProjectConfigWindow::ConfirmOverwriteAsync(const QString& name) {
  return AskOverwrite(this, QStringLiteral("Overwrite variable"),
                      QStringLiteral("A variable named \"") + name + QStringLiteral("\" already exists. Overwrite it?"));
}

// Accepting, rejecting and closing the dialog all pass through here. The overwrite handler is
// released first, so a closed window no longer answers; the other bindings stay until the data
// context changes or the window is destroyed. Showing the same window again needs a new
// SetDataContext call for it to answer.
void ProjectConfigWindow::done(int result) {
  overwriteHandler_.Dispose();
  QDialog::done(result);
}

}  // namespace quorb::views
