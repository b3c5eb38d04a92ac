// The editor's routed commands: zoom in and out, select all, bring a location into view, fit to screen, align.
#pragma once

#include "editor-control/RoutedCommand.h"

#include <span>
#include <typeindex>

namespace quorb::canvas {

class IItemContainer;

struct EditorCommands {
  enum class Alignment { Top = 0, Left = 1, Bottom = 2, Right = 3, Middle = 4, Center = 5 };

  // Each returns the one shared command, created on first use. Their gestures are the editor group's entries
  // of the gesture table themselves, so rebinding an entry rebinds the command. UI thread only.
  static RoutedUICommand& ZoomIn();
  static RoutedUICommand& ZoomOut();
  // The application commands' SelectAll.
  static RoutedUICommand& SelectAll();
  static RoutedUICommand& BringIntoView();
  static RoutedUICommand& FitToScreen();
  static RoutedUICommand& Align();

  // Adds one class command binding per command for `type`, in the order ZoomIn, ZoomOut, SelectAll,
  // BringIntoView, FitToScreen, Align. The handlers act only when the sender is a MeshlyEditor. UI thread only.
  static void Register(std::type_index type);

  // Lines the containers up on one edge or centre line: the reference's when given, else the least, greatest
  // or average over all of them (null entries are skipped). Throws ArgumentOutOfRangeError naming
  // "alignment" for a value outside the enumeration. UI thread only.
  static void AlignContainers(std::span<IItemContainer* const> containers, Alignment alignment,
                              const IItemContainer* reference = nullptr);

  // The alignment a command parameter names: an Alignment, a text holding a member name (any case) or a
  // number, else Top. Throws ArgumentError for a text that is neither. UI thread only.
  static Alignment AlignmentOf(const std::any& parameter);

  // A point written as two numbers separated by a comma (or by white space). Throws FormatError otherwise.
  // Thread-safe.
  static Point ParsePoint(std::string_view text);
};

}  // namespace quorb::canvas
