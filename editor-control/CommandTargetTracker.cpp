// Focus and popup tracking for routed commands.
#include "editor-control/CommandTargetTracker.h"

#include "editor-control/CommandManager.h"
#include "editor-control/QtInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace quorb::canvas {

// Watches the application's widget events and points the current target of routed commands at the
// element of the widget that last took the focus or of a popup just shown. eventFilter moves the
// target first and raises the requery event after it, so listeners ask against the new target. It
// returns false on every path, so the events still reach their receivers.
void CommandTargetTracker::Install(QCoreApplication& application) {
  if (application.findChild<CommandTargetTracker*>(QString(), Qt::FindDirectChildrenOnly)) {
    return;
  }
  application.installEventFilter(new CommandTargetTracker(&application));
}

void CommandTargetTracker::Target(QWidget* widget) {
  targetWidget_ = widget;
  RoutedCommand::SetCurrentTarget(ElementOfWidget(widget));
}

void CommandTargetTracker::Untarget(QWidget* widget) {
  // A focus-out may come after the target has moved on: if popup P became the target and widget W
  // then loses the focus, P stays the target.
  if (targetWidget_ == widget) {
    targetWidget_ = nullptr;
    RoutedCommand::SetCurrentTarget(nullptr);
  }
}

void CommandTargetTracker::PopupClosed(QWidget* popup) {
  // The focus may have moved to a child inside the popup, so a target below it is cleared too. The
  // target from before the popup is not restored; the next focus-in or popup sets one.
  if (targetWidget_ && (targetWidget_ == popup || popup->isAncestorOf(targetWidget_))) {
    targetWidget_ = nullptr;
    RoutedCommand::SetCurrentTarget(nullptr);
  }
}

bool CommandTargetTracker::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) {
    return false;
  }
  switch (event->type()) {
    case QEvent::FocusIn:
      Target(widget);
      CommandManager::InvalidateRequerySuggested();
      break;
    case QEvent::FocusOut:
      Untarget(widget);
      CommandManager::InvalidateRequerySuggested();
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      CommandManager::InvalidateRequerySuggested();
      break;
    case QEvent::Show:
      if (widget->windowType() == Qt::Popup) {
        Target(widget);
        CommandManager::InvalidateRequerySuggested();
      }
      break;
    case QEvent::Hide:
      if (widget->windowType() == Qt::Popup) {
        PopupClosed(widget);
        CommandManager::InvalidateRequerySuggested();
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace quorb::canvas
