// SettingsWindow: the settings dialog, hosting the secrets page and answering its overwrite question.
//
// It holds one registration, its handler on the current data context's overwrite question, from the data
// context's assignment until the next assignment or until the window closes. It refers to its data context
// without owning it. UI thread only.
#pragma once

#include "mvvm/Disposable.h"

#include <QDialog>

class QPushButton;

namespace quorb {
class SettingsViewModel;
}

namespace quorb::views {

class SecretsSettingsView;

class SettingsWindow final : public QDialog {
  Q_OBJECT

public:
  explicit SettingsWindow(QWidget* owner = nullptr);
  ~SettingsWindow() override;

  // Shows a new window modally over `owner` with `viewModel` as its data context; returns when it has closed.
  // UI thread only.
  static void Show(QWidget* owner, SettingsViewModel& viewModel);

  // Binds the window and its page to `viewModel` (nullptr unbinds). UI thread only.
  void SetDataContext(SettingsViewModel* viewModel);

  // "A secret named "<name>" already exists. Overwrite it?" in the window "Overwrite secret"; true for
  // "Overwrite". Returns once answered. UI thread only.
  bool ConfirmOverwriteAsync(const QString& name);

  SecretsSettingsView& Page() const { return *page_; }
  QPushButton& CloseButton() const { return *closeButton_; }

protected:
  void done(int result) override;

private:
  Disposable overwriteHandler_;
  SecretsSettingsView* page_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace quorb::views
