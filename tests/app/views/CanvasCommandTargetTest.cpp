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

// Counts the requery notices while it lives.
struct RequeryCounter {
  RequeryCounter() : id(canvas::CommandManager::RequerySuggested().Connect([this] { ++count; })) {}
  ~RequeryCounter() { canvas::CommandManager::RequerySuggested().Disconnect(id); }
  int count = 0;
  canvas::Signal<>::Id id;
};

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
  const auto target = [] { return canvas::RoutedCommand::CurrentTarget(); };

  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
  RequeryCounter requeries;
  canvas->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return target() == static_cast<canvas::Element*>(canvas); }, 5000));
  const int afterFocus = requeries.count;
  EXPECT_GT(afterFocus, 0);
  QTest::keyClick(canvas, Qt::Key_Shift);
  EXPECT_GE(requeries.count, afterFocus + 2);  // key down and key up

  field->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return target() != static_cast<canvas::Element*>(canvas); }, 5000));
  canvas::RoutedCommand::SetCurrentTarget(nullptr);
}

}  // namespace
}  // namespace quorb::views
