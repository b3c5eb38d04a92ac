// GraphEditorViewModel: the node palette that feeds the add command.
#include "editor/GraphEditorViewModel.h"

#include "editor/NodePaletteViewModel.h"

namespace quorb::editor {

NodePaletteViewModel& GraphEditorViewModel::Palette() {
  if (!palette_) palette_ = std::make_shared<NodePaletteViewModel>(*definitions_, *addNode_);
  return *palette_;
}

}  // namespace quorb::editor
