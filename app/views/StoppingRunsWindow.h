// StoppingRunsWindow: the modal wait shown while the application's runs stop before it exits.
#pragma once

#include "app/shell/ShellViewModel.h"

#include <QDialog>

#include <memory>

class QCloseEvent;
class QPushButton;

namespace quorb::views {

// Closes by itself once `task` has completed (in any way), or at once on "Exit anyway"; every other close
// (its own title-bar button, Escape) is refused while the runs are stopping. The task's completion may come on
// any thread; it only posts the close to the UI thread, and a window already gone ignores it. UI thread only.
class StoppingRunsWindow final : public QDialog {
  Q_OBJECT

public:
  StoppingRunsWindow(std::shared_ptr<StopTask> task, QWidget* owner = nullptr);
  ~StoppingRunsWindow() override;

  // True once the window may close: every stop finished, or the user chose to exit anyway. UI thread only.
  bool AllowClose() const noexcept { return allowClose_; }
  QPushButton& ExitAnywayButton() const noexcept { return *exitAnyway_; }

  // Shows the window modally over its owner until it closes. UI thread only.
  static void WaitFor(std::shared_ptr<StopTask> task, QWidget* owner);

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  void CloseAllowed();

  QPushButton* exitAnyway_ = nullptr;
  bool allowClose_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorb::views
