// Every widget test starts with the same pointer, whatever ran before it in the process.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QTest>

namespace quorb::testing {

// QTest keeps the buttons it pressed, and the platform keeps where the cursor is, for the whole process. A test
// that ends with a button down in QTest's books (a double click counts as a press that is never released) turns
// the next test's moves into drags that send no hover; a cursor left over a spot makes a window shown there
// start hovered, and drops a later move to that very spot (a cursor move to where it already is sends nothing).
// Before each test: no button held, and the cursor parked away from every window. UI thread only.
class PointerReset : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo& /*test*/) override {
    if (!QCoreApplication::instance()) {
      return;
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
};

}  // namespace quorb::testing
