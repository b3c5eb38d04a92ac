// One QApplication for the whole test binary (offscreen platform), created before the first test, and the same
// pointer state at the start of every test.
#include "tests/editor-control/PointerReset.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (!QApplication::instance()) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
      }
      app_ = std::make_unique<QApplication>(argc_, argv_);
    }
  }
  void TearDown() override { app_.reset(); }

private:
  static inline int argc_ = 1;
  static inline char arg0_[] = "quorb_editor_control_tests";
  static inline char* argv_[] = {arg0_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
[[maybe_unused]] const bool kPointerReset = quorb::testing::PointerReset::Install();

}  // namespace
