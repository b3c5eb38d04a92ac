// The secrets page: its layout, its bindings to the page's view model and its activation.
#include "app/views/SecretsSettingsView.h"

#include "app/shell/SecretsSettingsViewModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

// Lays out a settings page that lists stored secret names and takes new ones, and keeps it in step
// with a view model. The constructor builds the widgets once and wires them to whichever view
// model is bound when the user acts; SetViewModel swaps the model and its subscriptions. Typing
// goes to the view model, whose change notice runs ShowProperties to refresh the fields, while
// changes in the name list make RebuildNames replace the rows. Showing and hiding the page drive
// Activate and Deactivate, which share one flag so that neither call is repeated.
constexpr const char* kPageStyleSheet =
    "QFrame#Banner { background: #33B36B00; border: none; border-radius: 4px; }"
    "QLabel#Heading, QLabel#FormHeading { font-weight: 700; }"
    "QLabel#Note, QLabel#Hint { color: #FF888888; font-size: 12px; }"
    "QLineEdit#ValueBox { lineedit-password-character: 9679; }"
    "QFrame#ErrorBox { background: #33E53935; border: none; border-radius: 4px; }"
    "QLabel#ErrorText { color: #FFE53935; background: transparent; }"
    "QFrame#NamesBorder { border: 1px solid #33000000; border-radius: 4px; background: transparent; }"
    "QScrollArea#NamesScroll, QWidget#Names { background: transparent; }";

QLabel* Wrapped(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
  return label;
}

// Skips equal text because setText moves the caret to the end: a letter typed mid-word comes back
// through ShowProperties and must not displace it.
void ShowText(QLineEdit& box, const QString& text) {
  if (box.text() != text) box.setText(text);
}

}  // namespace

