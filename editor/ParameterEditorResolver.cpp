// ParameterEditorResolver: the editor kind of a parameter.
#include "editor/ParameterEditorResolver.h"

namespace quorb::editor {

// Settles which editor a parameter gets: an explicit choice wins, and only Auto falls back on the
// value kind.
ParameterEditor ParameterEditorResolver::Resolve(const ParameterDescriptor& parameter) noexcept {
  if (parameter.Editor != ParameterEditor::Auto) return parameter.Editor;
  switch (parameter.Kind) {
    case PortKind::Json: return ParameterEditor::Multiline;
    case PortKind::Path: return ParameterEditor::Path;
    case PortKind::Text:
    case PortKind::Binary: break;
  }
  // Text and Binary break out of the switch to arrive here.
  return ParameterEditor::Text;
}

}  // namespace quorb::editor
