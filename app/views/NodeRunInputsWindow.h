// NodeRunInputsWindow: the modal dialog that shows and edits a node's inputs before "Run this node".
#pragma once

#include "app/views/FlowRunInputsWindow.h"

// The meta-object compiler reads only the class below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/NodeRunInputsViewModel.h"
#endif

#include <memory>

namespace quorb::views {

// "Run this node": the node's title in bold, the hint, one row per input port (the name and its value as
// text) and "Cancel" / "Run"; minimum width 420. Holds the view model while it is open. UI thread only.
class NodeRunInputsWindow final : public RunInputsDialog {
  Q_OBJECT

public:
  static constexpr int kMinimumWidth = 420;

  explicit NodeRunInputsWindow(std::shared_ptr<editor::NodeRunInputsViewModel> inputs, QWidget* owner = nullptr);
  ~NodeRunInputsWindow() override;

  // The view model the dialog shows. UI thread only.
  const std::shared_ptr<editor::NodeRunInputsViewModel>& DataContext() const { return inputs_; }

private:
  QWidget* MakeRow(const std::shared_ptr<editor::NodeRunInputRow>& row);

  std::shared_ptr<editor::NodeRunInputsViewModel> inputs_;
};

}  // namespace quorb::views
