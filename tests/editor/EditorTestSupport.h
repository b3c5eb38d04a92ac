// Test support for the flow editor: a UI dispatcher drained by hand, the built-in node registry, an editor.
#pragma once

#include "editor/GraphEditorViewModel.h"

#include "core/concurrency/WorkerPool.h"
#include "core/debug/DebugController.h"
#include "core/execution/GraphExecutor.h"
#include "core/registry/NodeRegistry.h"
#include "mvvm/UiDispatcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorb::editor {

// Reaches the state that only sessions, the debugger's events and the history set, so the enabling table can
// be driven directly.
class EditorTestAccess {
public:
  static void SetBusy(GraphEditorViewModel& e, bool v) { e.SetState(e.isBusy_, v, "IsBusy"); }
  static void SetStopping(GraphEditorViewModel& e, bool v) { e.SetState(e.isStopping_, v, "IsStopping"); }
  static void SetPaused(GraphEditorViewModel& e, bool v) { e.SetState(e.isPaused_, v, "IsPaused"); }
  static void SetCanUndo(GraphEditorViewModel& e, bool v) { e.SetState(e.canUndo_, v, "CanUndo"); }
  static void SetCanRedo(GraphEditorViewModel& e, bool v) { e.SetState(e.canRedo_, v, "CanRedo"); }
  static void SetCanAddFlowContract(GraphEditorViewModel& e, bool v) {
    e.SetState(e.canAddFlowContract_, v, "CanAddFlowContract");
  }
  static void ReportRunFailure(GraphEditorViewModel& e, std::exception_ptr error) { e.ReportRunFailure(error); }
  // Puts a state on the undo stack as if it had been recorded.
  static void PushUndo(GraphEditorViewModel& e, EditorSnapshot snapshot) {
    e.undoStack_.push_back(std::move(snapshot));
    e.SetState(e.canUndo_, true, "CanUndo");
  }
  static std::size_t UndoDepth(const GraphEditorViewModel& e) { return e.undoStack_.size(); }
  static std::size_t RedoDepth(const GraphEditorViewModel& e) { return e.redoStack_.size(); }
};

}  // namespace quorb::editor

namespace quorb::editor::testsupport {

// Posted work waits until the test drains it, so a test decides when the UI thread "gets to it".
class ManualUiDispatcher final : public IUiDispatcher {
public:
  void Post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  bool IsUiThread() const override { return true; }

  // How much posted work waits. Thread-safe.
  std::size_t Pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // Runs posted work, including what it posts, until none is left.
  void Drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// The application's registry: every built-in node type, registered once for the whole test binary.
std::shared_ptr<NodeRegistry> BuiltinRegistry();

// A graph over the built-in types and an editor over it (made by Open, after the test filled the graph).
class EditorFixture : public ::testing::Test {
protected:
  void Open() {
    editor = std::make_unique<GraphEditorViewModel>(graph, registry, executor, debugger, nullptr, nullptr, ui, pool);
    editor->Hydrate();
  }
  void TearDown() override {
    ui.Drain();
    editor.reset();
  }

  std::shared_ptr<NodeRegistry> registry = BuiltinRegistry();
  std::shared_ptr<GraphModel> graph = std::make_shared<GraphModel>(registry);
  ManualUiDispatcher ui;
  WorkerPool pool;
  std::shared_ptr<GraphExecutor> executor = std::make_shared<GraphExecutor>(registry, pool);
  std::shared_ptr<DebugController> debugger = std::make_shared<DebugController>(registry);
  std::unique_ptr<GraphEditorViewModel> editor;
};

}  // namespace quorb::editor::testsupport
