// The standard application commands.
#include "editor-control/ApplicationCommands.h"

#include <memory>

namespace quorb::canvas {
namespace {

// Supplies the shared editing and search commands, each with a default key gesture. Every accessor
// keeps its command in a function-local static, which is built on the first call and returned by
// reference from then on, so all callers work with the same object.
InputGestureCollection KeyOf(Key key, KeyModifiers modifiers) {
  return {std::make_shared<InputKeyGesture>(key, modifiers)};
}

// Fixed at compile time for the platform, which spares the accessors their own branch; only
// Replace needs one.
constexpr KeyModifiers kCmd = ApplicationCommands::kCommandModifier;

}  // namespace

RoutedUICommand& ApplicationCommands::Delete() {
  static RoutedUICommand command("Delete", "Delete", typeid(ApplicationCommands), KeyOf(Key::Delete, KeyModifiers::None));
  return command;
}

RoutedUICommand& ApplicationCommands::Copy() {
  static RoutedUICommand command("Copy", "Copy", typeid(ApplicationCommands), KeyOf(Key::C, kCmd));
  return command;
}

RoutedUICommand& ApplicationCommands::Cut() {
  static RoutedUICommand command("Cut", "Cut", typeid(ApplicationCommands), KeyOf(Key::X, kCmd));
  return command;
}

RoutedUICommand& ApplicationCommands::Paste() {
  static RoutedUICommand command("Paste", "Paste", typeid(ApplicationCommands), KeyOf(Key::V, kCmd));
  return command;
}

RoutedUICommand& ApplicationCommands::SelectAll() {
  // The two strings differ here, which shows their order: display text first, then the name.
  static RoutedUICommand command("Select all", "SelectAll", typeid(ApplicationCommands), KeyOf(Key::A, kCmd));
  return command;
}

RoutedUICommand& ApplicationCommands::Undo() {
  static RoutedUICommand command("Undo", "Undo", typeid(ApplicationCommands), KeyOf(Key::Z, kCmd));
  return command;
}

RoutedUICommand& ApplicationCommands::Redo() {
  static RoutedUICommand command("Redo", "Redo", typeid(ApplicationCommands), KeyOf(Key::Y, kCmd));
  return command;
}

RoutedUICommand& ApplicationCommands::Find() {
  static RoutedUICommand command("Find", "Find", typeid(ApplicationCommands), KeyOf(Key::F, kCmd));
  return command;
}

RoutedUICommand& ApplicationCommands::Replace() {
#ifdef __APPLE__
  // Command+H hides the application on macOS, so Replace uses F here, and the added Alt keeps it
  // distinct from the gesture of Find.
  static RoutedUICommand command("Replace", "Replace", typeid(ApplicationCommands), KeyOf(Key::F, KeyModifiers::Alt | KeyModifiers::Meta));
#else
  static RoutedUICommand command("Replace", "Replace", typeid(ApplicationCommands), KeyOf(Key::H, kCmd));
#endif
  return command;
}

}  // namespace quorb::canvas
