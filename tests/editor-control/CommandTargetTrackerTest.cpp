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

// Counts the requery notices while it lives.
struct RequeryCounter {
  RequeryCounter() : id(CommandManager::RequerySuggested().Connect([this] { ++count; })) {}
  ~RequeryCounter() { CommandManager::RequerySuggested().Disconnect(id); }
  int count = 0;
  Signal<>::Id id;
};

// Waits (bounded) until the current target is `element`.
bool TargetBecomes(Element* element) {
  return QTest::qWaitFor([element] { return RoutedCommand::CurrentTarget() == element; }, 5000);
}

TEST_F(Tracker, FocusSetsAndClearsTheCurrentTarget) {
  field->setFocus();
  EXPECT_TRUE(TargetBecomes(editor));
  other->setFocus();
  EXPECT_TRUE(TargetBecomes(&window));
  editor->setFocus();
  EXPECT_TRUE(TargetBecomes(editor));
}

TEST_F(Tracker, InputAndFocusRaiseRequery) {
  RequeryCounter requeries;
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
  const int afterFocus = requeries.count;
  EXPECT_GT(afterFocus, 0);
  QTest::keyClick(field, Qt::Key_A);
  EXPECT_GE(requeries.count, afterFocus + 2);  // key down and key up
  const int afterKeys = requeries.count;
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_GE(requeries.count, afterKeys + 2);
}

TEST_F(Tracker, PopupBecomesTheTargetUntilItCloses) {
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 5000));
  QMenu menu(editor);
  menu.addAction("Copy");
  RequeryCounter requeries;
  menu.popup(editor->mapToGlobal(QPoint(1, 1)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 5000));
  // Commands raised in the menu route to the editor that owns it.
  EXPECT_EQ(RoutedCommand::CurrentTarget(), static_cast<Element*>(editor));
  menu.hide();
  // Closing clears the popup's target; focus then returns to the field outside the editor.
  EXPECT_NE(RoutedCommand::CurrentTarget(), static_cast<Element*>(editor));
  EXPECT_GE(requeries.count, 2);
}

}  // namespace
}  // namespace quorb::canvas
