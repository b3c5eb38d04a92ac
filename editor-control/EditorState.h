// The base of the editor's interaction states and the default state at the bottom of the editor's stack.
#pragma once

#include "editor-control/InputEvents.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/SelectionHelper.h"
#include "editor-control/WeakElement.h"

#include <memory>
#include <vector>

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
  // Starts cutting, pushing, a rubber band or panning, by the first gesture of the editor group that
  // matches, in that order. UI thread only.
  void HandleMouseDown(MouseButtonEventArgs& args) override;
};

// Moves the viewport with the pointer (screen units ÷ zoom) while the pan button is held.
class EditorPanningState final : public EditorState {
public:
  using EditorState::EditorState;
  void Enter(EditorState* previous, MouseButtonEventArgs* event) override;
  void HandleMouseMove(MouseEventArgs& args) override;
  void HandleMouseUp(MouseButtonEventArgs& args) override;
  void Exit() override;

private:
  // Editor-control coordinates.
  Point start_, previous_, current_;
};

// One rubber-band selection; Exit applies it unless it was cancelled.
class EditorSelectingState final : public EditorState {
public:
  EditorSelectingState(MeshlyEditor& editor, std::unique_ptr<SelectionHelper> helper, SelectionType type);
  void Enter(EditorState* previous, MouseButtonEventArgs* event) override;
  void HandleMouseMove(MouseEventArgs& args) override;
  void HandleAutoPanning(MouseEventArgs* args) override;
  void HandleMouseDown(MouseButtonEventArgs& args) override;
  void HandleMouseUp(MouseButtonEventArgs& args) override;
  void HandleKeyUp(KeyEvent& event) override;
  void Exit() override;

private:
  std::unique_ptr<SelectionHelper> helper_;
  SelectionType type_;
  bool canceled_ = false;
};

// Draws the cutting line; Exit removes the connections it crosses unless it was cancelled.
class EditorCuttingState final : public EditorState {
public:
  using EditorState::EditorState;
  void Enter(EditorState* previous, MouseButtonEventArgs* event) override;
  void HandleMouseMove(MouseEventArgs& args) override;
  void HandleMouseUp(MouseButtonEventArgs& args) override;
  void HandleKeyUp(KeyEvent& event) override;
  void Exit() override;

private:
  void ResetConnectionStyle();

  Point lineStart_, lineEnd_;
  // The connections the line crosses, marked as hovered; one may go before the next move (an undo).
  std::vector<WeakElement<>> marked_;
  bool canceled_ = false;
};

// Pushes the items beyond the press line apart once the pointer moved 10 units along an axis.
class EditorPushingItemsState final : public EditorState {
public:
  using EditorState::EditorState;
  void Enter(EditorState* previous, MouseButtonEventArgs* event) override;
  void HandleMouseMove(MouseEventArgs& args) override;
  void HandleMouseUp(MouseButtonEventArgs& args) override;
  void HandleKeyUp(KeyEvent& event) override;
  void Exit() override;

private:
  bool canceled_ = false;
  // Graph space.
  Point previous_;
};

}  // namespace quorb::canvas
