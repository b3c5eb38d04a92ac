// A desktop root without the secret service, its shell (one blank tab) and the main window showing it.
#pragma once

#include "app/shell/CompositionRoot.h"
#include "app/views/MainWindow.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

namespace quorb::views::testing {

// Processes events until `done` holds; false when it never did within ten seconds.
inline bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A root that never reaches the desktop's secret service.
inline CompositionRoot::Options Offline() {
  CompositionRoot::Options options;
  options.CreateSecretStore = [](SecretStoreWarning) -> std::shared_ptr<IPlatformSecretStore> {
    return std::make_shared<NoSecretStore>();
  };
  return options;
}

class MainWindowFixture : public ::testing::Test {
protected:

  void SetUp() override {
    shell = root.Shell();
    window = std::make_unique<MainWindow>();
    window->SetNodeDefinitions(root.DefinitionProvider());
    window->SetDataContext(shell.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    shell->Dispose();
  }

  editor::GraphEditorViewModel& Editor() const { return *window->Editor(); }

  CompositionRoot root{Offline()};
  std::shared_ptr<ShellViewModel> shell;
  std::unique_ptr<MainWindow> window;
};

}  // namespace quorb::views::testing
