// The settings dialog: the secrets page above a Close button, and the page's overwrite question.
#include "app/views/SettingsWindow.h"

#include "app/shell/SecretsSettingsViewModel.h"
#include "app/views/ProjectConfigWindow.h"
#include "app/views/SecretsSettingsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb::views {

SettingsWindow::SettingsWindow(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("SettingsWindow"));
  setWindowTitle(QStringLiteral("Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/Assets/quorb.png")));
  setSizeGripEnabled(true);
  resize(560, 460);

  auto* dock = new QVBoxLayout(this);
  dock->setContentsMargins(0, 0, 0, 0);
  dock->setSpacing(0);
  page_ = new SecretsSettingsView(this);
  dock->addWidget(page_, 1);

  auto* footer = new QFrame(this);
  footer->setObjectName(QStringLiteral("Footer"));
  footer->setStyleSheet(QStringLiteral("QFrame#Footer { border: none; border-top: 1px solid #33000000; }"));
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(12, 8, 12, 8);
  row->addStretch(1);
  closeButton_ = new QPushButton(QStringLiteral("Close"), footer);
  closeButton_->setMinimumWidth(90);
  closeButton_->setAutoDefault(false);
  row->addWidget(closeButton_);
  dock->addWidget(footer);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);
}

SettingsWindow::~SettingsWindow() { overwriteHandler_.Dispose(); }

void SettingsWindow::Show(QWidget* owner, SettingsViewModel& viewModel) {
  SettingsWindow window(owner);
  window.SetDataContext(&viewModel);
  window.exec();
}

void SettingsWindow::SetDataContext(SettingsViewModel* viewModel) {
  overwriteHandler_.Dispose();
  if (viewModel == nullptr) {
    page_->SetViewModel(nullptr);
    return;
  }
  overwriteHandler_ = viewModel->Secrets().ConfirmOverwrite().RegisterHandler(
      [this](const QString& name) { return ConfirmOverwriteAsync(name); });
  page_->SetViewModel(&viewModel->Secrets());
}

bool SettingsWindow::ConfirmOverwriteAsync(const QString& name) {
  return AskOverwrite(this, QStringLiteral("Overwrite secret"),
                      QStringLiteral("A secret named \"") + name + QStringLiteral("\" already exists. Overwrite it?"));
}

void SettingsWindow::done(int result) {
  overwriteHandler_.Dispose();
  QDialog::done(result);
}

}  // namespace quorb::views
