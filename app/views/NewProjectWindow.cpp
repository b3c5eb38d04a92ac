// The new-project dialog: its fixed layout, the destination line, the input checks and the answer.
#include "app/views/NewProjectWindow.h"

#include "app/views/AppPalette.h"
#include "app/views/StyleSheet.h"
#include "core/project/ProjectFormatException.h"
#include "core/project/ProjectScaffold.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb::views {
namespace {

// Keeps the alpha byte and writes it first, the order Qt style sheets read in eight-digit colours:
// 0xFF171C29 becomes "#ff171c29".
QString Hex(QRgb colour) { return QColor::fromRgba(colour).name(QColor::HexArgb); }

// The window's own rules: its text boxes, its buttons and the primary button, its footer and its texts.
QString WindowStyleSheet() {
  // The placeholders are filled by position, so the order of the arguments below is the mapping,
  // and a repeated one such as %3 gets the same colour everywhere. The #Name selectors match the
  // object names set in the constructor; renaming one there silently drops its rule.
  return QStringLiteral(
             "QDialog#NewProjectWindow { background: %1; color: %2; }"
             "QLabel { color: %2; background: transparent; }"
             "QLineEdit { min-height: 20px; padding: 5px 9px 5px 9px; background: #FF0A0D14; color: %2;"
             " border: 1px solid %3; border-radius: 4px; }"
             "QPushButton { min-height: 18px; padding: 5px 12px 5px 12px; border-radius: 4px; background: %4;"
             " border: 1px solid %3; color: %2; }"
             "QPushButton[class~=\"primary\"] { background: %5; border-color: %5; color: #FFFFFFFF; font-weight: 600; }"
             "QFrame#Footer { background: %6; border: none; border-top: 1px solid %3; }"
             "QLabel#Heading { font-size: 15px; font-weight: 600; }"
             "QLabel[class~=\"muted\"] { color: %7; font-size: 10px; }"
             "QLabel#DestinationText { color: %7; font-size: 9px; }"
             "QLabel#ErrorText { color: #FFFF6B7A; font-size: 10px; }")
      .arg(Hex(kQuorbBackgroundColor), Hex(kQuorbTextColor), Hex(kQuorbBorderColor), Hex(kQuorbSurfaceRaisedColor),
           Hex(kQuorbAccentColor), Hex(kQuorbSurfaceColor), Hex(kQuorbMutedTextColor));
}

QLabel* MutedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  SetStyleClasses(*label, {QStringLiteral("muted")});
  return label;
}

// A one-line label that cuts its text with a trailing ellipsis to the width it is given.
class ElidedLabel final : public QLabel {
public:
  using QLabel::QLabel;

  // Keeps the uncut text apart from the shown one, so a later resize can cut it afresh; the
  // tooltip carries the whole text.
  void SetFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    Elide();
  }

protected:
  // The cut depends on the width, which is first known when the layout sizes the label, so it is
  // redone on each resize.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

private:
  // Works from full_ and not from text(), which may already be cut: a label that grows gets its
  // lost characters back.
  void Elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width())); }

  QString full_;
};

std::optional<QString> PickFolder(QWidget* owner, const QString& title) {
  const QString folder = QFileDialog::getExistingDirectory(owner, title);
  // Qt returns an empty string when the picker is dismissed; it becomes "no answer", so the caller
  // leaves the location as it was.
  if (folder.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(folder);
}

}  // namespace

NewProjectWindow::NewProjectWindow(QWidget* owner) : QDialog(owner), picker_(PickFolder) {
  setObjectName(QStringLiteral("NewProjectWindow"));
  setWindowTitle(QStringLiteral("New Project"));
  setWindowIcon(QIcon(QStringLiteral(":/Assets/quorb.png")));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(WindowStyleSheet());
  // With the body's side margins of 18, the rows have 540 - 36 = 504 pixels; a longer destination
  // line is cut.
  setFixedSize(540, 286);

  auto* dock = new QVBoxLayout(this);
  dock->setContentsMargins(0, 0, 0, 0);
  dock->setSpacing(0);

  auto* body = new QWidget(this);
  auto* stack = new QVBoxLayout(body);
  stack->setContentsMargins(18, 16, 18, 16);
  stack->setSpacing(8);

  auto* heading = new QLabel(QStringLiteral("Create a Quorb project"), body);
  heading->setObjectName(QStringLiteral("Heading"));
  stack->addWidget(heading);
  stack->addWidget(MutedLabel(QStringLiteral("A new project folder and a contracted main flow will be created."), body));

  auto* nameLabel = MutedLabel(QStringLiteral("Project name"), body);
  nameLabel->setContentsMargins(0, 6, 0, 0);
  stack->addWidget(nameLabel);
  nameBox_ = new QLineEdit(body);
  nameBox_->setObjectName(QStringLiteral("ProjectNameBox"));
  nameBox_->setPlaceholderText(QStringLiteral("my-project"));
  stack->addWidget(nameBox_);

  auto* locationLabel = MutedLabel(QStringLiteral("Location"), body);
  locationLabel->setContentsMargins(0, 4, 0, 0);
  stack->addWidget(locationLabel);
  auto* locationRow = new QHBoxLayout();
  locationRow->setSpacing(8);
  locationBox_ = new QLineEdit(body);
  locationBox_->setObjectName(QStringLiteral("LocationBox"));
  locationRow->addWidget(locationBox_, 1);
  browseButton_ = new QPushButton(QStringLiteral("Browse\u2026"), body);
  // Push buttons in a QDialog are auto-default, so a focused one would take Enter from "Create
  // Project"; this is turned off here and for Cancel.
  browseButton_->setAutoDefault(false);
  locationRow->addWidget(browseButton_);
  stack->addLayout(locationRow);

  destinationLabel_ = new ElidedLabel(body);
  destinationLabel_->setObjectName(QStringLiteral("DestinationText"));
  destinationLabel_->setMinimumWidth(1);  // the text is cut to the width, never the width to the text
  stack->addWidget(destinationLabel_);

  errorText_ = new QLabel(body);
  errorText_->setObjectName(QStringLiteral("ErrorText"));
  errorText_->setWordWrap(true);
  errorText_->hide();
  stack->addWidget(errorText_);
  // Takes up the spare height below the rows. A hidden error label uses no space, so when it
  // appears it draws on this stretch first.
  stack->addStretch(1);
  dock->addWidget(body, 1);

  auto* footer = new QFrame(this);
  footer->setObjectName(QStringLiteral("Footer"));
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(14, 10, 14, 10);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), footer);
  cancelButton_->setMinimumWidth(88);
  cancelButton_->setAutoDefault(false);
  buttons->addWidget(cancelButton_);
  createButton_ = new QPushButton(QStringLiteral("Create Project"), footer);
  createButton_->setMinimumWidth(116);
  SetStyleClasses(*createButton_, {QStringLiteral("primary")});
  createButton_->setDefault(true);
  buttons->addWidget(createButton_);
  dock->addWidget(footer);

  // textChanged also fires for text set from code, so a folder put in by OnBrowse takes the same
  // path as typing.
  connect(nameBox_, &QLineEdit::textChanged, this, &NewProjectWindow::OnInputChanged);
  connect(locationBox_, &QLineEdit::textChanged, this, &NewProjectWindow::OnInputChanged);
  connect(browseButton_, &QPushButton::clicked, this, &NewProjectWindow::OnBrowse);
  connect(createButton_, &QPushButton::clicked, this, &NewProjectWindow::OnCreate);
  // Escape and the frame's close button end in reject(), which leaves the answer empty.
  connect(cancelButton_, &QPushButton::clicked, this, &NewProjectWindow::OnCancel);

  nameBox_->setFocus();
  // No text change has been signalled yet, so the first destination line must be set by hand.
  UpdateDestination();
}

