// The editor's interaction states: default, panning, rubber-band selection, cutting and pushing items.
#include "editor-control/EditorState.h"

#include "editor-control/Connections.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/MeshlyEditor.h"

#include <QPainterPath>

#include <cmath>

namespace quorb::canvas {
namespace {

// A stack of states handles the editor's pointer, wheel and key events: the default state pushes
// the interaction that a press calls for, and that state pops itself on its release or cancel
// gesture. A pan can also be pushed on top of a selection. Selecting, cutting and pushing set
// canceled_ before they pop, because Exit reads it to choose between committing and abandoning.
// Gestures are looked up in the global table at each event, so a rebinding takes effect even in
// the middle of an interaction.
const MeshlyEditorGestures& Gestures() { return EditorGestures::Instance().Editor; }

}  // namespace

void EditorDefaultState::HandleMouseWheel(MouseWheelEventArgs& args) {
  const MeshlyEditorGestures& gestures = Gestures();
  if (!gestures.PanWithWheel) {
    return;
  }
  MeshlyEditor& editor = Editor();
  // Dividing by the zoom turns the wheel delta into graph units: a delta of 120 at zoom 2 moves
  // the viewport by 60, and a positive delta lowers the coordinate.
  const double step = args.Delta() / editor.ViewportZoom();
  const Point location = editor.ViewportLocation();
  // The horizontal modifier is tested first and wins if both are set to the same keys. With other
  // modifiers the event stays unhandled.
  if (args.Modifiers() == gestures.PanHorizontalModifier) {
    editor.SetViewportLocation({location.X - step, location.Y});
    args.SetHandled(true);
  } else if (args.Modifiers() == gestures.PanVerticalModifier) {
    editor.SetViewportLocation({location.X, location.Y - step});
    args.SetHandled(true);
  }
}

// The first match wins, so the order decides between gestures that overlap: cutting, then pushing,
// then selecting, then panning.
void EditorDefaultState::HandleMouseDown(MouseButtonEventArgs& args) {
  const MeshlyEditorGestures& gestures = Gestures();
  MeshlyEditor& editor = Editor();
  if (gestures.Cut->Matches(&editor, args)) {
    editor.PushState(std::make_unique<EditorCuttingState>(editor), &args);
  } else if (gestures.PushItems->Matches(&editor, args)) {
    editor.PushState(std::make_unique<EditorPushingItemsState>(editor), &args);
  } else if (gestures.Selection.Select->Matches(&editor, args)) {
    const SelectionType type = SelectionHelper::GetSelectionType(args);
    editor.PushState(std::make_unique<EditorSelectingState>(editor, std::make_unique<SelectionHelper>(editor), type),
                     &args);
  } else if (!editor.DisablePanning() && gestures.Pan->Matches(&editor, args)) {
    editor.PushState(std::make_unique<EditorPanningState>(editor), &args);
  }
}

// --- Panning --------------------------------------------------------------------------------------------

void EditorPanningState::Enter(EditorState* /*previous*/, MouseButtonEventArgs* event) {
  // Without an event the start is a default point, so the first move is measured from there.
  start_ = event ? event->GetPosition(&Editor()) : Point{};
  previous_ = current_ = start_;
  Editor().SetIsPanning(true);
}

// Positions are taken relative to the editor, not in graph coordinates, which shift as the
// viewport moves. The viewport goes against the pointer: 20 to the right at zoom 2 lowers its X by
// 10.
void EditorPanningState::HandleMouseMove(MouseEventArgs& args) {
  MeshlyEditor& editor = Editor();
  current_ = args.GetPosition(&editor);
  editor.SetViewportLocation(editor.ViewportLocation() - (current_ - previous_) / editor.ViewportZoom());
  previous_ = current_;
}

void EditorPanningState::HandleMouseUp(MouseButtonEventArgs& args) {
  const MeshlyEditorGestures& gestures = Gestures();
  MeshlyEditor& editor = Editor();
  if (gestures.Pan->Matches(&editor, args)) {
    // A right-button pan that went somewhere is no context-menu click.
    const double distance = MeshlyEditor::RightReleaseHandledDistance;
    // Compares squares to avoid a root, and measures from start to end, not along the path. A pan
    // from (0, 0) to (3, 4) gives 25, which exceeds a distance of 4 but not of 5; one that returns
    // to its start is left unhandled.
    if (args.ChangedButton() == MouseButton::Right && LengthSquared(current_ - start_) > distance * distance) {
      args.SetHandled(true);
    }
    editor.PopState();
  } else if (gestures.Selection.Select->Matches(&editor, args) && editor.IsSelecting()) {
    // The selection button went up first while panning inside a selection: the selection commits and the
    // pan goes on with the pan button still held.
    editor.PopState();
    // The first pop removed the pan, so the selection is now current and the second pop commits
    // it. The new pan starts from this event, so its travelled distance counts from here.
    if (dynamic_cast<EditorSelectingState*>(&editor.CurrentState()) && !editor.DisablePanning()) {
      editor.PopState();
      editor.PushState(std::make_unique<EditorPanningState>(editor), &args);
    }
  }
}

void EditorPanningState::Exit() { Editor().SetIsPanning(false); }

// --- Selecting ------------------------------------------------------------------------------------------

EditorSelectingState::EditorSelectingState(MeshlyEditor& editor, std::unique_ptr<SelectionHelper> helper,
                                           SelectionType type)
    : EditorState(editor), helper_(std::move(helper)), type_(type) {}

void EditorSelectingState::Enter(EditorState* /*previous*/, MouseButtonEventArgs* /*event*/) {
  Editor().UnselectAllConnection();
  canceled_ = false;
  helper_->Start(Editor().MouseLocation(), type_);
}

void EditorSelectingState::HandleMouseMove(MouseEventArgs& /*args*/) { helper_->Update(Editor().MouseLocation()); }

// Auto panning can change the location under a resting pointer, so the selection is updated
// without a mouse move.
void EditorSelectingState::HandleAutoPanning(MouseEventArgs* /*args*/) { helper_->Update(Editor().MouseLocation()); }

void EditorSelectingState::HandleMouseDown(MouseButtonEventArgs& args) {
  MeshlyEditor& editor = Editor();
  if (!editor.DisablePanning() && Gestures().Pan->Matches(&editor, args)) {
    editor.PushState(std::make_unique<EditorPanningState>(editor), &args);
  }
}

void EditorSelectingState::HandleMouseUp(MouseButtonEventArgs& args) {
  const SelectionGestures& gestures = Gestures().Selection;
  MeshlyEditor& editor = Editor();
  const bool cancel = gestures.Cancel->Matches(&editor, args);
  const bool select = gestures.Select->Matches(&editor, args);
  if (cancel || select) {
    // If one release matches both gestures, the selection is committed.
    canceled_ = cancel && !select;
    editor.PopState();
  }
}

void EditorSelectingState::HandleKeyUp(KeyEvent& event) {
  if (Gestures().Selection.Cancel->Matches(&Editor(), event)) {
    canceled_ = true;
    Editor().PopState();
  }
}

void EditorSelectingState::Exit() {
  if (canceled_) {
    helper_->Abort();
  } else {
    helper_->End();
  }
}

// --- Cutting --------------------------------------------------------------------------------------------

void EditorCuttingState::Enter(EditorState* /*previous*/, MouseButtonEventArgs* /*event*/) {
  canceled_ = false;
  MeshlyEditor& editor = Editor();
  editor.StartCutting(editor.MouseLocation());
  lineStart_ = lineEnd_ = editor.MouseLocation();
}

void EditorCuttingState::HandleMouseMove(MouseEventArgs& /*args*/) {
  MeshlyEditor& editor = Editor();
  editor.SetCuttingLineEnd(editor.MouseLocation());
  if (!MeshlyEditor::PreviewCutTargets) {
    return;
  }
  // Marks from the previous move are cleared first, so a connection the line no longer crosses
  // loses its highlight.
  ResetConnectionStyle();
  lineEnd_ = editor.MouseLocation();
  for (Element* element : SelectionHelper::GetIntersectingElements(
           editor.ConnectionsLayer(), LineGeometry(lineStart_, lineEnd_), MeshlyEditor::CuttingConnectionTypes())) {
    element->SetIsOverElement(true);
    marked_.emplace_back(element);
  }
}

// The marks are weak, so an element destroyed since it was marked is passed over.
void EditorCuttingState::ResetConnectionStyle() {
  for (const WeakElement<>& marked : marked_) {
    if (Element* element = marked.Get()) {
      element->SetIsOverElement(false);
    }
  }
  marked_.clear();
}

void EditorCuttingState::HandleMouseUp(MouseButtonEventArgs& args) {
  MeshlyEditor& editor = Editor();
  const MeshlyEditorGestures& gestures = Gestures();
  if (gestures.Cut->Matches(&editor, args)) {
    editor.PopState();
  } else if (CuttingLine::AllowCutCancel && gestures.Cancel->Matches(&editor, args)) {
    canceled_ = true;
    args.SetHandled(true);
    editor.PopState();
  }
}

void EditorCuttingState::HandleKeyUp(KeyEvent& event) {
  if (CuttingLine::AllowCutCancel && Gestures().Cancel->Matches(&Editor(), event)) {
    canceled_ = true;
    Editor().PopState();
  }
}

// The highlights go first, whichever way the cut ends. A cancelled cut only drops the cutting flag
// and never calls EndCutting.
void EditorCuttingState::Exit() {
  ResetConnectionStyle();
  MeshlyEditor& editor = Editor();
  if (!canceled_) {
    editor.EndCutting(editor.MouseLocation());
  } else if (editor.IsCutting()) {
    editor.SetIsCutting(false);
  }
}

// --- Pushing items --------------------------------------------------------------------------------------

void EditorPushingItemsState::Enter(EditorState* /*previous*/, MouseButtonEventArgs* /*event*/) {
  canceled_ = false;
  previous_ = Editor().MouseLocation();
}

void EditorPushingItemsState::HandleMouseMove(MouseEventArgs& /*args*/) {
  MeshlyEditor& editor = Editor();
  const Point location = editor.MouseLocation();
  if (!editor.IsPushingItems()) {
    // The first delta is measured from the press: the remembered point stays until the push starts.
    if (std::abs(location.X - previous_.X) >= 10) {
      editor.StartPushingItems(previous_, Orientation::Horizontal);
    } else if (std::abs(location.Y - previous_.Y) >= 10) {
      editor.StartPushingItems(previous_, Orientation::Vertical);
    }
    return;
  }
  if (IPushStrategy* strategy = editor.PushStrategy()) {
    editor.SetPushedArea(strategy->Push(location - previous_));
  }
  previous_ = location;
}

void EditorPushingItemsState::HandleMouseUp(MouseButtonEventArgs& args) {
  MeshlyEditor& editor = Editor();
  const MeshlyEditorGestures& gestures = Gestures();
  if (gestures.PushItems->Matches(&editor, args)) {
    editor.PopState();
  } else if (MeshlyEditor::AllowPushCancel && gestures.Cancel->Matches(&editor, args)) {
    canceled_ = true;
    // Marks the release as used up by the cancel, so it is not taken for a click as well.
    args.SetHandled(true);
    editor.PopState();
  }
}

void EditorPushingItemsState::HandleKeyUp(KeyEvent& event) {
  if (MeshlyEditor::AllowPushCancel && Gestures().Cancel->Matches(&Editor(), event)) {
    canceled_ = true;
    Editor().PopState();
  }
}

void EditorPushingItemsState::Exit() {
  MeshlyEditor& editor = Editor();
  // A press released before the threshold was reached never started a push, so there is nothing to
  // commit or cancel.
  if (!editor.IsPushingItems()) {
    return;
  }
  if (canceled_) {
    editor.CancelPushingItems();
  } else {
    editor.EndPushingItems();
  }
}

}  // namespace quorb::canvas
