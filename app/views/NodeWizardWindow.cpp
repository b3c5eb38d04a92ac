// NodeWizardWindow: layout, wiring to the wizard's commands and file requests, and how the dialog ends.
#include "app/views/NodeWizardWindow.h"

#include "app/views/WizardFieldViews.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorb::views {

// Builds an empty dialog frame once, which SetDataContext then fills with a wizard's texts and
// fields. The buttons only execute the wizard's commands; the dialog closes when a command's
// executing state falls back to false, so a command started from code ends it in the same way.
// Subscriptions to the wizard live in wiring_, which is emptied on rebinding, on finishing and on
// destruction, so a finished dialog needs SetDataContext again before it reacts to a wizard.
NodeWizardWindow::NodeWizardWindow(QWidget* owner) : QDialog(owner) {
  setWindowIcon(QIcon(QStringLiteral(":/Assets/quorb.png")));
  setModal(true);
  resize(kWidth, kHeight);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(0);

  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("Title"));
  QFont titleFont = title_->font();
  titleFont.setWeight(QFont::Bold);
  titleFont.setPixelSize(16);
  title_->setFont(titleFont);
  stack->addWidget(title_);

  description_ = new QLabel(this);
  description_->setObjectName(QStringLiteral("Description"));
  description_->setWordWrap(true);
  description_->setContentsMargins(0, 4, 0, 12);
  description_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kWizardHintColor).name()));
  stack->addWidget(description_);

  scroller_ = new QScrollArea(this);
  scroller_->setWidgetResizable(true);
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fieldsHost_ = new QWidget(scroller_);
  fieldsHost_->setObjectName(QStringLiteral("Fields"));
  fields_ = new QVBoxLayout(fieldsHost_);
  fields_->setContentsMargins(0, 0, 0, 0);
  fields_->setSpacing(0);
  // This stretch stays the last item: it pushes the fields to the top, and field widgets are
  // inserted before it.
  fields_->addStretch(1);
  scroller_->setWidget(fieldsHost_);
  stack->addWidget(scroller_, 1);

  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(0, 12, 0, 0);
  bar->setSpacing(8);
  innerFlowButton_ = new QPushButton(this);
  innerFlowButton_->setObjectName(QStringLiteral("InnerFlow"));
  innerFlowButton_->setToolTip(QStringLiteral("Open or create the inner flow this node runs (in a new tab)"));
  // Push buttons in a QDialog are auto-default, so a focused one would take Enter; turning that
  // off on all three leaves Enter to the primary button.
  innerFlowButton_->setAutoDefault(false);
  innerFlowButton_->setVisible(false);
  bar->addWidget(innerFlowButton_, 0, Qt::AlignLeft);
  bar->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setMinimumWidth(90);
  cancelButton_->setAutoDefault(false);
  primaryButton_ = new QPushButton(this);
  primaryButton_->setObjectName(QStringLiteral("Primary"));
  primaryButton_->setMinimumWidth(90);
  primaryButton_->setAutoDefault(false);
  primaryButton_->setDefault(true);
  bar->addWidget(cancelButton_);
  bar->addWidget(primaryButton_);
  stack->addLayout(bar);

  // The buttons run the wizard's commands; the wiring below closes the dialog once one has run.
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    if (wizard_) wizard_->Cancel().Execute();
  });
  connect(primaryButton_, &QPushButton::clicked, this, [this] {
    // Validity is read again at the click, not taken from the enabled state that the last refresh
    // left.
    if (wizard_ && wizard_->IsValid()) wizard_->Save().Execute();
  });
  connect(innerFlowButton_, &QPushButton::clicked, this, [this] {
    if (wizard_) wizard_->OpenInnerFlow().Execute();
  });
  // When a command closes the dialog, this runs inside that command's own IsExecuting callback, so
  // disposal happens while the callback is still on the stack.
  connect(this, &QDialog::finished, this, [this] { wiring_.Dispose(); });
}

NodeWizardWindow::~NodeWizardWindow() {
  wiring_.Dispose();
  ClearFields();
}

void NodeWizardWindow::ClearFields() {
  // Everything but the closing stretch.
  while (fields_->count() > 1) {
    // takeAt hands the item over without deleting it, and deleting a layout item does not delete
    // its widget, so both are deleted here, the widget first because it is reached through the
    // item.
    QLayoutItem* item = fields_->takeAt(0);
    delete item->widget();
    delete item;
  }
}

void NodeWizardWindow::CloseWith(bool result) { done(result ? QDialog::Accepted : QDialog::Rejected); }

void NodeWizardWindow::SetDataContext(std::shared_ptr<editor::NodeWizardViewModel> wizard) {
  // Old subscriptions and field widgets go before wizard_ is replaced, since the assignment may
  // release the last reference to the wizard they were built on.
  wiring_.Dispose();
  ClearFields();
  wizard_ = std::move(wizard);
  if (!wizard_) return;
  editor::NodeWizardViewModel* source = wizard_.get();

  setWindowTitle(source->Title());
  title_->setText(source->Title());
  description_->setText(source->Description());
  primaryButton_->setText(source->PrimaryButtonText());
  innerFlowButton_->setVisible(source->HasInnerFlowParam());
  int at = 0;
  // Three fields go in at 0, 1 and 2, which moves the stretch to index 3 and keeps the wizard's
  // order.
  for (const auto& field : source->Fields()) fields_->insertWidget(at++, CreateWizardFieldView(field, fieldsHost_));

  auto refresh = [this, source] {
    innerFlowButton_->setText(source->InnerFlowButtonText());
    primaryButton_->setEnabled(source->IsValid());
  };
  // The subscription below covers later changes only, so the first state is applied by hand.
  refresh();
  wiring_.Add(source->WhenAnyChanged([refresh](const QString&) { refresh(); }));

  // Each command's run, from a button or from code, ends the dialog once it has finished.
  auto closeAfter = [this](CommandBase& command, bool result) {
    // A run reports true, which is ignored, then false, which closes. This relies on the
    // subscription not reporting the current idle state, as that would close the dialog at once.
    wiring_.Add(command.IsExecuting().SubscribeChanges([this, result](bool executing) {
      if (!executing) CloseWith(result);
    }));
  };
  closeAfter(source->Save(), true);
  closeAfter(source->Cancel(), false);
  closeAfter(source->OpenInnerFlow(), true);

  wiring_.Add(source->PickFileInteraction().RegisterHandler([this](const Unit&) -> std::optional<QString> {
    return picker_ ? picker_(*this) : std::nullopt;
  }));
}

std::optional<QString> NodeWizardWindow::PickOneFile(QWidget& owner) {
  QFileDialog picker(&owner, QStringLiteral("Choose file"));
  picker.setFileMode(QFileDialog::ExistingFile);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  const QList<QUrl> chosen = picker.selectedUrls();
  // A dialog can return a URL that is not a local file, for which toLocalFile would give an empty
  // path; that counts as no choice.
  if (chosen.isEmpty() || !chosen.front().isLocalFile()) return std::nullopt;
  return chosen.front().toLocalFile();
}

void NodeWizardWindow::keyPressEvent(QKeyEvent* event) {
  // The dialog has no cancel key: Escape is swallowed rather than rejecting.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  // Enter depends on this call, because the base handler is what clicks the default button.
  QDialog::keyPressEvent(event);
}

}  // namespace quorb::views
