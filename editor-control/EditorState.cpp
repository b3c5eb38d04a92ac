// The default editor state.
#include "editor-control/EditorState.h"

#include "editor-control/EditorGestures.h"
#include "editor-control/MeshlyEditor.h"

namespace quorb::canvas {

void EditorDefaultState::HandleMouseWheel(MouseWheelEventArgs& args) {
  const MeshlyEditorGestures& gestures = EditorGestures::Instance().Editor;
  if (!gestures.PanWithWheel) {
    return;
  }
  MeshlyEditor& editor = Editor();
  const double step = args.Delta() / editor.ViewportZoom();
  const Point location = editor.ViewportLocation();
  if (args.Modifiers() == gestures.PanHorizontalModifier) {
    editor.SetViewportLocation({location.X - step, location.Y});
    args.SetHandled(true);
  } else if (args.Modifiers() == gestures.PanVerticalModifier) {
    editor.SetViewportLocation({location.X, location.Y - step});
    args.SetHandled(true);
  }
}

}  // namespace quorb::canvas
