// The settings dialog: the secrets page above a Close button, and the page's overwrite question.
#include "app/views/SettingsWindow.h"

#include "app/shell/SecretsSettingsViewModel.h"
#include "app/views/DialogFrame.h"
#include "app/views/ProjectConfigWindow.h"
#include "app/views/SecretsSettingsView.h"

#include <QVBoxLayout>

namespace quorb::views {

// Wraps the secrets page in a modal dialog and answers its overwrite question by asking the user.
// Show binds the view model before the dialog appears, so the page's own show event activates it.
SettingsWindow::SettingsWindow(QWidget* owner) : QDialog(owner) {
  QVBoxLayout* dock = BuildDialogFrame(*this, QStringLiteral("SettingsWindow"), QStringLiteral("Settings"));
  page_ = new SecretsSettingsView(this);
  dock->addWidget(page_, 1);
  closeButton_ = AddCloseFooter(*this, *dock);
}

SettingsWindow::~SettingsWindow() { overwriteHandler_.Dispose(); }

void SettingsWindow::Show(QWidget* owner, SettingsViewModel& viewModel) {
  SettingsWindow window(owner);
  window.SetDataContext(&viewModel);
  window.exec();
}

void SettingsWindow::SetDataContext(SettingsViewModel* viewModel) {
  // The old registration ends before a new one is made, so at most one handler captures this
  // window.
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

// Accepting, rejecting and closing all pass through here, so the handler is gone before the dialog
// hides. The destructor covers a window that was never shown.
void SettingsWindow::done(int result) {
  overwriteHandler_.Dispose();
  QDialog::done(result);
}

}  // namespace quorb::views