SecretsSettingsView::SecretsSettingsView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SecretsSettingsView"));
  // The selectors match the object names set below, so renaming an object drops its style.
  // Eight-digit colours start with alpha: 33 is 51 of 255, about 20 % opaque.
  setStyleSheet(QString::fromLatin1(kPageStyleSheet));
  auto* dock = new QVBoxLayout(this);
  dock->setContentsMargins(16, 16, 16, 16);
  dock->setSpacing(0);

  // Header.
  auto* header = new QVBoxLayout();
  header->setSpacing(10);
  banner_ = new QFrame(this);
  banner_->setObjectName(QStringLiteral("Banner"));
  auto* bannerLayout = new QVBoxLayout(banner_);
  bannerLayout->setContentsMargins(8, 8, 8, 8);
  bannerLayout->addWidget(Wrapped(
      QStringLiteral("Secret storage isn't available on this platform. Secrets can't be added or removed here."), banner_));
  banner_->hide();
  header->addWidget(banner_);
  auto* heading = new QLabel(QStringLiteral("Stored secrets"), this);
  heading->setObjectName(QStringLiteral("Heading"));
  header->addWidget(heading);
  dock->addLayout(header);

  // The list, filling what the header and the form leave.
  auto* listMargin = new QVBoxLayout();
  listMargin->setContentsMargins(0, 10, 0, 10);
  listBorder_ = new QFrame(this);
  listBorder_->setObjectName(QStringLiteral("NamesBorder"));
  listBorder_->setMinimumHeight(80);
  auto* borderLayout = new QVBoxLayout(listBorder_);
  // One pixel on each side keeps the scroll area from covering the frame's border.
  borderLayout->setContentsMargins(1, 1, 1, 1);
  auto* scroll = new QScrollArea(listBorder_);
  scroll->setObjectName(QStringLiteral("NamesScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* namesHost = new QWidget(scroll);
  namesHost->setObjectName(QStringLiteral("Names"));
  auto* hostLayout = new QVBoxLayout(namesHost);
  hostLayout->setContentsMargins(6, 6, 6, 6);
  namesPanel_ = new QWidget(namesHost);
  namesLayout_ = new QVBoxLayout(namesPanel_);
  namesLayout_->setContentsMargins(0, 0, 0, 0);
  namesLayout_->setSpacing(0);
  hostLayout->addWidget(namesPanel_);
  // Takes the spare height, so a short list stays at the top. It sits outside namesLayout_, which
  // holds rows only and can be emptied completely.
  hostLayout->addStretch(1);
  scroll->setWidget(namesHost);
  borderLayout->addWidget(scroll);
  listMargin->addWidget(listBorder_);
  // The only stretch factor in the page's outer layout, so extra window height goes to the list.
  dock->addLayout(listMargin, 1);

  // Form.
  auto* form = new QVBoxLayout();
  form->setSpacing(10);
  form->addWidget(Wrapped(
      QStringLiteral("Names are shown without values. To change a secret, re-enter it below to overwrite."), this, "Note"));
  auto* formHeading = new QLabel(QStringLiteral("Add or overwrite"), this);
  formHeading->setObjectName(QStringLiteral("FormHeading"));
  formHeading->setContentsMargins(0, 8, 0, 0);
  form->addWidget(formHeading);
  nameBox_ = new QLineEdit(this);
  nameBox_->setObjectName(QStringLiteral("NameBox"));
  nameBox_->setPlaceholderText(QStringLiteral("name (e.g. openai_api_key)"));
  form->addWidget(nameBox_);
  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("Hint"));
  hint_->hide();
  form->addWidget(hint_);
  auto* valueRow = new QGridLayout();
  valueRow->setHorizontalSpacing(8);
  valueBox_ = new QLineEdit(this);
  valueBox_->setObjectName(QStringLiteral("ValueBox"));
  valueBox_->setPlaceholderText(QStringLiteral("value"));
  valueBox_->setEchoMode(QLineEdit::Password);
  showBox_ = new QCheckBox(QStringLiteral("Show"), this);
  valueRow->addWidget(valueBox_, 0, 0);
  valueRow->addWidget(showBox_, 0, 1);
  valueRow->setColumnStretch(0, 1);
  form->addLayout(valueRow);
  saveButton_ = new QPushButton(QStringLiteral("Save"), this);
  // Inside a dialog push buttons are auto-default, and Enter in a text box could press this one.
  saveButton_->setAutoDefault(false);
  saveButton_->setEnabled(false);
  form->addWidget(saveButton_, 0, Qt::AlignLeft);
  errorBox_ = new QFrame(this);
  errorBox_->setObjectName(QStringLiteral("ErrorBox"));
  auto* errorLayout = new QVBoxLayout(errorBox_);
  errorLayout->setContentsMargins(8, 8, 8, 8);
  errorText_ = Wrapped(QString(), errorBox_, "ErrorText");
  errorLayout->addWidget(errorText_);
  errorBox_->hide();
  form->addWidget(errorBox_);
  dock->addLayout(form);

  // textEdited fires for user input only, so the setText calls in ShowProperties do not echo back
  // into the view model.
  connect(nameBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (viewModel_) viewModel_->SetNewName(text);
  });
  connect(valueBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (viewModel_) viewModel_->SetNewValue(text);
  });
  connect(showBox_, &QCheckBox::toggled, this, [this](bool on) {
    if (viewModel_) viewModel_->SetShowValue(on);
  });
  connect(saveButton_, &QPushButton::clicked, this, [this] {
    if (viewModel_) viewModel_->SaveCommand().Execute();
  });
}

// Runs while the child widgets still exist, since the QWidget base deletes them later; unbinding
// touches the Save button and the row layout.
SecretsSettingsView::~SecretsSettingsView() { SetViewModel(nullptr); }

// Deactivate comes first because it needs the old pointer. Both bags are emptied before the
// pointer changes, so no callback of the old view model runs against the new one. Passing the same
// view model again rebinds it from scratch.
void SecretsSettingsView::SetViewModel(SecretsSettingsViewModel* viewModel) {
  Deactivate();
  rowBindings_.Dispose();
  bindings_.Dispose();
  viewModel_ = viewModel;
  if (viewModel_ == nullptr) {
    saveButton_->setEnabled(false);
    RebuildNames();
    return;
  }
  bindings_.Add(viewModel_->WhenAnyChanged([this](const QString&) { ShowProperties(); }));
  bindings_.Add(viewModel_->SaveCommand().CanExecuteChanges().Subscribe([this](const bool& can) { saveButton_->setEnabled(can); }));
  const auto& names = viewModel_->Names();
  // These two signals share one signature and fit in a loop; modelReset has another and is
  // connected separately.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    const auto connection = connect(&names, signal, this, &SecretsSettingsView::RebuildNames);
    bindings_.Add(Disposable([connection] { disconnect(connection); }));
  }
  const auto reset = connect(&names, &QAbstractItemModel::modelReset, this, &SecretsSettingsView::RebuildNames);
  bindings_.Add(Disposable([reset] { disconnect(reset); }));
  const auto gone = connect(viewModel_, &QObject::destroyed, this, [this] {
    viewModel_ = nullptr;  // nothing of it may be touched any more, not even to deactivate it
    active_ = false;
    SetViewModel(nullptr);
  });
  // Kept with the other bindings so that a view model already replaced cannot clear the page when
  // it is destroyed later.
  bindings_.Add(Disposable([gone] { disconnect(gone); }));

  // Read once per binding: ShowProperties does not refresh the banner or these enabled states.
  const bool manage = viewModel_->CanManageSecrets();
  banner_->setVisible(!manage);
  nameBox_->setEnabled(manage);
  valueBox_->setEnabled(manage);
  showBox_->setEnabled(manage);
  ShowProperties();
  RebuildNames();
  // Comes last so that names loaded by the activation reach bindings already in place. A hidden
  // page waits for showEvent instead.
  if (isVisible()) Activate();
}

