// Every widget test starts with the same pointer, whatever ran before it in the process.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace quorb::testing {

// QTest keeps the buttons it pressed, the application keeps the buttons its last press or release left held,
// and the platform keeps where the cursor is, for the whole process. A test that ends with a button down (a
// double click counts as a press that is never released) turns the next test's moves into drags that send no
// hover: QTest's own moves, and the platform's, which carry the application's buttons. A cursor left over a
// spot makes a window shown there start hovered, and drops a later move to that very spot (a cursor move to
// where it already is sends nothing). Before each test: no button held anywhere, and the cursor parked away
// from every window. UI thread only.
class PointerReset : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo& /*test*/) override {
    if (!QCoreApplication::instance()) {
      return;
    }
    // A release clears a button in QTest's books and in the application's; any widget may take it.
    const Qt::MouseButtons held = QTestPrivate::qtestMouseButtons | QGuiApplication::mouseButtons();
    if (held != Qt::NoButton) {
      ReleaseSink sink;
      for (unsigned bit = 1; bit != 0 && bit <= Qt::MaxMouseButton; bit <<= 1) {
        if (held.testFlag(static_cast<Qt::MouseButton>(bit))) {
          QTest::mouseRelease(&sink, static_cast<Qt::MouseButton>(bit));
        }
      }
    }
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    QCursor::setPos(-10000, -10000);
    QCoreApplication::processEvents();  // the leave from whatever window the cursor was over
  }

  // Registers the reset with the test binary (gtest owns it). Called once, at static initialisation.
  static bool Install() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PointerReset);
    return true;
  }

private:
  // Never shown; takes the releases so QTest does not warn about an ignored event.
  class ReleaseSink : public QWidget {
  protected:
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  };
};

}  // namespace quorb::testing