NewProjectWindow::~NewProjectWindow() = default;

// exec() blocks until the dialog closes. Its return code is not needed because result_ holds the
// answer, which is copied out before the local window is destroyed.
std::optional<NewProjectRequest> NewProjectWindow::Ask(QWidget* owner) {
  NewProjectWindow window(owner);
  window.exec();
  return window.Result();
}

// Expects trimmed input, as OnCreate passes it: a string of blanks is not empty here. Only
// ProjectFormatException becomes a message; other exceptions reach the caller.
std::optional<QString> NewProjectWindow::Validate(const QString& location, const QString& name) {
  if (location.isEmpty()) return QStringLiteral("Choose a project location.");
  if (name.isEmpty()) return QStringLiteral("Enter a project name.");
  try {
    ProjectScaffold::ValidateName(name.toStdString(), "project");
  } catch (const ProjectFormatException& e) {
    return QString::fromStdString(e.what());
  }
  return std::nullopt;
}

// Builds display text only and does not check the name. "/work" and "demo" give "/work/demo",
// "/work/" gives the same without a doubled slash, and the name "/tmp/x" ignores the location.
QString NewProjectWindow::DestinationFor(const QString& location, const QString& name) {
  if (location.isEmpty() || name.isEmpty()) return QStringLiteral("Choose a location and enter a project name.");
  QString path;
  if (name.startsWith(QLatin1Char('/'))) {
    path = name;  // a rooted name stands on its own
  } else if (location.endsWith(QLatin1Char('/'))) {
    path = location + name;
  } else {
    path = location + QLatin1Char('/') + name;
  }
  return QStringLiteral("Project folder: ") + path;
}

// An error describes the inputs as they were at the last "Create Project", so any edit hides it
// until the next attempt.
void NewProjectWindow::OnInputChanged() {
  errorText_->hide();
  UpdateDestination();
}

// Trims as OnCreate does, so the line is built from the same values that would be submitted.
void NewProjectWindow::UpdateDestination() {
  destination_ = DestinationFor(locationBox_->text().trimmed(), nameBox_->text().trimmed());
  ShowDestination();
}

// The cast holds because the constructor creates this label as an ElidedLabel, a type local to
// this source file; the header can only name it as QLabel.
void NewProjectWindow::ShowDestination() { static_cast<ElidedLabel*>(destinationLabel_)->SetFullText(destination_); }

void NewProjectWindow::OnBrowse() {
  // SetFolderPicker may have stored an empty function, and calling one throws.
  if (!picker_) return;
  if (const std::optional<QString> folder = picker_(this, QStringLiteral("Choose Project Location"))) {
    locationBox_->setText(*folder);
  }
}

// On an error the dialog stays open with result_ untouched, so the user can correct the input and
// try again.
void NewProjectWindow::OnCreate() {
  const QString location = locationBox_->text().trimmed();
  const QString name = nameBox_->text().trimmed();
  if (const std::optional<QString> error = Validate(location, name)) {
    errorText_->setText(*error);
    errorText_->show();
    return;
  }
  // Stored before accept(), which ends the exec() in Ask; the request carries the trimmed values
  // that passed Validate.
  result_ = NewProjectRequest{location, name};
  accept();
}

// Escape reaches reject() without passing through here; the answer is still empty then, since
// result_ is only set right before accept().
void NewProjectWindow::OnCancel() {
  result_.reset();
  reject();
}

}  // namespace quorb::views