void SecretsSettingsView::ShowProperties() {
  if (viewModel_ == nullptr) return;
  ShowText(*nameBox_, viewModel_->NewName());
  ShowText(*valueBox_, viewModel_->NewValue());
  valueBox_->setEchoMode(viewModel_->ShowValue() ? QLineEdit::Normal : QLineEdit::Password);
  // Unlike textEdited, toggled also fires for changes made in code; the value it then sends is the
  // one the view model already holds.
  if (showBox_->isChecked() != viewModel_->ShowValue()) showBox_->setChecked(viewModel_->ShowValue());
  const QString& preview = viewModel_->EnvVarPreview();
  hint_->setText(QStringLiteral("Overridden by env var: %1").arg(preview));
  hint_->setVisible(!preview.isEmpty());
  const std::optional<QString>& error = viewModel_->ErrorMessage();
  errorText_->setText(error.value_or(QString()));
  // Presence decides, not content: an error holding an empty string would still show the box.
  errorBox_->setVisible(error.has_value());
}

void SecretsSettingsView::RebuildNames() {
  // The row subscriptions capture raw button pointers, so they must end before those buttons are
  // deleted.
  rowBindings_.Dispose();
  // The old rows go later: this may run inside a click of one of their own buttons.
  while (QLayoutItem* item = namesLayout_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // Deletion waits for the event loop, so the old row is hidden now to keep it from being
      // drawn with the new ones.
      old->hide();
      old->deleteLater();
    }
    // takeAt hands over the layout item but not its widget, so each is disposed of separately.
    delete item;
  }
  if (viewModel_ == nullptr) return;
  const bool manage = viewModel_->CanManageSecrets();
  for (const QString& name : viewModel_->Names()) {
    auto* row = new QWidget(namesPanel_);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setHorizontalSpacing(8);
    grid->addWidget(new QLabel(name, row), 0, 0, Qt::AlignVCenter);
    auto* remove = new QPushButton(QStringLiteral("Delete"), row);
    remove->setAutoDefault(false);
    grid->addWidget(remove, 0, 1);
    grid->setColumnStretch(0, 1);
    // Both conditions must hold: with manage false the button stays disabled even when the command
    // reports true.
    rowBindings_.Add(viewModel_->DeleteCommand().CanExecuteChanges().Subscribe(
        [remove, manage](const bool& can) { remove->setEnabled(manage && can); }));
    // Captures the name by value rather than a row index, so the click deletes the secret this row
    // displays. The connection ends with the button.
    connect(remove, &QPushButton::clicked, this, [this, name] {
      if (viewModel_) viewModel_->DeleteCommand().Execute(name);
    });
    namesLayout_->addWidget(row);
  }
}

void SecretsSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, such as restoring a minimised window, and do
  // not restart the page.
  if (!event->spontaneous()) Activate();
}

void SecretsSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) Deactivate();
}

// May be reached from both SetViewModel and showEvent; the flag lets one call through, and is set
// first so that a nested call returns at once.
void SecretsSettingsView::Activate() {
  if (viewModel_ == nullptr || active_) return;
  active_ = true;
  viewModel_->Activate();
}

// Does nothing unless Activate ran for this view model, so hiding the page and then unbinding it
// deactivates once.
void SecretsSettingsView::Deactivate() {
  if (viewModel_ == nullptr || !active_) return;
  active_ = false;
  viewModel_->Deactivate();
}

}  // namespace quorb::views
