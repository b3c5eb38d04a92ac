// Routed commands: commands that travel from a target element up the visual tree to the first element whose
// own or class command bindings handle them.
#pragma once

#include "editor-control/InputEvents.h"
#include "editor-control/InputGesture.h"
#include "editor-control/Signal.h"

#include <any>
#include <functional>
#include <string>
#include <typeindex>

namespace quorb::canvas {

class RoutedCommand;


// The question "can this command execute here?"; CanExecute starts false.
class CanExecuteRoutedEventArgs : public RoutedEventArgs {
public:
  // Throws ArgumentNullError naming "command" for a null command. UI thread only.
  CanExecuteRoutedEventArgs(const RoutedCommand* command, std::any parameter);

  const RoutedCommand& Command() const { return *command_; }
  const std::any& Parameter() const { return parameter_; }
  bool CanExecute = false;

private:
  const RoutedCommand* command_;
  std::any parameter_;
};

// The request to execute a command.
class ExecutedRoutedEventArgs : public RoutedEventArgs {
public:
  // Throws ArgumentNullError naming "command" for a null command. UI thread only.
  ExecutedRoutedEventArgs(const RoutedCommand* command, std::any parameter);

  const RoutedCommand& Command() const { return *command_; }
  const std::any& Parameter() const { return parameter_; }

private:
  const RoutedCommand* command_;
  std::any parameter_;
};

class RoutedCommand {
public:
  RoutedCommand(std::string name, std::type_index ownerType, InputGestureCollection gestures = {});
  RoutedCommand(const RoutedCommand&) = delete;
  RoutedCommand& operator=(const RoutedCommand&) = delete;
  virtual ~RoutedCommand() = default;

  const std::string& Name() const { return name_; }
  std::type_index OwnerType() const { return ownerType_; }
  InputGestureCollection& Gestures() { return gestures_; }
  const InputGestureCollection& Gestures() const { return gestures_; }

  // Routes a can-execute query from `target` up the tree; false for a null target or when nothing answers.
  // UI thread only.
  bool CanExecute(const std::any& parameter, Element* target) const;

  // Routes an execution from `target` up the tree; nothing for a null target. UI thread only.
  void Execute(const std::any& parameter, Element* target) const;

  // The plain command face: both route from CurrentTarget(). UI thread only.
  bool CanExecute(const std::any& parameter) const { return CanExecute(parameter, CurrentTarget()); }
  void Execute(const std::any& parameter) const { Execute(parameter, CurrentTarget()); }

  // The can-execute-changed event of the plain command face, which is CommandManager's RequerySuggested.
  // UI thread only.
  Signal<>::Id AddCanExecuteChanged(std::function<void()> handler) const;
  void RemoveCanExecuteChanged(Signal<>::Id id) const;

  static const RoutedEvent& CanExecuteEvent();
  static const RoutedEvent& ExecutedEvent();

  // The element that parameter-only execution is routed to (the focused element or the open popup).
  // UI thread only.
  static Element* CurrentTarget();
  static void SetCurrentTarget(Element* element);

private:
  std::string name_;
  std::type_index ownerType_;
  InputGestureCollection gestures_;
};

// A routed command with a display text.
class RoutedUICommand : public RoutedCommand {
public:
  RoutedUICommand(std::string text, std::string name, std::type_index ownerType,
                  InputGestureCollection gestures = {})
      : RoutedCommand(std::move(name), ownerType, std::move(gestures)), text_(std::move(text)) {}

  const std::string& Text() const { return text_; }

private:
  std::string text_;
};

}  // namespace quorb::canvas
