// A binding of a routed command to the handlers that decide and carry out its execution.
#pragma once

#include "editor-control/RoutedCommand.h"

namespace quorb::canvas {

class CommandBinding {
public:
  using CanExecuteHandler = std::function<void(Element*, CanExecuteRoutedEventArgs&)>;
  using ExecutedHandler = std::function<void(Element*, ExecutedRoutedEventArgs&)>;

  explicit CommandBinding(const RoutedCommand* command) : command_(command) {}
  CommandBinding(const RoutedCommand* command, ExecutedHandler executed, CanExecuteHandler canExecute = {});

  const RoutedCommand* Command() const { return command_; }

  Signal<Element*, CanExecuteRoutedEventArgs&> CanExecute;
  Signal<Element*, ExecutedRoutedEventArgs&> Executed;

  // Answers a can-execute query: true when already handled; else the CanExecute handlers decide (a yes marks
  // the query handled); without them an Executed handler alone means yes. UI thread only.
  bool DoCanExecute(Element* element, CanExecuteRoutedEventArgs& args) const;

  // Executes when not yet handled, an Executed handler is attached and DoCanExecute agrees; marks the
  // execution handled and returns true then, false otherwise. UI thread only.
  bool DoExecuted(Element* element, ExecutedRoutedEventArgs& args) const;

private:
  const RoutedCommand* command_;
};

}  // namespace quorb::canvas
