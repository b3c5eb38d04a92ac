// The stopping-runs wait: its layout, its self-closing on the task's end, and the refused closes.
#include "app/views/StoppingRunsWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace quorb::views {

StoppingRunsWindow::StoppingRunsWindow(std::shared_ptr<StopTask> task, QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Stopping runs"));
  setModal(true);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(14);
  stack->setSizeConstraint(QLayout::SetFixedSize);  // sized to its content, not resizable

  auto* heading = new QLabel(QString::fromUtf8("Stopping runs…"), this);
  heading->setObjectName(QStringLiteral("Heading"));
  QFont font = heading->font();
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  heading->setMaximumWidth(380 - 2 * 20);
  stack->addWidget(heading);

  auto* message = new QLabel(
      QStringLiteral("Quorb closes as soon as every run has stopped. Exiting now may leave a started process running."),
      this);
  message->setObjectName(QStringLiteral("Message"));
  message->setWordWrap(true);
  message->setFixedWidth(380 - 2 * 20);
  stack->addWidget(message);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  exitAnyway_ = new QPushButton(QStringLiteral("Exit anyway"), this);
  exitAnyway_->setMinimumWidth(90);
  exitAnyway_->setAutoDefault(false);
  buttons->addWidget(exitAnyway_);
  stack->addLayout(buttons);
  connect(exitAnyway_, &QPushButton::clicked, this, [this] { CloseAllowed(); });

  // Runs on whichever thread finishes the last stop: only posts, and only touches the window on the UI thread.
  std::weak_ptr<bool> alive = alive_;
  QPointer<StoppingRunsWindow> self(this);
  task->OnCompleted([alive, self] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, self] {
          if (alive.lock() && self) self->CloseAllowed();
        },
        Qt::QueuedConnection);
  });
}

StoppingRunsWindow::~StoppingRunsWindow() = default;

void StoppingRunsWindow::CloseAllowed() {
  allowClose_ = true;
  close();
}

void StoppingRunsWindow::closeEvent(QCloseEvent* event) {
  // The owner closing or the session ending takes the window with it; nothing else closes it early.
  if (!allowClose_ && event->spontaneous()) {
    event->ignore();
    return;
  }
  allowClose_ = true;
  QDialog::closeEvent(event);
}

void StoppingRunsWindow::reject() {
  if (allowClose_) QDialog::reject();  // Escape does nothing while the runs are stopping
}

void StoppingRunsWindow::WaitFor(std::shared_ptr<StopTask> task, QWidget* owner) {
  StoppingRunsWindow window(std::move(task), owner);
  if (window.AllowClose()) return;
  window.exec();
}

}  // namespace quorb::views
