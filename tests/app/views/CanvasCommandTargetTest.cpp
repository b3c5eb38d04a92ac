// The desktop's canvas takes part in routed commands: focusing it makes it their target and input on it asks
// the commands again.
#include "app/views/NodeCanvas.h"
#include "editor-control/CommandManager.h"
#include "editor-control/RoutedCommand.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace quorb::views {
namespace {

TEST(CanvasCommandTarget, FocusMakesTheCanvasTheTargetAndInputAsksAgain) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* canvas = new NodeCanvas(&window);
  auto* field = new QLineEdit(&window);
  layout->addWidget(canvas);
  layout->addWidget(field);
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  field->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 5000);
  int requeries = 0;
  const auto id = canvas::CommandManager::RequerySuggested().Connect([&] { ++requeries; });
  canvas->setFocus();
  QTRY_COMPARE_WITH_TIMEOUT(canvas::RoutedCommand::CurrentTarget(), static_cast<canvas::Element*>(canvas), 5000);
  const int afterFocus = requeries;
  EXPECT_GT(afterFocus, 0);
  QTest::keyClick(canvas, Qt::Key_Shift);
  EXPECT_GE(requeries, afterFocus + 2);  // key down and key up

  field->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(canvas::RoutedCommand::CurrentTarget() != static_cast<canvas::Element*>(canvas), 5000);
  canvas::CommandManager::RequerySuggested().Disconnect(id);
  canvas::RoutedCommand::SetCurrentTarget(nullptr);
}

}  // namespace
}  // namespace quorb::views
