// The can-execute and execute rules of a command binding.
#include "editor-control/CommandBinding.h"

namespace quorb::canvas {

// Decides and carries out one routed command through two signals. DoExecuted puts a can-execute
// query of its own through DoCanExecute before it raises Executed, so a caller need not ask first.
// A refusal leaves the args unhandled.
CommandBinding::CommandBinding(const RoutedCommand* command, ExecutedHandler executed, CanExecuteHandler canExecute)
    : command_(command) {
  if (executed) {
    Executed.Connect(std::move(executed));
  }
  if (canExecute) {
    CanExecute.Connect(std::move(canExecute));
  }
}

bool CommandBinding::DoCanExecute(Element* element, CanExecuteRoutedEventArgs& args) const {
  if (args.Handled()) {
    return true;
  }
  if (!CanExecute.Empty()) {
    CanExecute(element, args);
    if (args.CanExecute) {
      args.SetHandled(true);
    }
  } else if (!Executed.Empty()) {
    args.CanExecute = true;
    args.SetHandled(true);
  }
  return args.CanExecute;
}

bool CommandBinding::DoExecuted(Element* element, ExecutedRoutedEventArgs& args) const {
  if (args.Handled() || Executed.Empty()) {
    return false;
  }
  // A fresh query starts unhandled, so the CanExecute handlers are asked at the moment of
  // execution and no earlier answer is relied on.
  CanExecuteRoutedEventArgs query(&args.Command(), args.Parameter());
  query.Source = args.Source;
  if (!DoCanExecute(element, query)) {
    return false;
  }
  Executed(element, args);
  args.SetHandled(true);
  return true;
}

}  // namespace quorb::canvas
