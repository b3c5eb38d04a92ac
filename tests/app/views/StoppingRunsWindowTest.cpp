// The stopping-runs wait: its texts and size, closing by itself when the stops finish (also when they finish on
// another thread or before it opens), "Exit anyway", and its own close button and Escape doing nothing.
#include "app/views/StoppingRunsWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <memory>
#include <thread>

namespace quorb::views {
namespace {

bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A close as the window system sends it for the title bar's button.
void CloseFromTitleBar(QWidget& window) {
  QCloseEvent event;
  QApplication::sendEvent(window.windowHandle(), &event);
}

TEST(StoppingRunsWindow, ShowsItsTextsAtAFixedSizeWithTheExitButtonOnTheRight) {
  StoppingRunsWindow window(std::make_shared<StopTask>(1));
  window.show();
  ASSERT_TRUE(PumpUntil([&] { return window.isVisible(); }));
  EXPECT_EQ(window.windowTitle(), "Stopping runs");
  auto* heading = window.findChild<QLabel*>("Heading");
  auto* message = window.findChild<QLabel*>("Message");
  ASSERT_NE(heading, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(heading->text(), QString::fromUtf8("Stopping runs…"));
  EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
  EXPECT_EQ(message->text(),
            "Quorb closes as soon as every run has stopped. Exiting now may leave a started process running.");
  EXPECT_TRUE(message->wordWrap());
  EXPECT_EQ(window.ExitAnywayButton().text(), "Exit anyway");
  EXPECT_GE(window.ExitAnywayButton().width(), 90);
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_LE(window.width(), 380);
  EXPECT_GT(window.ExitAnywayButton().geometry().left(), window.width() / 2);

  // The heading is drawn: its row holds pixels of more than one colour.
  const QImage picture = window.grab().toImage();
  const int row = heading->geometry().center().y();
  bool inked = false;
  for (int x = heading->geometry().left(); x < heading->geometry().right() && !inked; ++x) {
    inked = picture.pixel(x, row) != picture.pixel(heading->geometry().left(), row);
  }
  EXPECT_TRUE(inked);
}

TEST(StoppingRunsWindow, ItsCloseButtonAndEscapeDoNothingWhileRunsAreStopping) {
  StoppingRunsWindow window(std::make_shared<StopTask>(1));
  window.show();
  ASSERT_TRUE(PumpUntil([&] { return window.isVisible(); }));
  CloseFromTitleBar(window);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&window, &escape);
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.AllowClose());

  window.ExitAnywayButton().click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.AllowClose());
}

TEST(StoppingRunsWindow, ClosesByItselfWhenTheLastStopFinishesOnAnotherThread) {
  auto task = std::make_shared<StopTask>(2);
  StoppingRunsWindow window(task);
  window.show();
  ASSERT_TRUE(PumpUntil([&] { return window.isVisible(); }));
  task->FinishPart();
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  std::thread([task] { task->FinishPart(); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !window.isVisible(); }));
  EXPECT_TRUE(window.AllowClose());
}

TEST(StoppingRunsWindow, WaitingForStopsThatAlreadyFinishedReturnsAndALateCompletionFindsNoWindow) {
  auto done = std::make_shared<StopTask>(1);
  done->FinishPart();
  StoppingRunsWindow::WaitFor(done, nullptr);  // returns: the posted close ends the modal loop

  auto late = std::make_shared<StopTask>(1);
  { StoppingRunsWindow gone(late); }
  late->FinishPart();
  QApplication::processEvents();  // the posted close finds the window gone and does nothing
}

}  // namespace
}  // namespace quorb::views
