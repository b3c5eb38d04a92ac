// The standard application commands with their display texts and key gestures.
#pragma once

#include "editor-control/RoutedCommand.h"

namespace quorb::canvas {

struct ApplicationCommands {
  // The modifier of command shortcuts: Meta on macOS, Control elsewhere.
#ifdef __APPLE__
  static constexpr KeyModifiers kCommandModifier = KeyModifiers::Meta;
#else
  static constexpr KeyModifiers kCommandModifier = KeyModifiers::Control;
#endif

  // Each returns the one shared command. UI thread only.
  static RoutedUICommand& Delete();
  static RoutedUICommand& Copy();
  static RoutedUICommand& Cut();
  static RoutedUICommand& Paste();
  static RoutedUICommand& SelectAll();
  static RoutedUICommand& Undo();
  static RoutedUICommand& Redo();
  static RoutedUICommand& Find();
  static RoutedUICommand& Replace();
};

}  // namespace quorb::canvas
