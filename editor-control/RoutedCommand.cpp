// Routed commands and their event arguments.
#include "editor-control/RoutedCommand.h"

#include "editor-control/CommandManager.h"
#include "editor-control/Errors.h"

namespace quorb::canvas {
namespace {

// A command holds its name, owner type and gestures, while the answer and the action come from
// whatever CommandManager reaches. CanExecute and Execute pack the command and parameter into
// arguments and raise them from a target element. Calls without a target use one current target
// shared by all commands.
Element*& CurrentTargetSlot() {
  static Element* target = nullptr;
  return target;
}

// Runs in the initializer lists, so command_ is never null and Command() can dereference it.
const RoutedCommand* RequireCommand(const RoutedCommand* command) {
  if (!command) {
    throw ArgumentNullError("command");
  }
  return command;
}

}  // namespace

CanExecuteRoutedEventArgs::CanExecuteRoutedEventArgs(const RoutedCommand* command, std::any parameter)
    : command_(RequireCommand(command)), parameter_(std::move(parameter)) {}

ExecutedRoutedEventArgs::ExecutedRoutedEventArgs(const RoutedCommand* command, std::any parameter)
    : command_(RequireCommand(command)), parameter_(std::move(parameter)) {}

RoutedCommand::RoutedCommand(std::string name, std::type_index ownerType, InputGestureCollection gestures)
    : name_(std::move(name)), ownerType_(ownerType), gestures_(std::move(gestures)) {}

bool RoutedCommand::CanExecute(const std::any& parameter, Element* target) const {
  if (!target) {
    return false;
  }
  CanExecuteRoutedEventArgs args(this, parameter);
  args.Source = target;
  CommandManager::RaiseCanExecute(target, args);
  // The answer comes back through the arguments object, which is passed on by the call above.
  return args.CanExecute;
}

// Makes no can-execute query of its own; a caller that needs one asks first.
void RoutedCommand::Execute(const std::any& parameter, Element* target) const {
  if (!target) {
    return;
  }
  ExecutedRoutedEventArgs args(this, parameter);
  args.Source = target;
  CommandManager::RaiseExecuted(target, args);
}

Signal<>::Id RoutedCommand::AddCanExecuteChanged(std::function<void()> handler) const {
  // The signal is shared by all commands, so a handler is not told which command changed. The id
  // belongs to that signal.
  return CommandManager::RequerySuggested().Connect(std::move(handler));
}

void RoutedCommand::RemoveCanExecuteChanged(Signal<>::Id id) const { CommandManager::RequerySuggested().Disconnect(id); }

const RoutedEvent& RoutedCommand::CanExecuteEvent() {
  static const RoutedEvent event{"CanExecuteEvent", RoutingStrategy::Bubble};
  return event;
}

const RoutedEvent& RoutedCommand::ExecutedEvent() {
  static const RoutedEvent event{"ExecutedEvent", RoutingStrategy::Bubble};
  return event;
}

Element* RoutedCommand::CurrentTarget() { return CurrentTargetSlot(); }

// Stores a plain pointer without owning the element, so it must be replaced or cleared before the
// element is destroyed.
void RoutedCommand::SetCurrentTarget(Element* element) { CurrentTargetSlot() = element; }

}  // namespace quorb::canvas
