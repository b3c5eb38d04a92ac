// ProjectConfigWindow: the flow-variables dialog over a ProjectConfigViewModel, and the overwrite question it
// and the settings window ask in a small window built in code.
//
// The window answers its view model's overwrite question while it holds it as data context, and lets go of
// that registration when the data context changes or the window closes. It refers to its view model without
// owning it. UI thread only.
#pragma once

#include "mvvm/Disposable.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorb {
class ProjectConfigViewModel;
}

namespace quorb::views {

// Asks a yes-or-no question about overwriting in a small modal window over `owner`: `title`, the wrapped
// `message`, and the buttons "Overwrite" (true) and "Cancel" (false), neither a default; closing the window any
// other way answers false. Returns once answered. UI thread only.
bool AskOverwrite(QWidget* owner, const QString& title, const QString& message);

class ProjectConfigWindow final : public QDialog {
  Q_OBJECT

public:
  explicit ProjectConfigWindow(QWidget* owner = nullptr);
  ~ProjectConfigWindow() override;

  // Shows the window modally over `owner` with `viewModel` as its data context; returns when it has closed.
  // UI thread only.
  static void Show(QWidget* owner, ProjectConfigViewModel& viewModel);

  // Binds the window to `viewModel` (nullptr unbinds), answering its overwrite question from now on.
  // UI thread only.
  void SetDataContext(ProjectConfigViewModel* viewModel);

  // "A variable named "<name>" already exists. Overwrite it?" in the window "Overwrite variable"; true for
  // "Overwrite". UI thread only.
  bool ConfirmOverwriteAsync(const QString& name);

  QLabel& ErrorLine() const { return *errorLine_; }
  QLineEdit& NameBox() const { return *nameBox_; }
  QLineEdit& ValueBox() const { return *valueBox_; }
  QPushButton& AddButton() const { return *addButton_; }
  QPushButton& CloseButton() const { return *closeButton_; }
  // The rows' container: one child widget per variable, in list order. UI thread only.
  QWidget& RowsPanel() const { return *rowsPanel_; }

protected:
  void done(int result) override;

private:
  void RebuildRows();
  void ShowProperties();

  ProjectConfigViewModel* viewModel_ = nullptr;
  DisposableBag bindings_;
  DisposableBag rowBindings_;  // of the rows shown now; released before they are replaced
  Disposable overwriteHandler_;
  QLabel* errorLine_ = nullptr;
  QLineEdit* nameBox_ = nullptr;
  QLineEdit* valueBox_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QWidget* rowsPanel_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
};

}  // namespace quorb::views
