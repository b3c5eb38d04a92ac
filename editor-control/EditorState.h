// The base of the editor's interaction states and the default state at the bottom of the editor's stack.
#pragma once

#include "editor-control/InputEvents.h"
#include "editor-control/MouseEventArgs.h"

namespace quorb::canvas {

class MeshlyEditor;

// One interaction on the empty canvas. The top state of the editor's stack receives every input event the
// editor routes to it; every handler does nothing in the base.
class EditorState {
public:
  explicit EditorState(MeshlyEditor& editor) : editor_(editor) {}
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;
  virtual ~EditorState() = default;

  virtual void HandleMouseDown(MouseButtonEventArgs& /*args*/) {}
  virtual void HandleMouseUp(MouseButtonEventArgs& /*args*/) {}
  virtual void HandleMouseMove(MouseEventArgs& /*args*/) {}
  virtual void HandleMouseWheel(MouseWheelEventArgs& /*args*/) {}
  // An auto-pan tick moved the viewport; `args` is null.
  virtual void HandleAutoPanning(MouseEventArgs* /*args*/) {}
  virtual void HandleKeyUp(KeyEvent& /*event*/) {}
  // Became the top state; `previous` and `event` are null when the editor enters its first state.
  virtual void Enter(EditorState* /*previous*/, MouseButtonEventArgs* /*event*/) {}
  // Was popped.
  virtual void Exit() {}

protected:
  MeshlyEditor& Editor() const { return editor_; }

private:
  MeshlyEditor& editor_;
};

// The state at the bottom of the stack.
class EditorDefaultState final : public EditorState {
public:
  using EditorState::EditorState;

  // With the gesture table's PanWithWheel on: the horizontal pan modifier moves the viewport left by
  // Delta ÷ zoom, else the vertical one moves it up; either marks the event handled. UI thread only.
  void HandleMouseWheel(MouseWheelEventArgs& args) override;
};

}  // namespace quorb::canvas
