// The global, rebindable gesture table that every pointer and key reaction of the control consults at the
// moment of the event.
#pragma once

#include "editor-control/InputGesture.h"

#include <memory>

namespace quorb::canvas {

using GestureRef = std::shared_ptr<InputGestureRef>;

// The selection gestures for one mouse action. Select is any of the four references themselves, so rebinding
// one of them rebinds Select too.
struct SelectionGestures {
  explicit SelectionGestures(MouseAction action);

  GestureRef Replace;
  GestureRef Remove;
  GestureRef Append;
  GestureRef Invert;
  GestureRef Cancel;
  GestureRef Select;
};

struct MeshlyEditorGestures {
  MeshlyEditorGestures();

  SelectionGestures Selection;
  GestureRef Cut;
  GestureRef Pan;
  GestureRef PushItems;
  GestureRef ZoomIn;
  GestureRef ZoomOut;
  GestureRef ResetLocation;
  GestureRef FitToScreen;
  GestureRef Cancel;
  KeyModifiers PanVerticalModifier = KeyModifiers::None;
  KeyModifiers PanHorizontalModifier = KeyModifiers::Shift;
  KeyModifiers ZoomModifier = KeyModifiers::None;
  bool PanWithWheel = false;
};

struct ItemContainerGestures {
  ItemContainerGestures();

  SelectionGestures Selection;
  GestureRef Drag;
  GestureRef Cancel;
};

struct ConnectorGestures {
  ConnectorGestures();

  GestureRef Disconnect;
  GestureRef Connect;
  GestureRef Cancel;
};

struct ConnectionGestures {
  ConnectionGestures();

  GestureRef Split;
  SelectionGestures Selection;
  GestureRef Disconnect;
};

struct GroupingNodeGestures {
  KeyModifiers SwitchMovementModifier = KeyModifiers::Shift;
};

struct MinimapGestures {
  MinimapGestures();

  GestureRef DragViewport;
  KeyModifiers ZoomModifier = KeyModifiers::None;
};

// The gesture table. A default-constructed table holds the defaults, so assigning one to Instance() restores
// them.
struct EditorGestures {
  MeshlyEditorGestures Editor;
  ItemContainerGestures ItemContainer;
  ConnectorGestures Connector;
  ConnectionGestures Connection;
  GroupingNodeGestures GroupingNode;
  MinimapGestures Minimap;

  // The one table the control reads; groups and entries may be replaced at run time. UI thread only.
  static EditorGestures& Instance();
};

}  // namespace quorb::canvas
