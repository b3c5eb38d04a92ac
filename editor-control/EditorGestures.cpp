// The default gesture table.
#include "editor-control/EditorGestures.h"

namespace quorb::canvas {
namespace {

// Builds the default bindings as shared references, so that a combined gesture can hold the same
// reference objects as the single entries and follow them when they are rebound. The helpers
// returning GestureRef make entries that can be rebound on their own, while those returning a
// plain gesture make fixed parts for use inside AnyOf. Each group's constructor assembles its
// entries, and Instance holds the table that the control reads.
GestureRef Mouse(MouseAction action, KeyModifiers modifiers = KeyModifiers::None) {
  return InputGestureRef::From(std::make_shared<MouseGesture>(action, modifiers));
}

GestureRef Keys(Key key, KeyModifiers modifiers = KeyModifiers::None) {
  return InputGestureRef::From(std::make_shared<InputKeyGesture>(key, modifiers));
}

GestureRef AnyOf(InputGestureCollection gestures) {
  return InputGestureRef::From(std::make_shared<AnyGesture>(std::move(gestures)));
}

std::shared_ptr<InputGesture> MouseGestureOf(MouseAction action, KeyModifiers modifiers = KeyModifiers::None) {
  return std::make_shared<MouseGesture>(action, modifiers);
}

std::shared_ptr<InputGesture> KeyGestureOf(Key key, KeyModifiers modifiers = KeyModifiers::None) {
  return std::make_shared<InputKeyGesture>(key, modifiers);
}

GestureRef RightClickOrEscape() {
  return AnyOf({MouseGestureOf(MouseAction::RightClick), KeyGestureOf(Key::Escape)});
}

}  // namespace

// Select is built from the references set up before it, so it must stay the last member declared:
// members are initialised in declaration order. With LeftClick, a plain click replaces, Alt
// removes, Shift appends and Control inverts.
SelectionGestures::SelectionGestures(MouseAction action)
    : Replace(Mouse(action)),
      Remove(Mouse(action, KeyModifiers::Alt)),
      Append(Mouse(action, KeyModifiers::Shift)),
      Invert(Mouse(action, KeyModifiers::Control)),
      Cancel(Keys(Key::Escape)),
      Select(AnyOf({Replace, Remove, Append, Invert})) {}

// A right click both pans and cancels. The two do not clash, because the default state looks only
// at Pan and the cutting and pushing states look only at Cancel. Each zoom command accepts the
// main keyboard's key and the numeric keypad's.
MeshlyEditorGestures::MeshlyEditorGestures()
    : Selection(MouseAction::LeftClick),
      // Cutting is unbound by default: a key gesture without a key never matches a pointer press.
      Cut(Keys(Key::None)),
      Pan(AnyOf({MouseGestureOf(MouseAction::RightClick), MouseGestureOf(MouseAction::MiddleClick)})),
      PushItems(Mouse(MouseAction::LeftClick, KeyModifiers::Control | KeyModifiers::Shift)),
      ZoomIn(AnyOf({KeyGestureOf(Key::OemPlus, KeyModifiers::Control), KeyGestureOf(Key::Add, KeyModifiers::Control)})),
      ZoomOut(AnyOf(
          {KeyGestureOf(Key::OemMinus, KeyModifiers::Control), KeyGestureOf(Key::Subtract, KeyModifiers::Control)})),
      ResetLocation(Keys(Key::Home)),
      FitToScreen(Keys(Key::Home, KeyModifiers::Shift)),
      Cancel(RightClickOrEscape()) {}

// Drag takes the four selection references themselves, so rebinding one changes what starts a drag
// as well. The body sets a new value inside the existing Select reference and does not replace the
// pointer, so anything already holding Select sees the wider gesture.
ItemContainerGestures::ItemContainerGestures()
    : Selection(MouseAction::LeftClick),
      Drag(AnyOf({Selection.Replace, Selection.Remove, Selection.Append, Selection.Invert})),
      Cancel(RightClickOrEscape()) {
  // A right click selects an item as well (so its context menu acts on it), but does not drag it.
  Selection.Select->SetValue(std::make_shared<AnyGesture>(InputGestureCollection{
      Selection.Replace, Selection.Remove, Selection.Append, Selection.Invert,
      MouseGestureOf(MouseAction::RightClick)}));
}

ConnectorGestures::ConnectorGestures()
    : Disconnect(Mouse(MouseAction::LeftClick, KeyModifiers::Alt)),
      Connect(Mouse(MouseAction::LeftClick)),
      Cancel(RightClickOrEscape()) {}

ConnectionGestures::ConnectionGestures()
    : Split(Mouse(MouseAction::LeftDoubleClick)),
      Selection(MouseAction::LeftClick),
      Disconnect(Mouse(MouseAction::LeftClick, KeyModifiers::Alt)) {}

MinimapGestures::MinimapGestures() : DragViewport(Mouse(MouseAction::LeftClick)) {}

// The table is built on the first call, so code that runs during static initialisation can use it
// too.
EditorGestures& EditorGestures::Instance() {
  static EditorGestures instance;
  return instance;
}

}  // namespace quorb::canvas
