// SecretsSettingsView: the secrets page, the stored names with a Delete button each, the form to add or
// overwrite a secret, the environment-variable hint and the last error.
//
// Shown with a view model it activates it (which starts loading the names); hidden or destroyed it deactivates
// it. It refers to its view model without owning it. The value box masks what is typed unless "Show" is on and
// never shows anything but what the user typed. UI thread only.
#pragma once

#include "mvvm/Disposable.h"

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorb {
class SecretsSettingsViewModel;
}

namespace quorb::views {

class SecretsSettingsView final : public QWidget {
  Q_OBJECT

public:
  explicit SecretsSettingsView(QWidget* parent = nullptr);
  ~SecretsSettingsView() override;

  // Binds the page to `viewModel` (nullptr unbinds), deactivating the previous one; activates the new one
  // when the page is on screen. UI thread only.
  void SetViewModel(SecretsSettingsViewModel* viewModel);
  SecretsSettingsViewModel* ViewModel() const noexcept { return viewModel_; }

  QFrame& Banner() const { return *banner_; }
  QLineEdit& NameBox() const { return *nameBox_; }
  QLabel& Hint() const { return *hint_; }
  QLineEdit& ValueBox() const { return *valueBox_; }
  QCheckBox& ShowBox() const { return *showBox_; }
  QPushButton& SaveButton() const { return *saveButton_; }
  QFrame& ErrorBox() const { return *errorBox_; }
  QLabel& ErrorText() const { return *errorText_; }
  QFrame& ListBorder() const { return *listBorder_; }
  // The names' container: one child widget per name, in list order. UI thread only.
  QWidget& NamesPanel() const { return *namesPanel_; }

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void ShowProperties();
  void RebuildNames();
  void Activate();
  void Deactivate();

  SecretsSettingsViewModel* viewModel_ = nullptr;
  bool active_ = false;
  DisposableBag bindings_;
  DisposableBag rowBindings_;
  QFrame* banner_ = nullptr;
  QLineEdit* nameBox_ = nullptr;
  QLabel* hint_ = nullptr;
  QLineEdit* valueBox_ = nullptr;
  QCheckBox* showBox_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QFrame* errorBox_ = nullptr;
  QLabel* errorText_ = nullptr;
  QFrame* listBorder_ = nullptr;
  QWidget* namesPanel_ = nullptr;
  QVBoxLayout* namesLayout_ = nullptr;
};

}  // namespace quorb::views
