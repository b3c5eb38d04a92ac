// Keeps the routed commands' current target on the focused element or the open popup and raises the
// requery event on the input that may change what commands can do.
#pragma once

#include <QObject>
#include <QPointer>

class QCoreApplication;
class QWidget;

namespace quorb::canvas {

class CommandTargetTracker : public QObject {
  Q_OBJECT

public:
  // Installs the one tracker on the application (further calls do nothing). UI thread only.
  static void Install(QCoreApplication& application);

  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit CommandTargetTracker(QObject* parent) : QObject(parent) {}
  void Target(QWidget* widget);
  void Untarget(QWidget* widget);
  void PopupClosed(QWidget* popup);

  // The widget whose element is the current target.
  QPointer<QWidget> targetWidget_;
};

}  // namespace quorb::canvas
