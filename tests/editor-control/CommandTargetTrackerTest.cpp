// The routed commands' current target follows focus and popups; input raises the requery event.
#include "editor-control/CommandManager.h"
#include "editor-control/CommandTargetTracker.h"
#include "editor-control/QtFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

namespace quorb::canvas {
namespace {

using testing::ElementWidget;

class Tracker : public ::testing::Test {
protected:
  void SetUp() override {
    CommandTargetTracker::Install(*QCoreApplication::instance());
    CommandTargetTracker::Install(*QCoreApplication::instance());  // a second install does nothing
    auto* layout = new QVBoxLayout(&window);
    editor = new ElementWidget(&window);
    editor->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(editor);
    field = new QLineEdit(editor);  // a plain widget inside the element
    other = new QLineEdit(&window);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  void TearDown() override { RoutedCommand::SetCurrentTarget(nullptr); }

  ElementWidget window;
  ElementWidget* editor = nullptr;
  QLineEdit* field = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(Tracker, FocusSetsAndClearsTheCurrentTarget) {
  field->setFocus();
  QTRY_COMPARE_WITH_TIMEOUT(RoutedCommand::CurrentTarget(), static_cast<Element*>(editor), 5000);
  other->setFocus();
  QTRY_COMPARE_WITH_TIMEOUT(RoutedCommand::CurrentTarget(), static_cast<Element*>(&window), 5000);
  editor->setFocus();
  QTRY_COMPARE_WITH_TIMEOUT(RoutedCommand::CurrentTarget(), static_cast<Element*>(editor), 5000);
}

TEST_F(Tracker, InputAndFocusRaiseRequery) {
  int requeries = 0;
  const auto id = CommandManager::RequerySuggested().Connect([&] { ++requeries; });
  field->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 5000);
  const int afterFocus = requeries;
  EXPECT_GT(afterFocus, 0);
  QTest::keyClick(field, Qt::Key_A);
  EXPECT_GE(requeries, afterFocus + 2);  // key down and key up
  const int afterKeys = requeries;
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_GE(requeries, afterKeys + 2);
  CommandManager::RequerySuggested().Disconnect(id);
}

TEST_F(Tracker, PopupBecomesTheTargetUntilItCloses) {
  other->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), 5000);
  QMenu menu(editor);
  menu.addAction("Copy");
  int requeries = 0;
  const auto id = CommandManager::RequerySuggested().Connect([&] { ++requeries; });
  menu.popup(editor->mapToGlobal(QPoint(1, 1)));
  QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 5000);
  // Commands raised in the menu route to the editor that owns it.
  EXPECT_EQ(RoutedCommand::CurrentTarget(), static_cast<Element*>(editor));
  menu.hide();
  // Closing clears the popup's target; focus then returns to the field outside the editor.
  EXPECT_NE(RoutedCommand::CurrentTarget(), static_cast<Element*>(editor));
  EXPECT_GE(requeries, 2);
  CommandManager::RequerySuggested().Disconnect(id);
}

}  // namespace
}  // namespace quorb::canvas
